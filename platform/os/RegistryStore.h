// Internal: services of the registry store (RegistryStore.cpp) for the rest of the OS layer.
#pragma once

#include <string_view>

#include "platform/os/OsTypes.h"

namespace zem::os {
class RegKey;
}

namespace zem::os::detail {

// Counts and longest lengths for RegQueryInfoKey.
struct KeyInfo {
  DWORD subKeys = 0, maxSubKeyLen = 0, values = 0, maxValueNameLen = 0, maxValueLen = 0;
};
LONG QueryKeyInfo(const RegKey& key, KeyInfo& info);

// The number registered for a window-message name (ASCII case ignored), allocating the
// next free one in 0xC000..0xFFFF on first use; 0 when the store fails or the range is full.
std::uint32_t RegisterMessageName(std::string_view name);

}  // namespace zem::os::detail
