#include "host/HostPublic.h"

namespace zem::host {

namespace {

// Stands in for a seed byte that came out 0.
constexpr std::uint8_t kSeedSubstitute = 0x5A;

std::uint8_t Rotate(std::uint8_t v, unsigned n) {
  n &= 7;
  return n == 0 ? v : static_cast<std::uint8_t>((v << n) | (v >> (8 - n)));
}

// Byte i of the key from byte i of the serial and key byte i-1, and back.
std::uint8_t Scramble(std::uint8_t plain, std::uint8_t before) {
  return static_cast<std::uint8_t>(Rotate(plain ^ before, before) + before);
}
std::uint8_t Unscramble(std::uint8_t scrambled, std::uint8_t before) {
  return static_cast<std::uint8_t>(Rotate(static_cast<std::uint8_t>(scrambled - before), 8 - (before & 7)) ^ before);
}

}  // namespace

LogStorageKey MakeLogStorageKey(const BoardSerial& serial, std::uint8_t seed, std::uint8_t filler) {
  LogStorageKey key{};
  key[0] = seed != 0 ? seed : kSeedSubstitute;
  for (std::size_t i = 1; i <= 6; ++i) key[i] = Scramble(serial[i], key[i - 1]);
  key[7] = filler;
  return key;
}

bool LogStorageKeyMatches(const LogStorageKey& key, const BoardSerial& serial) {
  for (std::size_t i = 6; i >= 1; --i) {
    if (Unscramble(key[i], key[i - 1]) != serial[i]) return false;
  }
  return true;
}

}  // namespace zem::host
