// The reset values of the calculated-state record (ResetCalculated without the tank's
// publication): what a new tank starts from, and what the import of an old record gives
// every byte that no old byte reaches.
#pragma once

#include <cstdint>

#include "tanks/TankCalculatedState.h"

namespace zem::tanks {

// The hold bits of DataStatus that a reset may keep.
inline constexpr std::uint32_t kActivityHoldBits = 0x600000;

// Sets every section to its reset value: version 6, the tank's serial number, DataStatus 0x2
// (with 0x40 in calibration mode), the chart not built, the calibration machine reset,
// the density deadline due, every event record and the delivery record reset (times now),
// 0xFF in the reserved bytes. With keep, DataStatus keeps its hold bits and the activity
// hold's deadline and bytes (5933 to 5942) stay; without, they are zeroed. The retrieved
// flag and the leak-test record stay as they are.
void ResetCalculatedRecord(TankCalculatedState& r, std::uint32_t serial, bool calibrationMode, bool keep);

}  // namespace zem::tanks
