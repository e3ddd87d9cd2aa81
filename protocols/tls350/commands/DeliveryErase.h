// s051TT, erase delivery reports: the finished deliveries of tank TT (00: of every tank)
// are deleted; one handler for both forms.
#pragma once

#include <cstdint>

#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

// Deletes the deliveries in state 3 (finished) and 0 (aborted and closed) of the tank, of
// every tank for 0; open ones (1, 2) stay.
void DeleteDeliveries(TlsReportService& reports, std::uint32_t tank);
HRESULT DeliveryErase(TlsReportService& reports, const char* request, unsigned length);  // s051??, S051??

}  // namespace zem::protocols
