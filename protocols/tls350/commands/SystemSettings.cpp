// Each reply is one piece between Begin and End. The clock is the time library's (the
// reply builder's dates); s501 has it changed through ClockRequest.h.
#include "protocols/tls350/commands/SystemSettings.h"

#include <string_view>

#include "common/ConvertUnit.h"
#include "protocols/tls350/ClockRequest.h"

namespace zem::protocols {
namespace {

// The date and time of s501 start after "s50100".
constexpr unsigned kClockTextOffset = 6;

// Begin, the piece, End, whatever each send gives.
HRESULT SendWhole(TlsReportService& reports, const char* request, unsigned length, bool display,
                  const TlsText& piece) {
  CTlsReplyBuilder& reply = reports.Reply();
  reply.Begin(request, length, display);
  // An empty piece skips Append, so End follows Begin directly. The caller gets the result of End
  // alone.
  if (!piece.empty()) reply.Append(piece.data(), piece.size());
  return reply.End(display);
}

void AddComputerDate(TlsText& out) {
  // The callback has to return the end of what it wrote, so the length ComputerDate returns is
  // added to the start pointer. The display date below works the same way.
  out.Put(10, [](char* p) { return p + CTlsReplyBuilder::ComputerDate(p); });
}

}  // namespace

HRESULT SystemDateComputer(TlsReportService& reports, const char* request, unsigned length) {
  TlsText body;
  AddComputerDate(body);
  return SendWhole(reports, request, length, false, body);
}

HRESULT SystemDateDisplay(TlsReportService& reports, const char* request, unsigned length) {
  TlsText body;
  reports.WriteReportHeader(body, "SYSTEM DATE AND TIME", true);
  body.Put(31, [](char* p) { return p + CTlsReplyBuilder::DisplayDate(p); });
  return SendWhole(reports, request, length, true, body);
}

HRESULT SetDateTime(TlsReportService& reports, const char* request, unsigned length) {
  // The test comes before the subtraction because the length is unsigned: a request of fewer than
  // six characters would wrap to a huge size. "s501002501311545" has 16 characters and leaves the
  // ten of "2501311545"; a bare "s50100" leaves an empty view.
  const std::string_view digits = length > kClockTextOffset
                                      ? std::string_view(request + kClockTextOffset, length - kClockTextOffset)
                                      : std::string_view();
  // Must run before the date is added to the body, so that the reply shows the clock after the
  // attempt. No result is looked at here: a refused request gets the same form of reply, with the
  // unchanged time.
  SetClockFromRequest(digits, reports.ProtocolName(), reports.PeerName());
  TlsText body;
  AddComputerDate(body);
  return SendWhole(reports, request, length, false, body);
}

HRESULT SystemTypeComputer(TlsReportService& reports, const char* request, unsigned length) {
  const std::uint32_t volume = reports.Units().volume;
  TlsText body;
  // Any unit other than the two gallons counts as metric and gives '2'. SystemTypeDisplay makes
  // the same choice in words, so the two have to change together.
  body.Add(volume == kUnitUsGallon ? '1' : volume == kUnitImperialGallon ? '3' : '2');
  body.Add('1');  // English
  return SendWhole(reports, request, length, false, body);
}

HRESULT SystemTypeDisplay(TlsReportService& reports, const char* request, unsigned length) {
  const std::uint32_t volume = reports.Units().volume;
  TlsText body;
  reports.WriteReportHeader(body, "SYSTEM TYPE AND LANGUAGE FLAG", true);
  body.Add("SYSTEM UNITS\r\n");
  body.Format("%s\r\n", volume == kUnitUsGallon ? "U.S." : volume == kUnitImperialGallon ? "IMPERIAL" : "METRIC");
  body.Add("SYSTEM LANGUAGE\r\n");
  body.Add(" ENGLISH\r\n");
  body.Add("SYSTEM DATE/TIME FORMAT\r\n");
  body.Add("DD MON YYYY HH:MM:SS xM\r\n");
  return SendWhole(reports, request, length, true, body);
}

HRESULT EndOfMessageComputer(TlsReportService& reports, const char* request, unsigned length) {
  TlsText body;
  // Fixed, with no setting read; it is the computer counterpart of "DISABLED" in the display form.
  body.Add('0');
  return SendWhole(reports, request, length, false, body);
}

HRESULT EndOfMessageDisplay(TlsReportService& reports, const char* request, unsigned length) {
  TlsText body;
  reports.WriteReportHeader(body, "RS-232 END OF MESSAGE", false);
  body.Add("DISABLED\r\n");
  return SendWhole(reports, request, length, true, body);
}

}  // namespace zem::protocols
