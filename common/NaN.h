// The quiet NaN that stands for "no value" in readings and computed values.
#pragma once

#include <limits>

namespace zem {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace zem
