// The TLS-250 leak test commands: the newest finished timed test of each tank (SqlLeakTests)
// in the computer form "11?" and as the printed report "21?", in US units.
#pragma once

#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

HRESULT Cmd250LeakResults(TlsReportService& reports, const char* request, unsigned length);
HRESULT Cmd250LeakReport(TlsReportService& reports, const char* request, unsigned length);

}  // namespace zem::protocols
