/*
 * Walks a tank's timed tests from the latest end down and copies into the caller's result those
 * that end no earlier than what it holds, so the caller's start value decides how old a test may
 * be.
 */
#include "zov/TimedTest.h"

#include <string>

#include "common/DataAccessSession.h"
#include "common/sql/SqlQuote.h"
#include "zov/RowValues.h"

namespace zem::zov {

bool FindLastTimedTest(std::int32_t tankId, TimedTestResult* result) {
  if (!result) return false;
  const std::string statement =
      "SELECT * FROM tb_tleakreport WHERE rpt_type < 3 AND rpt_type > 0 AND rpt_leak_status < 2 AND rpt_tankid = " +
      sql::Literal(tankId) + " ORDER BY rpt_ends DESC";
  DataAccessSession db;
  HRESULT hr = db.CreateAndOpen();
  if (FAILED(hr)) return false;
  hr = db.Query(statement);
  if (FAILED(hr)) return false;

  bool found = false;
  for (; hr == S_OK; hr = db.Next()) {
    std::int32_t tank = 0;
    std::int32_t type = 0;
    ReadInteger(db.Row(), "rpt_tankid", &tank);
    ReadInteger(db.Row(), "rpt_type", &type);
    if (tank != tankId || (type != 1 && type != 2)) continue;
    // Set before the ends are compared, since the answer tells of a test, not of a change.
    found = true;
    double ends = 0.0;
    ReadDate(db.Row(), "rpt_ends", &ends);
    // Each row taken becomes the new bound: from 3.0, ends of 5.0, 5.0, 4.0 take the second row
    // and stop at the third.
    if (!(ends >= result->ends)) break;  // earlier, or NaN
    std::int32_t status = 0;
    std::int64_t time = 0;
    ReadInteger(db.Row(), "rpt_leak_status", &status);
    ReadBigInteger(db.Row(), "rpt_ends_ct", &time);
    result->status = status;
    result->time = CZemTime(static_cast<std::uint64_t>(time));
    result->ends = ends;
  }
  return found;
}

}  // namespace zem::zov
