// Keeps every byte on the line, both directions, with the time it was seen.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tools/pnetsim/SimFrame.h"

namespace pnetsim {

enum class Direction : char { kFromHost = 'H', kFromUnit = 'U' };

struct Record {
  std::int64_t microseconds = 0;  // since the recorder started
  Direction direction = Direction::kFromHost;
  Bytes bytes;
};

class Recorder {
 public:
  void Add(Direction d, const std::uint8_t* p, std::size_t n);
  std::vector<Record> Records() const;
  // Every byte of one direction, in order.
  Bytes All(Direction d) const;
  void Clear();
  // One line per record: "<us> H|U hex bytes".
  std::string Text() const;

 private:
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  mutable std::mutex lock_;
  std::vector<Record> records_;
};

}  // namespace pnetsim
