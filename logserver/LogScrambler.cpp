/*
 * Generates a keystream from three shift registers and XORs it over a string. The constructor
 * seeds the registers, NextBit advances them and yields one bit, and Apply uses one byte of eight
 * such bits per character. The state carries on from call to call, so undoing a line takes a new
 * object with the same key and length.
 */
#include "logserver/LogScrambler.h"

namespace zem::logserver {
namespace {

constexpr std::uint32_t kMask19 = (1u << 19) - 1;
constexpr std::uint32_t kMask22 = (1u << 22) - 1;
constexpr std::uint32_t kMask23 = (1u << 23) - 1;

std::uint32_t Bit(std::uint32_t r, int n) { return (r >> n) & 1u; }

std::uint32_t StepR1(std::uint32_t r) {
  std::uint32_t feedback = Bit(r, 13) ^ Bit(r, 16) ^ Bit(r, 17) ^ Bit(r, 18);
  return ((r << 1) & kMask19) | feedback;
}

std::uint32_t StepR2(std::uint32_t r) {
  std::uint32_t feedback = Bit(r, 20) ^ Bit(r, 21);
  return ((r << 1) & kMask22) | feedback;
}

}  // namespace

LogScrambler::LogScrambler(std::uint32_t fixedKey, std::uint32_t fileLength) {
  std::uint32_t k[8];
  k[0] = (fixedKey >> 24) & 0xFF;
  k[2] = (fixedKey >> 16) & 0xFF;
  k[4] = (fixedKey >> 8) & 0xFF;
  k[6] = fixedKey & 0xFF;
  k[1] = fileLength & 0xFF;
  k[3] = (fileLength >> 8) & 0xFF;
  k[5] = (fileLength >> 16) & 0xFF;
  k[7] = (fileLength >> 24) & 0xFF;
  // Fills 19 bits: k0 in 18..11, k1 in 10..3, the top three bits of k2 in 2..0.
  r1_ = ((k[0] << 11) | (k[1] << 3) | (k[2] >> 5)) & kMask19;
  r2_ = ((k[2] << 17) | (k[3] << 9) | (k[4] << 1) | (k[5] >> 7)) & kMask22;
  r3_ = ((k[5] << 15) | (k[6] << 8) | k[7]) & kMask23;
}

int LogScrambler::NextBit() {
  std::uint32_t b1 = Bit(r1_, 8), b2 = Bit(r2_, 10), b3 = Bit(r3_, 10);
  // Majority of the three clock bits: 1, 1, 0 gives 1, and then r1_ and r2_ both step.
  std::uint32_t m = (b1 + b2 + b3) >= 2 ? 1u : 0u;
  if (b1 == m) r1_ = StepR1(r1_);
  if (b2 == m) r2_ = StepR2(r2_);
  // r2_ may have stepped already; its present bit 10 is compared with the earlier majority, so
  // another order would change the stream.
  r3_ = (Bit(r2_, 10) == m) ? StepR2(r2_) : r2_;
  return static_cast<int>((r1_ ^ r2_ ^ r3_) & 1u);
}

std::uint8_t LogScrambler::NextByte() {
  unsigned value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 1) | static_cast<unsigned>(NextBit());
  return static_cast<std::uint8_t>(value);
}

void LogScrambler::Apply(std::string& bytes) {
  for (char& c : bytes) c = static_cast<char>(static_cast<std::uint8_t>(c) ^ NextByte());
}

}  // namespace zem::logserver
