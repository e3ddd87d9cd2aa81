// The numbered parameters of a report generation (%1 ... %64 of the template) from the
// variants of its request.
#pragma once

#include <cstddef>
#include <vector>

#include "platform/com/Variant.h"

namespace zem::reports {

inline constexpr std::size_t kMaxReportParameters = 64;
inline constexpr std::size_t kMaxParameterWordChars = 255;

// Every variant but the last that is not empty takes the next number (an empty one takes
// none). The last one counts only as a text: it is split into words at blanks outside
// single quotation marks (a quotation mark is dropped and turns quoting on or off), and
// every word that is not empty becomes a text parameter. False, with one log record and
// *parameters untouched, when the request holds more than kMaxReportParameters values or a
// word longer than kMaxParameterWordChars characters: such a request is refused whole,
// never cut into other parameters.
bool CollectReportParameters(const std::vector<com::Variant>& arguments, std::vector<com::Variant>* parameters);

}  // namespace zem::reports
