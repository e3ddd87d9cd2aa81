// The shift inventory command i204 in its computer form (lower-case request) and display
// form (upper-case request): every period of the reporting day of each tank.
#pragma once

#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

HRESULT ShiftInventoryComputer(TlsReportService& reports, const char* request, unsigned length);  // i204
HRESULT ShiftInventoryDisplay(TlsReportService& reports, const char* request, unsigned length);   // I204

}  // namespace zem::protocols
