// The sensor commands: i301 (liquid sensor status), i306 (vapour sensor status) and i302
// (liquid sensor alarm history), each in its computer and display form. A sensor's kind is
// the SensorTypeCode of its tb_sensor model (3 liquid, 4 vapour); a command reports only
// sensors of its kind, and none without a tb_sensor row.
#pragma once

#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

HRESULT LiquidSensorStatusComputer(TlsReportService& reports, const char* request, unsigned length);  // i301
HRESULT LiquidSensorStatusDisplay(TlsReportService& reports, const char* request, unsigned length);   // I301
HRESULT VapourSensorStatusComputer(TlsReportService& reports, const char* request, unsigned length);  // i306
HRESULT VapourSensorStatusDisplay(TlsReportService& reports, const char* request, unsigned length);   // I306
HRESULT LiquidAlarmHistoryComputer(TlsReportService& reports, const char* request, unsigned length);  // i302
HRESULT LiquidAlarmHistoryDisplay(TlsReportService& reports, const char* request, unsigned length);   // I302

}  // namespace zem::protocols
