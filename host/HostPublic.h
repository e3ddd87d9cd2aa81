// What a program or a test that prepares a root for the host needs of it, and nothing of
// its inside: the Run and Stop list keys, and the LOG storage key that pairs a storage
// card with the board (the host starts modules only with its paired storage in place).
//
// The key file "Kelda.sys" lies in a card's "ZEM\Init" folder or in the card's own
// folder. The key holds a seed byte and bytes 2 to 7 of the board serial number, each
// scrambled with the key byte before it.
#pragma once

#include <array>
#include <cstdint>

#include "common/ServiceListKeys.h"

namespace zem::host {

using zem::kRunListKey;
using zem::kStopListKey;

inline constexpr const char* kLogStorageKeyFile = "Kelda.sys";
// The device family code of a board serial number.
inline constexpr std::uint8_t kEsnFamily = 0x2D;

using BoardSerial = std::array<std::uint8_t, 8>;
using LogStorageKey = std::array<std::uint8_t, 8>;

// The key pairing a card with the board of `serial`. A zero seed is replaced by a fixed
// non-zero one; `filler` is the eighth byte, which no check reads.
LogStorageKey MakeLogStorageKey(const BoardSerial& serial, std::uint8_t seed, std::uint8_t filler = 0);
// True when bytes 2 to 7 of the key unscramble to bytes 2 to 7 of the serial number.
bool LogStorageKeyMatches(const LogStorageKey& key, const BoardSerial& serial);

}  // namespace zem::host
