// The delivery commands: i202 (the last ten deliveries of each tank), i20C (the last
// delivery), i20B (BIR adjusted deliveries) and i215 (mass/density deliveries), each in its
// computer form (lower-case request) and display form (upper-case request).
#pragma once

#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

HRESULT DeliveriesComputer(TlsReportService& reports, const char* request, unsigned length);             // i202
HRESULT DeliveriesDisplay(TlsReportService& reports, const char* request, unsigned length);              // I202
HRESULT LastDeliveryComputer(TlsReportService& reports, const char* request, unsigned length);           // i20C
HRESULT LastDeliveryDisplay(TlsReportService& reports, const char* request, unsigned length);            // I20C
HRESULT AdjustedDeliveriesComputer(TlsReportService& reports, const char* request, unsigned length);     // i20B
HRESULT AdjustedDeliveriesDisplay(TlsReportService& reports, const char* request, unsigned length);      // I20B
HRESULT MassDensityDeliveriesComputer(TlsReportService& reports, const char* request, unsigned length);  // i215
HRESULT MassDensityDeliveriesDisplay(TlsReportService& reports, const char* request, unsigned length);   // I215

}  // namespace zem::protocols
