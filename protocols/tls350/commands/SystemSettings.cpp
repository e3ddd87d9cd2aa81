// Each reply is one piece between Begin and End. The clock is the time library's (the
// reply builder's dates); s501 asks the supervisor's ZemTime to change it.
#include "protocols/tls350/commands/SystemSettings.h"

#include <string>

#include "common/ConvertUnit.h"
#include "common/interfaces/Watchdog.h"
#include "common/interfaces/ZemTime.h"
#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "platform/log/Log.h"
#include "platform/time/OleDate.h"
#include "protocols/tls350/TlsRequestReader.h"

namespace zem::protocols {
namespace {

// The date and time of s501 start after "s50100".
constexpr unsigned kClockTextOffset = 6;
constexpr unsigned kClockTextLength = 10;

// Begin, the piece, End, whatever each send gives.
HRESULT SendWhole(TlsReportService& reports, const char* request, unsigned length, bool display,
                  const TlsText& piece) {
  CTlsReplyBuilder& reply = reports.Reply();
  reply.Begin(request, length, display);
  if (!piece.empty()) reply.Append(piece.data(), piece.size());
  return reply.End(display);
}

void AddComputerDate(TlsText& out) {
  out.Put(10, [](char* p) { return p + CTlsReplyBuilder::ComputerDate(p); });
}

// "YYYY/MM/DD hh:mm:00" of YYMMDDhhmm, the century 20.
std::string ZemLocalTimeText(const char* digits) {
  std::string text = "20";
  text.append(digits, 2).append("/").append(digits + 2, 2).append("/").append(digits + 4, 2);
  text.append(" ").append(digits + 6, 2).append(":").append(digits + 8, 2).append(":00");
  return text;
}

// Whether the ten characters are digits YYMMDDhhmm of a real date and time (year 20YY).
bool IsValidClockText(const char* text) {
  int value[5] = {};
  for (unsigned i = 0; i < kClockTextLength; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value[i / 2] = value[i / 2] * 10 + (text[i] - '0');
  }
  double date = 0.0;
  return zem::time::OleDateFromFields(2000 + value[0], value[1], value[2], value[3], value[4], 0, &date);
}

// Hands the text to the supervisor's time service; a service that cannot be had leaves
// the clock alone, as does one that refuses the text.
void SetZemLocalTime(const std::string& text) {
  IZemTime::Describe();
  zem::com::ComPtr<IZemTime> time;
  const HRESULT hr = CoCreateInstance(CLSID_ZemTime, nullptr, CLSCTX_SERVER, IZemTime::kIid, time.put_void());
  if (FAILED(hr) || !time) return;
  time->SetZemLocalTime(zem::com::Bstr(text));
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
  if (length >= kClockTextOffset + kClockTextLength) {
    const char* digits = request + kClockTextOffset;
    if (IsValidClockText(digits)) {
      SetZemLocalTime(ZemLocalTimeText(digits));
    } else {
      const std::string text = PrintableRequest(digits, kClockTextLength);
      logWMessage(LOG_PRI_WARNING, "%s: set time %s from %s refused: no valid date and time", reports.ProtocolName(),
                  text.c_str(), reports.PeerName().c_str());
    }
  }
  TlsText body;
  AddComputerDate(body);
  return SendWhole(reports, request, length, false, body);
}

HRESULT SystemTypeComputer(TlsReportService& reports, const char* request, unsigned length) {
  const std::uint32_t volume = reports.Units().volume;
  TlsText body;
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
