// A test's last results from the stored reports, at every configuration load: the newest
// passed report gives the last pass (without one, the line's creation time counts as
// it), and the newest report of any status gives the last result and rate.
#pragma once

#include "lld/LldLeakTest.h"

namespace zem::lld {

// S_OK, or the first failing read (the values of that read are left as they were).
HRESULT RestoreLastResults(CLldLeakTest& test, int lineId, const LldStamp& createTime);

}  // namespace zem::lld
