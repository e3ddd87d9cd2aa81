// The liquid sensor and pressure line setup commands, each in its computer and display
// form: i701 (liquid sensor configuration, from tb_sensor: a snr_id above 1000 is sensor
// snr_id - 1000, not configured), i702 (label), i703 (type), i704 (category) through the
// sensor manager, and i781 (pressure line leak detector configuration) through the line
// manager. Only sensors whose model is of the liquid kind appear. Display headers carry
// no site block.
#pragma once

#include <string_view>

#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

HRESULT LiquidConfigurationComputer(TlsReportService& reports, const char* request, unsigned length);  // i701
HRESULT LiquidConfigurationDisplay(TlsReportService& reports, const char* request, unsigned length);   // I701
HRESULT LiquidLabelComputer(TlsReportService& reports, const char* request, unsigned length);          // i702
HRESULT LiquidLabelDisplay(TlsReportService& reports, const char* request, unsigned length);           // I702
HRESULT LiquidTypeComputer(TlsReportService& reports, const char* request, unsigned length);           // i703
HRESULT LiquidTypeDisplay(TlsReportService& reports, const char* request, unsigned length);            // I703
HRESULT LiquidCategoryComputer(TlsReportService& reports, const char* request, unsigned length);       // i704
HRESULT LiquidCategoryDisplay(TlsReportService& reports, const char* request, unsigned length);        // I704
HRESULT PressureLineConfigurationComputer(TlsReportService& reports, const char* request, unsigned length);  // i781
HRESULT PressureLineConfigurationDisplay(TlsReportService& reports, const char* request, unsigned length);   // I781

// The liquid sensor type of a model text, tested in order: "5812" or "5814" 1, "5809" or
// "5808" 2, "5810-KQ" 4, without "5810-K-" 0, with "-31R" or "-32R" 3, else 2.
int LiquidSensorTypeCode(std::string_view model);
// 0 "", 1 "TRI-STATE (SINGLE FLOAT)", 2 "NORMALLY CLOSED", 3 "DUAL FLOAT HYDROSTATIC",
// 4 "DUAL FLOAT DISCRIMINATE", 5 "DUAL FLOAT HIGH VAPOR", 6 "INTERCEPTOR", 7 "DW SUMP 2-1",
// above "UNKNOWN".
const char* LiquidSensorTypeText(int type);
// 0 "OTHER", 1 "ANNULAR SPACE", 2 "DISPENSER PAN", 3 "MONITORING WELL", 4 "STP SUMP",
// 5 "PIPING SUMP", above "UNKNOWN STATUS".
const char* LiquidSensorCategoryText(int category);

}  // namespace zem::protocols
