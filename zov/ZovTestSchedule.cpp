/*
 * Decides whether a test is due, or overdue, by the first rule that is set: a fixed interval, a
 * weekday, or a time on the following day.
 */
#include <cmath>

#include "zov/ZovTank.h"

namespace zem::zov {
namespace {

constexpr double kSecondsPerDay = 86400.0;

double DayOf(double date) { return std::trunc(date); }

}  // namespace

bool ZovTestSchedule::IsDue(double date, bool overdue) const {
  const double last = lastComplianceDate;
  const double lastDay = DayOf(last);
  const double day = DayOf(date);
  // The last report lies two or more days after the test: the clock was set back.
  if (lastDay - day >= 2 && !overdue) return true;
  if (overdue && noSeldom == 0) return false;
  const double grace = overdue ? noSeldom / kSecondsPerDay : 0.0;
  const double base = overdue && last == 0.0 ? baseDate : last;
  if (howOften > 0) return date > base + howOften / kSecondsPerDay + grace;
  if (weekDay > 0) {
    int weekday = static_cast<int>(std::fmod(lastDay - 1, 7.0));
    if (weekday == 0) weekday = 7;
    const int wanted = static_cast<int>(weekDay);
    // Days from the last test's weekday to the next wanted one, 1 to 7: from weekday 5, wanted 7
    // gives 2, wanted 2 gives 4 and wanted 5 gives 7.
    const int offset = weekday >= wanted ? 7 - (weekday - wanted) : wanted - weekday;
    return date >= DayOf(base + offset) + grace;
  }
  const double limit = (overdue && last == 0.0 ? DayOf(baseDate) : lastDay) + 1 + timeOfDay / kSecondsPerDay + grace;
  return date >= limit;
}

}  // namespace zem::zov
