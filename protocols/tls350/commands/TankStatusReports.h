// The tank status commands: i205 (in-tank status, the active alarms of each tank) and
// i206 (tank alarm history, the ended alarms), each in its computer form (lower-case
// request) and display form (upper-case request).
#pragma once

#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

HRESULT TankStatusComputer(TlsReportService& reports, const char* request, unsigned length);        // i205
HRESULT TankStatusDisplay(TlsReportService& reports, const char* request, unsigned length);         // I205
HRESULT TankAlarmHistoryComputer(TlsReportService& reports, const char* request, unsigned length);  // i206
HRESULT TankAlarmHistoryDisplay(TlsReportService& reports, const char* request, unsigned length);   // I206

}  // namespace zem::protocols
