// Sliding-window mean over a ring of (tick, value) entries, and the sample tick.
#pragma once

#include <cstdint>
#include <vector>

namespace zem::sld {

// Tenths of a second of a DATE value, cut to 32 bits. The product goes through 64 bits
// first: today's dates are far beyond 2^32 tenths, and a double converted straight to a
// 32-bit unsigned would be undefined. NaN and values outside 64 bits give 0.
std::uint32_t SampleTick(double date);

class TimeWindowAverage {
 public:
  struct Entry {
    std::uint32_t tick = 0;
    double value = 0.0;
  };

  // capacity is a power of two; at most capacity - 1 entries are held.
  TimeWindowAverage(std::uint32_t capacity, std::uint32_t window);

  void Add(std::uint32_t tick, double value);
  void Clear();
  double Average() const;
  double Sum() const { return sum_; }
  std::int32_t Count() const { return count_; }
  std::uint32_t LastTick() const { return lastTick_; }
  std::uint32_t Window() const { return window_; }
  bool Empty() const { return head_ == tail_; }
  // Held entries, oldest first.
  std::vector<Entry> Entries() const;
  // The newest entry; only when not Empty().
  Entry& Newest();
  void AddToNewest(double value);

 private:
  void DropOldest();
  std::uint32_t Size() const { return (tail_ - head_) & mask_; }

  std::vector<Entry> ring_;
  std::uint32_t mask_;
  std::uint32_t head_ = 0, tail_ = 0;
  double sum_ = 0.0;
  std::int32_t count_ = 0;
  std::uint32_t lastTick_ = 0;
  std::uint32_t window_;
};

}  // namespace zem::sld
