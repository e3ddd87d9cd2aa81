// Setting the console's clock from a gauge request: the ten characters YYMMDDhhmm that
// s50100 and 500 carry, checked for a real date and time, handed to the supervisor's time
// service ("ZEMINIT.ZemTime") as "20YY/MM/DD hh:mm:00".
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zem::protocols {

struct ClockRequest {
  int year = 0;  // 2000 to 2099
  int month = 0;
  int day = 0;
  int hour = 0;
  int minute = 0;
};

// The date and time of exactly ten digits YYMMDDhhmm; nothing when a character is no
// digit or a field is out of range (day checked against the month, leap years included).
std::optional<ClockRequest> ParseClockRequest(std::string_view digits);

// "YYYY/MM/DD hh:mm:00", the text IZemTime::SetZemLocalTime takes.
std::string FormatZemLocalTime(const ClockRequest& time);

enum class ClockSetOutcome {
  kSet,            // the time service took the text
  kRejected,       // the characters are no valid date and time; the clock is left alone
  kNoTimeService,  // the time service could not be created
  kServiceFailed,  // SetZemLocalTime answered with an error
};

// Validates the ten characters and hands the time to the time service. A rejected request
// is logged in one line under the protocol's name with the peer that sent it (its
// characters as PrintableRequest shows them); the time service's absence and its errors
// are not.
ClockSetOutcome SetClockFromRequest(std::string_view digits, const char* protocol, const std::string& peer);

}  // namespace zem::protocols
