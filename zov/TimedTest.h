// The newest passed or failed timed leak test of a tank (tb_tleakreport rows of types 1
// and 2, written by the tank inventory). The manager asks for it when a tank's test
// result alarm (type 24) ends.
#pragma once

#include <cstdint>

#include "platform/time/ZemTime.h"

namespace zem::zov {

struct TimedTestResult {
  CZemTime time;       // rpt_ends_ct
  double ends = 0.0;   // rpt_ends, DATE
  std::int32_t status = 0;  // rpt_leak_status
};

// The caller sets the result's start values. The result takes the newest test with a
// status below 2 when it ends at or after result->ends (of several with that end, the
// last read). True when the tank has such a test at all, also when it ends earlier and
// changes nothing; false for a null result or a failed statement.
bool FindLastTimedTest(std::int32_t tankId, TimedTestResult* result);

}  // namespace zem::zov
