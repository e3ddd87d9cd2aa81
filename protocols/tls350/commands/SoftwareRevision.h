// The identification commands: i902 (software revision level), i905 (software module;
// its display form is i902's) and i*01 (software module contents), each in its computer
// and display form. Everything is fixed but the version line of the display, which is
// read from the registry (HKEY_LOCAL_MACHINE):
//
//   SOFTWARE\Brevik\CurrentVersion\TG     Version   the version text as it stands
//                                                   ("---.--" when it cannot be read)
//   Software\Brevik\Kelda\CurrentVersion  <name>    version texts such as 1.2.3, read
//                                                   when the TG key is missing: the
//                                                   numbers after the last '.' of the
//                                                   values named *Core*, *UI* and *Report*
//                                                   give "core.ui.report" ("--.--.--"
//                                                   without either key)
#pragma once

#include <string>
#include <string_view>

#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

HRESULT RevisionComputer(TlsReportService& reports, const char* request, unsigned length);        // i90200
HRESULT SoftwareModuleComputer(TlsReportService& reports, const char* request, unsigned length);  // i90500
HRESULT RevisionDisplay(TlsReportService& reports, const char* request, unsigned length);         // I90200, I90500
HRESULT ModuleContentsComputer(TlsReportService& reports, const char* request, unsigned length);  // i*0100
HRESULT ModuleContentsDisplay(TlsReportService& reports, const char* request, unsigned length);   // I*0100

// The decimal number after the last '.' of the text (its leading digits), 0 without a '.'.
unsigned VersionAfterDot(std::string_view text);
// The text after "VERSION " of the display, from the registry as above.
std::string SoftwareVersionText();

}  // namespace zem::protocols
