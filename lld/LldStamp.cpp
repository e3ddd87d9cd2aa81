/*
 * Pairs the continuous and the local time from one clock reading, so both describe the same
 * instant.
 */
#include "lld/LldStamp.h"

#include "platform/time/OleDate.h"

namespace zem::lld {

LldStamp NowStamp() {
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  LldStamp s;
  s.ct = now.system;
  FileTimeToVariantDate(now.user.Value(), &s.date);
  return s;
}

LldStamp StampFromDate(double date) {
  LldStamp s;
  if (date == 0.0) return s;
  std::uint64_t fileTime = 0;
  if (!VariantDateToFileTime(date, &fileTime)) return s;
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  s.date = date;
  // A date one hour back gives a ct one hour below now; a date ahead gives a negative distance and
  // a later ct.
  s.ct = now.system - static_cast<std::int64_t>(now.user.Value() - fileTime);
  return s;
}

}  // namespace zem::lld
