// i111 and i112, the priority and non-priority alarm histories: each alarm's start and,
// once ended, its end; computer and display forms.
#pragma once

#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

HRESULT PriorityAlarmHistoryComputer(TlsReportService& reports, const char* request, unsigned length);     // i11100
HRESULT PriorityAlarmHistoryDisplay(TlsReportService& reports, const char* request, unsigned length);      // I11100
HRESULT NonPriorityAlarmHistoryComputer(TlsReportService& reports, const char* request, unsigned length);  // i11200
HRESULT NonPriorityAlarmHistoryDisplay(TlsReportService& reports, const char* request, unsigned length);   // I11200

}  // namespace zem::protocols
