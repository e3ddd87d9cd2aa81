// i251 from tb_sleakreport: the tank's newest test that is not running (status 7).
#include "protocols/tls350/commands/ZovResults.h"

#include <cstdint>
#include <string>

#include "common/sql/SqlQuote.h"
#include "protocols/tls350/TlsReportFields.h"
#include "protocols/tls350/TlsRowValues.h"

namespace zem::protocols {
namespace {

constexpr const char* kZovColumns = "TANK PRODUCT                RESULT\r\n";

// The order puts the newest test first, and only that row is read. A row whose status is NULL is
// left out as well, since NULL <> 7 is not true in SQL.
std::string FinishedZovTests(std::int32_t tank) {
  return zem::sql::Format("SELECT srp_ends, srp_leak_status FROM tb_sleakreport WHERE srp_tankid = ? AND "
                          "srp_leak_status <> 7 ORDER by srp_ends DESC",
                          {zem::sql::Literal(tank)});
}

// The newest finished test's row, or null without one.
IROWKX* NewestZovTest(TlsReportService& reports, std::int32_t tank) {
  // The row belongs to the session and the callers do not release it. They must finish reading it
  // before the session runs another query.
  DataAccessSession& db = reports.Database();
  return db.Query(FinishedZovTests(tank)) == S_OK ? db.Row() : nullptr;
}

std::int32_t ZovStatus(IROWKX* row) {
  std::int32_t status = -1;
  // The value is set back to -1 in case the failed call wrote to it. Both forms treat -1 as
  // neither passed nor failed, giving code 4 or "INVALID".
  if (FAILED(row->get_ValueInteger(zem::com::Bstr("srp_leak_status"), &status))) status = -1;
  return status;
}

std::int32_t ZovTankId(ITank* tank) {
  std::int32_t id = 0;
  tank->get_Id(&id);
  return id;
}

}  // namespace

HRESULT ZovResultsComputer(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(request, length, {}, [&](TlsText& out, ITank* tank) {
    const std::int32_t id = ZovTankId(tank);
    IROWKX* row = NewestZovTest(reports, id);
    // Code 3 means that the tank has no finished test. With a row, status 0 becomes 1, status 1
    // becomes 2 and anything else, an unreadable status included, becomes 4.
    std::uint32_t code = 3;
    if (row) {
      const std::int32_t status = ZovStatus(row);
      code = status == 0 ? 1 : status == 1 ? 2 : 4;
    }
    TwoDigits(out, static_cast<std::uint32_t>(id));
    TwoDigits(out, code);
  });
}

HRESULT ZovResultsDisplay(TlsReportService& reports, const char* request, unsigned length) {
  return reports.RunTankReport(request, length, {true, "ZOV TEST RESULTS", kZovColumns}, [&](TlsText& out,
                                                                                          ITank* tank) {
    const std::int32_t id = ZovTankId(tank);
    out.Format("%2d ", id).Format("    %-20.20s", TlsReportService::GetTankNameText(tank).c_str()).Add(" PER: ");
    IROWKX* row = NewestZovTest(reports, id);
    // The tank and " PER: " are already written, so this text completes the same line in place of
    // a date and result.
    if (!row) {
      out.Format("   %s\r\n", "NO RESULTS AVAILABLE");
      return;
    }
    ReportDate(out, RowDate(row, "srp_ends"), 2);
    const std::int32_t status = ZovStatus(row);
    out.Format("   %s\r\n", status == 0 ? "PASS" : status == 1 ? "FAIL" : "INVALID");
  });
}

}  // namespace zem::protocols
