// The settings of a module's producer queue, DWORD values under the module's settings key
// (HKEY_LOCAL_MACHINE).
#pragma once

#include <cstddef>

#include "platform/os/OsTypes.h"

namespace zem {

// "QueueWaitMs": how long a producer is held at a full queue; fallback without the value.
DWORD QueueWaitSetting(const char* settingsKey, DWORD fallback);
// "QueueLimit": the items queued before the queue counts as full; fallback without the
// value and for 0.
std::size_t QueueLimitSetting(const char* settingsKey, std::size_t fallback);

}  // namespace zem
