// The computer reply has no body; the display reply is the header "DELIVERY REPORTS
// ERASED" without the site.
#include "protocols/tls350/commands/DeliveryErase.h"

#include <string>

#include "common/sql/SqlQuote.h"

namespace zem::protocols {

void DeleteDeliveries(TlsReportService& reports, std::uint32_t tank) {
  using zem::sql::Literal;
  // The parentheses matter: AND binds tighter than OR, so without them the tank condition would
  // limit state 0 alone and state 3 rows of every tank would go.
  std::string statement =
      zem::sql::Format("DELETE FROM tb_delivery WHERE (dry_state = ? OR dry_state = ?) ", {Literal(3), Literal(0)});
  if (tank != 0) statement += zem::sql::Format("AND dry_tankid = ?", {Literal(tank)});
  reports.Database().Execute(statement);
}

HRESULT DeliveryErase(TlsReportService& reports, const char* request, unsigned length) {
  const bool display = TlsReportService::IsDisplayRequest(request, length);
  DeleteDeliveries(reports, CTlsReplyBuilder::RequestNumber(request, length, 0));
  CTlsReplyBuilder& reply = reports.Reply();
  // Begin and End get the same display flag, as both halves of one reply form; the erase has
  // already run by now.
  reply.Begin(request, length, display);
  if (display) {
    TlsText header;
    reports.WriteReportHeader(header, "DELIVERY REPORTS ERASED", false);
    if (!reports.SendPiece(header)) return E_FAIL;
  }
  return reply.End(display);
}

}  // namespace zem::protocols
