// The in-tank inventory commands: i201 (inventory) and i214 (mass/density inventory), each
// in its computer form (lower-case request) and display form (upper-case request).
#pragma once

#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

HRESULT InventoryComputer(TlsReportService& reports, const char* request, unsigned length);    // i201
HRESULT InventoryDisplay(TlsReportService& reports, const char* request, unsigned length);     // I201
HRESULT MassDensityComputer(TlsReportService& reports, const char* request, unsigned length);  // i214
HRESULT MassDensityDisplay(TlsReportService& reports, const char* request, unsigned length);   // I214

}  // namespace zem::protocols
