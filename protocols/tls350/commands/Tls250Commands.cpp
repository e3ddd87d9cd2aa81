/*
 * Answers three short TLS-250 commands. Each handler opens the reply with Begin250, does its work
 * and closes with End250. Where an append fails, the handler resets the reply and returns E_FAIL,
 * so a partly filled reply is not closed.
 */
#include "protocols/tls350/commands/Tls250Commands.h"

#include <string_view>

#include "protocols/tls350/ClockRequest.h"
#include "protocols/tls350/commands/RemoteAlarmClear.h"

namespace zem::protocols {
namespace {

constexpr std::string_view kIdentity250 = "KELDA 000000";
constexpr unsigned kSetTimeCode = 3;  // "500", then the ten digits

}  // namespace

HRESULT Cmd250ClearAlarms(TlsReportService& reports, const char* request, unsigned length) {
  reports.Reply().Begin250(request, length, false);
  ClearAlarmsRemotely(reports);
  return reports.Reply().End250(false);
}

HRESULT Cmd250SetTime(TlsReportService& reports, const char* request, unsigned length) {
  // The length test keeps the unsigned subtraction from wrapping: a request of three characters or
  // fewer gives an empty view, while "5002603051407" gives "2603051407".
  const std::string_view digits =
      length > kSetTimeCode ? std::string_view(request + kSetTimeCode, length - kSetTimeCode) : std::string_view();
  SetClockFromRequest(digits, reports.ProtocolName(), reports.PeerName());
  reports.Reply().Begin250(request, length, false);
  char now[16];
  // Uses the returned count, not a terminator, as the length of the appended text.
  const std::size_t n = CTlsReplyBuilder::ComputerDate(now);
  if (reports.Reply().Append(now, n) != S_OK) {
    reports.Reply().Reset();
    return E_FAIL;
  }
  return reports.Reply().End250(false);
}

HRESULT Cmd250Identify(TlsReportService& reports, const char* request, unsigned length) {
  reports.Reply().Begin250(request, length, false);
  if (reports.Reply().Append(kIdentity250) != S_OK) {
    reports.Reply().Reset();
    return E_FAIL;
  }
  return reports.Reply().End250(false);
}

}  // namespace zem::protocols
