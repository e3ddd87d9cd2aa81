// The conversion of old calculated-state records (versions 1 to 5): each step builds the
// next version's record from the previous one by its byte map.
#include <cstring>
#include <optional>
#include <vector>

#include "common/WorkerThread.h"
#include "tanks/TankCalcFile.h"

namespace zem::tanks {

namespace {

// One range of the new record, bytes [to, toEnd] inclusive: copied from the old record
// at `from`, set to zero, set to NaN doubles (a u16 zero after them when the range has
// two bytes more), or left unset.
struct ByteMap {
  enum Kind { kCopy, kZero, kNaN } kind;
  std::size_t to, toEnd, from;
};

struct ConversionStep {
  std::size_t newSize;
  std::vector<ByteMap> maps;  // bytes 0 to 3 (the version) are set by every step
};

constexpr ByteMap Copy(std::size_t to, std::size_t toEnd, std::size_t from) { return {ByteMap::kCopy, to, toEnd, from}; }
constexpr ByteMap Zero(std::size_t to, std::size_t toEnd) { return {ByteMap::kZero, to, toEnd, 0}; }
constexpr ByteMap NaN(std::size_t to, std::size_t toEnd) { return {ByteMap::kNaN, to, toEnd, 0}; }

// The steps from version n to n + 1, n = 1 to 5.
const ConversionStep& StepFrom(std::uint32_t version) {
  static const ConversionStep kSteps[] = {
      {5937, {Copy(4, 3931, 4), Copy(3932, 4356, 3933), Copy(4357, 4357, 3932), Zero(4358, 4360),
              Copy(4557, 5436, 4358)}},
      {5973, {Copy(4, 4128, 4), Zero(4129, 4132), Copy(4133, 4184, 4129), Zero(4185, 4188), Copy(4189, 4376, 4181),
              Zero(4377, 4390), Copy(4391, 4578, 4369), Zero(4579, 4592), Copy(4593, 5472, 4557)}},
      {6362, {Copy(4, 2335, 4),       Copy(2336, 2343, 5506), Copy(2344, 2352, 2336), Copy(2353, 2353, 5489),
              Copy(2354, 2365, 2346), Copy(2366, 2369, 2382), Copy(2370, 2433, 3220), NaN(2434, 2441),
              Copy(2442, 2489, 3284), NaN(2490, 2497),        Copy(2498, 2525, 3332), Copy(2526, 2533, 2386),
              Copy(2534, 2534, 2345), Copy(2535, 2558, 2358), Copy(2559, 3384, 2394), Copy(3385, 4415, 3360),
              NaN(4416, 4449),        Zero(4578, 4581),       Copy(4582, 4783, 4391), NaN(4784, 4817),
              Zero(4946, 4949),       Copy(4950, 5845, 4593), Copy(5846, 5861, 5490)}},
      {6424, {Copy(4, 3942, 4), Copy(4005, 5923, 3943)}},
      {calc::kRecordSize, {Copy(4, 5931, 4), Zero(5932, 5932)}},
  };
  return kSteps[version - 1];
}

// A record under conversion: each byte with its value, or unset.
using PartialRecord = std::vector<std::optional<std::uint8_t>>;

void PutNoValues(PartialRecord& r, std::size_t at, std::size_t end) {
  const double none = InvalidDouble();
  std::uint8_t bytes[8];
  std::memcpy(bytes, &none, sizeof bytes);
  for (; at + 8 <= end + 1; at += 8)
    for (std::size_t i = 0; i < 8; ++i) r[at + i] = bytes[i];
  for (; at <= end; ++at) r[at] = 0;  // the u16 after the doubles
}

PartialRecord Convert(const PartialRecord& old, std::uint32_t toVersion, const ConversionStep& step) {
  PartialRecord next(step.newSize);
  for (std::size_t i = 0; i < 4; ++i) next[i] = static_cast<std::uint8_t>(toVersion >> (8 * i));
  for (const ByteMap& m : step.maps) {
    switch (m.kind) {
      case ByteMap::kCopy:
        for (std::size_t i = m.to; i <= m.toEnd; ++i) next[i] = old[m.from + (i - m.to)];
        break;
      case ByteMap::kZero:
        for (std::size_t i = m.to; i <= m.toEnd; ++i) next[i] = 0;
        break;
      case ByteMap::kNaN:
        PutNoValues(next, m.to, m.toEnd);
        break;
    }
  }
  return next;
}

}  // namespace

std::size_t OldCalcFileSize(std::uint32_t version) {
  static constexpr std::size_t kSizes[] = {5734, 5937, 5973, 6362, 6424};
  return version >= 1 && version <= 5 ? kSizes[version - 1] : 0;
}

void ConvertCalcRecord(std::uint32_t version, std::span<const std::uint8_t> old, const TankCalculatedState& reset,
                       TankCalculatedState& record) {
  PartialRecord r(old.begin(), old.end());
  for (std::uint32_t v = version; v < calc::kRecordVersion; ++v) r = Convert(r, v + 1, StepFrom(v));
  std::uint8_t* out = record.Bytes();
  constexpr std::size_t kKeptFrom = calc::kHoldDeadline.offset;  // the tank's own bytes from here
  for (std::size_t i = 0; i < kKeptFrom; ++i) out[i] = r[i].value_or(reset.Bytes()[i]);
}

}  // namespace zem::tanks
