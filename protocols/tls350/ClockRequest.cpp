/*
 * Turns the digits of a request into a checked calendar time and passes it on as text to a time
 * service created through COM. Parsing is finished before the first COM call, so a refused request
 * never reaches the service. Nothing is kept between calls: the returned outcome is all the caller
 * gets back.
 */
#include "protocols/tls350/ClockRequest.h"

#include <cstdio>

#include "common/interfaces/Watchdog.h"
#include "common/interfaces/ZemTime.h"
#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "platform/log/Log.h"
#include "protocols/tls350/TlsRequestReader.h"

namespace zem::protocols {
namespace {

constexpr std::size_t kClockRequestDigits = 10;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month indexes the table, so it must already be known to lie in 1 to 12.
int DaysInMonth(int year, int month) {
  constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

}  // namespace

std::optional<ClockRequest> ParseClockRequest(std::string_view digits) {
  if (digits.size() != kClockRequestDigits) return std::nullopt;
  int field[5] = {};
  for (std::size_t i = 0; i < kClockRequestDigits; ++i) {
    const char c = digits[i];
    if (c < '0' || c > '9') return std::nullopt;
    // Two characters make one field, chosen by i / 2: "2402291530" fills 24, 2, 29, 15 and 30.
    field[i / 2] = field[i / 2] * 10 + (c - '0');
  }
  const ClockRequest time{.year = 2000 + field[0], .month = field[1], .day = field[2], .hour = field[3],
                          .minute = field[4]};
  if (time.month < 1 || time.month > 12) return std::nullopt;
  // The month test above must come first. 29 February passes for 24 (2024) and is refused for 23.
  if (time.day < 1 || time.day > DaysInMonth(time.year, time.month)) return std::nullopt;
  // Fields built from digits cannot be negative, so upper bounds are enough here.
  if (time.hour > 23 || time.minute > 59) return std::nullopt;
  return time;
}

std::string FormatZemLocalTime(const ClockRequest& time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:00", time.year, time.month, time.day, time.hour,
                time.minute);
  return text;
}

ClockSetOutcome SetClockFromRequest(std::string_view digits, const char* protocol, const std::string& peer) {
  const std::optional<ClockRequest> time = ParseClockRequest(digits);
  if (!time) {
    logWMessage(LOG_PRI_WARNING, "%s: set time %s from %s refused: no valid date and time", protocol,
                PrintableRequest(digits.data(), static_cast<unsigned>(digits.size())).c_str(), peer.c_str());
    return ClockSetOutcome::kRejected;
  }
  IZemTime::Describe();
  zem::com::ComPtr<IZemTime> service;
  HRESULT hr = CoCreateInstance(CLSID_ZemTime, nullptr, CLSCTX_SERVER, IZemTime::kIid, service.put_void());
  // A success code that comes with a null pointer counts as no service too.
  if (FAILED(hr) || !service) return ClockSetOutcome::kNoTimeService;
  hr = service->SetZemLocalTime(zem::com::Bstr(FormatZemLocalTime(*time)));
  return SUCCEEDED(hr) ? ClockSetOutcome::kSet : ClockSetOutcome::kServiceFailed;
}

}  // namespace zem::protocols
