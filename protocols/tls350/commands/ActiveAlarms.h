// i113, active alarms: the site block and the active alarms' records (computer form), or
// the header with the site and one line an alarm (display form).
#pragma once

#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

HRESULT ActiveAlarmsComputer(TlsReportService& reports, const char* request, unsigned length);  // i11300
HRESULT ActiveAlarmsDisplay(TlsReportService& reports, const char* request, unsigned length);   // I11300

}  // namespace zem::protocols
