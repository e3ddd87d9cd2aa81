// The tank limit and leak test setting commands, each in its computer and display form:
// i621 low product, i622 high product, i623 overfill, i629 delivery required (thresholds
// of tb_threshold as volumes), i624 high water (as a level), i626 leak alarm (always 0),
// i628 maximum volume (ConfSafeVolume), i62A and i636 annual and periodic leak test
// minimum volumes (tb_leakdetect, percent of the full volume) and i630 in-tank leak test
// notify (always off). Tank choice, fields and display headers as the tank setup reports;
// volumes in US gallons, levels in inches.
#pragma once

#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

HRESULT LowProductLimitComputer(TlsReportService& reports, const char* request, unsigned length);        // i621
HRESULT LowProductLimitDisplay(TlsReportService& reports, const char* request, unsigned length);         // I621
HRESULT HighProductLimitComputer(TlsReportService& reports, const char* request, unsigned length);       // i622
HRESULT HighProductLimitDisplay(TlsReportService& reports, const char* request, unsigned length);        // I622
HRESULT OverfillLimitComputer(TlsReportService& reports, const char* request, unsigned length);          // i623
HRESULT OverfillLimitDisplay(TlsReportService& reports, const char* request, unsigned length);           // I623
HRESULT HighWaterLimitComputer(TlsReportService& reports, const char* request, unsigned length);         // i624
HRESULT HighWaterLimitDisplay(TlsReportService& reports, const char* request, unsigned length);          // I624
HRESULT LeakAlarmLimitComputer(TlsReportService& reports, const char* request, unsigned length);         // i626
HRESULT LeakAlarmLimitDisplay(TlsReportService& reports, const char* request, unsigned length);          // I626
HRESULT MaximumVolumeLimitComputer(TlsReportService& reports, const char* request, unsigned length);     // i628
HRESULT MaximumVolumeLimitDisplay(TlsReportService& reports, const char* request, unsigned length);      // I628
HRESULT DeliveryRequiredLimitComputer(TlsReportService& reports, const char* request, unsigned length);  // i629
HRESULT DeliveryRequiredLimitDisplay(TlsReportService& reports, const char* request, unsigned length);   // I629
HRESULT AnnualTestVolumeComputer(TlsReportService& reports, const char* request, unsigned length);       // i62A
HRESULT AnnualTestVolumeDisplay(TlsReportService& reports, const char* request, unsigned length);        // I62A
HRESULT TestNotifyComputer(TlsReportService& reports, const char* request, unsigned length);             // i630
HRESULT TestNotifyDisplay(TlsReportService& reports, const char* request, unsigned length);              // I630
HRESULT PeriodicTestVolumeComputer(TlsReportService& reports, const char* request, unsigned length);     // i636
HRESULT PeriodicTestVolumeDisplay(TlsReportService& reports, const char* request, unsigned length);      // I636

}  // namespace zem::protocols
