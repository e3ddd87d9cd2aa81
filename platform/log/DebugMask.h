// The debug masks enabled in this process (debugMessage writes a record only for an
// enabled mask): ZEM_LOG_DEBUG_MASK's value at the first debug record, until
// SetDebugMask replaces them. ctest runs the tests with every mask on; a test that reads
// debug records turns their masks on itself (tests/support/DebugMask.h).
#pragma once

namespace zem::log {

unsigned DebugMask();
void SetDebugMask(unsigned mask);

}  // namespace zem::log
