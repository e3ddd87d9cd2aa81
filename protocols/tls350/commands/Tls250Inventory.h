// The TLS-250 inventory commands, in US units: "10?" and "20?" from the tank manager's live
// values, "17?" to "19?" and "27?" to "29?" from the rows stored in tb_inventory on the
// tank's newest inventory day (the code's second character choosing the first, second or
// third row). The 1 and 7 to 9 codes answer in the computer form, the 2 codes as reports.
#pragma once

#include "protocols/tls350/TlsReportService.h"

namespace zem::protocols {

HRESULT Cmd250Inventory(TlsReportService& reports, const char* request, unsigned length);
HRESULT Cmd250InventoryReport(TlsReportService& reports, const char* request, unsigned length);
HRESULT Cmd250StoredInventory(TlsReportService& reports, const char* request, unsigned length);
HRESULT Cmd250StoredInventoryReport(TlsReportService& reports, const char* request, unsigned length);

}  // namespace zem::protocols
