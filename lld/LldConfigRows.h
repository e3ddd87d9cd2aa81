// The smaller reads of a configuration load: the sensor error-counter limit from
// tb_tnkmodule and the open line alarms of tb_alarm (for ending those of removed lines).
#pragma once

#include <vector>

#include "platform/com/HResult.h"

namespace zem::lld {

inline constexpr int kDefaultErrCounterLimit = 5;

// tmd_probe_badlimit of the last tb_tnkmodule row read, 5 when there is no row; *limit
// is left as it was when the read fails.
HRESULT LoadErrorLimit(int* limit);

struct LldAlarmRow {
  int id = 0;      // alm_id
  int lineId = 0;  // alm_objectid
};
// The alarms of lines (alm_object 3) that are not ended.
HRESULT OpenLineAlarms(std::vector<LldAlarmRow>* out);

}  // namespace zem::lld
