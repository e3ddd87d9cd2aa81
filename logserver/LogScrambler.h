// Keystream of scrambled log file lines: an A5/1-style generator of three registers,
// keyed per line by the file length before the line and four fixed key bytes.
// The second and third registers are coupled (the third is derived from the second),
// which readers of existing files depend on: keep it.
#pragma once

#include <cstdint>
#include <string>

namespace zem::logserver {

class LogScrambler {
 public:
  // fixedKey holds k0, k2, k4, k6 (most significant byte first); fileLength gives k1, k3, k5, k7.
  LogScrambler(std::uint32_t fixedKey, std::uint32_t fileLength);
  std::uint8_t NextByte();
  // XORs the bytes with the keystream (scrambling and unscrambling are the same).
  void Apply(std::string& bytes);

 private:
  int NextBit();
  std::uint32_t r1_, r2_, r3_;
};

// Default of the four fixed key bytes (the "LogSvr" setting "ScrambleKey" overrides it).
inline constexpr std::uint32_t kDefaultScrambleKey = 0x4B5A4C31;

}  // namespace zem::logserver
