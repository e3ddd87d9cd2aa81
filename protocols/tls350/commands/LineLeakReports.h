// The line leak commands, each in its computer and display form: i351 (volumetric line
// leak report), i352 (volumetric line leak alarm history), i374 (pressure line leak
// history), i376 (pressure line leak report, last passed tests) and i382 (pressure line
// leak alarm history). Lines and their catastrophic (3.0 gal/h) test come from the line
// manager, results from tb_lleakreport (test type 8: rate 6 is 0.2 gal/h, rate 5 0.1 gal/h).
#pragma once

#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

HRESULT VolumetricLineReportComputer(TlsReportService& reports, const char* request, unsigned length);  // i351
HRESULT VolumetricLineReportDisplay(TlsReportService& reports, const char* request, unsigned length);   // I351
HRESULT VolumetricLineAlarmsComputer(TlsReportService& reports, const char* request, unsigned length);  // i352
HRESULT VolumetricLineAlarmsDisplay(TlsReportService& reports, const char* request, unsigned length);   // I352
HRESULT PressureLineHistoryComputer(TlsReportService& reports, const char* request, unsigned length);   // i374
HRESULT PressureLineHistoryDisplay(TlsReportService& reports, const char* request, unsigned length);    // I374
HRESULT PressureLinePassesComputer(TlsReportService& reports, const char* request, unsigned length);    // i376
HRESULT PressureLinePassesDisplay(TlsReportService& reports, const char* request, unsigned length);     // I376
HRESULT PressureLineAlarmsComputer(TlsReportService& reports, const char* request, unsigned length);    // i382
HRESULT PressureLineAlarmsDisplay(TlsReportService& reports, const char* request, unsigned length);     // I382

}  // namespace zem::protocols
