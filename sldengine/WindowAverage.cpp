/*
 * Keeps a running sum and count over a ring of entries, so the mean needs no pass over them. Add
 * makes room and drops expired entries before it stores the new one.
 */
#include "sldengine/WindowAverage.h"

#include <cmath>
#include <limits>

#include "sldengine/Fit.h"

namespace zem::sld {

std::uint32_t SampleTick(double date) {
  const double tenths = date * 864000.0;
  // 2^63 as a double; anything at or beyond it (or NaN) does not fit 64 bits.
  constexpr double kLimit = 9223372036854775808.0;
  if (std::isnan(tenths) || !(tenths < kLimit) || !(tenths > -kLimit)) return 0;
  // The signed step keeps dates below zero defined: they wrap modulo 2^32, so -1.0 gives
  // 4294103296.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(static_cast<std::int64_t>(tenths)));
}

TimeWindowAverage::TimeWindowAverage(std::uint32_t capacity, std::uint32_t window)
    : ring_(capacity), mask_(capacity - 1), window_(window) {}

void TimeWindowAverage::Clear() {
  for (Entry& e : ring_) e = Entry{};
  head_ = tail_ = 0;
  sum_ = 0.0;
  count_ = 0;
  lastTick_ = 0;
}

void TimeWindowAverage::DropOldest() {
  sum_ -= ring_[head_].value;
  --count_;
  head_ = (head_ + 1) & mask_;
}

void TimeWindowAverage::Add(std::uint32_t tick, double value) {
  if (tick == lastTick_ || std::isnan(value)) return;
  // One slot stays free, because head equal to tail means empty.
  if (Size() == mask_) DropOldest();
  while (!Empty()) {
    const std::uint32_t oldest = ring_[head_].tick;
    // Checked before the subtraction below, which would wrap for an earlier tick.
    if (tick < oldest) {  // time went back
      Clear();
      break;
    }
    if (tick - oldest > window_)
      DropOldest();
    else
      break;
  }
  ring_[tail_] = Entry{tick, value};
  tail_ = (tail_ + 1) & mask_;
  lastTick_ = tick;
  ++count_;
  sum_ += value;
}

double TimeWindowAverage::Average() const {
  return count_ == 0 ? kNaN : sum_ / count_;
}

std::vector<TimeWindowAverage::Entry> TimeWindowAverage::Entries() const {
  std::vector<Entry> out;
  for (std::uint32_t i = head_; i != tail_; i = (i + 1) & mask_) out.push_back(ring_[i]);
  return out;
}

// The mask takes tail 0 back to the last slot.
TimeWindowAverage::Entry& TimeWindowAverage::Newest() { return ring_[(tail_ - 1) & mask_]; }

// The sum must follow the entry, or DropOldest would later subtract too much.
void TimeWindowAverage::AddToNewest(double value) {
  Newest().value += value;
  sum_ += value;
}

}  // namespace zem::sld
