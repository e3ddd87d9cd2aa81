// The database rows that a tank's calculated state refers to: closed at start-up for the
// tanks that do not continue from a saved state (StartupRestore), and the two row
// operations of the detectors (CloseOpenDeliveries, ReadLatestPassedStatisticalTest).
// Tank ids reach the statements through zem::sql::Literal.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/time/ZemTime.h"

namespace zem::tanks {

class CTankManager;

// The leak status and end of a stored leak test report row.
struct LeakTestReportEnd {
  std::uint32_t status = 0;
  ZEMTIME_CZEMTIME ends;
};

// Once per CMD_INIT, with the ids of the tanks that continue from their saved state:
// every active tank alarm, open delivery row and running timed leak test row of any other
// tank is ended (EndStatus 1), closed or aborted, and marked 6, all with one restore
// time; then, for every tank in list order, the density-meter events are brought in line
// with the set-up (also after a failure of the table passes). No log line of its own.
void StartupRestore(CTankManager& manager, const std::vector<std::int32_t>& restored);

// Closes the open rows of every delivery that still has an open row of the tank (all
// rows of a manifold delivery): a provisionally ended row (state 2) becomes 3 unless
// `all`, every other row 0 with the end time now. One log line per row.
void CloseOpenDeliveries(std::int32_t tankId, bool all);

// The tank's newest passed statistical leak test (rpt_type 3, by rpt_occurs): true when
// there is one, with its status and end; false without a record or when none is found.
bool ReadLatestPassedStatisticalTest(std::int32_t tankId, LeakTestReportEnd* record);

}  // namespace zem::tanks
