// Ending what the manager left running for tanks it no longer tests: their active ZOV
// alarms, and their running reports in both report tables. Run at start and reload with
// the ids of the tanks the manager tests, in the order of the declarations below.
#pragma once

#include <cstdint>
#include <string>

#include "common/interfaces/EventManager.h"
#include "zov/TankIdList.h"

namespace zem::zov {

// The manager's own active tank alarms: leak (25), test result (24) and 37 of class 4,
// and the overdue test alarm (26) of class 6. Other modules' tank alarms are not the
// manager's to end.
inline constexpr const char* kOrphanAlarmStatement =
    "SELECT * FROM tb_alarm WHERE alm_state < 2 AND alm_object = 1 AND"
    " ((alm_class = 4 AND alm_signal IN (24, 25, 37)) OR (alm_class = 6 AND alm_signal = 26))";
inline constexpr std::int32_t kTankAlarmObject = 1;

inline constexpr const char* kOrphanTankReportStatement =
    "SELECT * FROM tb_tleakreport WHERE rpt_leak_status = 7 AND rpt_type = 3";
inline constexpr const char* kOrphanZovReportStatement =
    "SELECT * FROM tb_sleakreport WHERE srp_leak_status = 7 AND srp_type = 3";

// Ends (EndStatus 1, one end time for all) the events of the statement's tb_alarm rows of
// this object type whose object is not listed; events already ended are left alone.
// Without an event manager the statement still runs and nothing is ended. S_OK, or the
// failure of create, open or execute (then nothing is ended).
HRESULT EndOrphanedAlarms(IEventManager* events, std::int32_t objectType, const std::string& statement,
                          const TankIdList& tanks);

// Closes the statement's report rows of this type whose tank is not listed: status 6,
// ended now (a time read for each row). zov true: tb_sleakreport, false: tb_tleakreport.
// S_OK; the failure of create, open or execute (nothing written); or, after every row
// was tried, the first failure of writing one.
HRESULT CloseOrphanedReports(bool zovTable, std::int32_t reportType, const std::string& statement,
                             const TankIdList& tanks);

}  // namespace zem::zov
