// The ZOV test results command i251 in its computer form (lower-case request) and display
// form (upper-case request): each tank's newest finished statistical leak test.
#pragma once

#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

HRESULT ZovResultsComputer(TlsReportService& reports, const char* request, unsigned length);  // i251
HRESULT ZovResultsDisplay(TlsReportService& reports, const char* request, unsigned length);   // I251

}  // namespace zem::protocols
