// i101, system status: the console's active (and ended, unacknowledged) alarms as TLS
// categories, types and numbers; computer and display forms.
#pragma once

#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

HRESULT SystemStatusComputer(TlsReportService& reports, const char* request, unsigned length);  // i10100
HRESULT SystemStatusDisplay(TlsReportService& reports, const char* request, unsigned length);   // I10100

}  // namespace zem::protocols
