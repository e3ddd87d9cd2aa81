// An instant as the line leak detection keeps it: the continuous time (the `_ct` column,
// durations) and the local wall-clock time as a DATE (the DATE column, what clients see).
#pragma once

#include "platform/time/ZemTime.h"

namespace zem::lld {

struct LldStamp {
  CZemTime ct;
  double date = 0.0;

  bool IsSet() const { return ct.Value() != 0 || date != 0.0; }
};

LldStamp NowStamp();
// A stored instant known only as a DATE (a local time): its continuous time is taken at
// the same distance from now as the DATE is from the local time now. 0.0 gives an unset
// stamp.
LldStamp StampFromDate(double date);

inline constexpr std::int64_t kDayUnits = 864000000000LL;

}  // namespace zem::lld
