/*
 * Collects timed byte chunks from both directions under one mutex and hands out copies, so a
 * reader can inspect the traffic while the simulator's thread goes on adding to it.
 */
#include "tools/pnetsim/Recorder.h"

#include <cstdio>

namespace pnetsim {

void Recorder::Add(Direction d, const std::uint8_t* p, std::size_t n) {
  // An empty chunk leaves no record, so Text never prints a line without bytes.
  if (n == 0) return;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start_).count();
  std::lock_guard<std::mutex> guard(lock_);
  records_.push_back(Record{us, d, Bytes(p, p + n)});
}

std::vector<Record> Recorder::Records() const {
  std::lock_guard<std::mutex> guard(lock_);
  return records_;
}

Bytes Recorder::All(Direction d) const {
  Bytes out;
  std::lock_guard<std::mutex> guard(lock_);
  for (const Record& r : records_)
    if (r.direction == d) out.insert(out.end(), r.bytes.begin(), r.bytes.end());
  return out;
}

void Recorder::Clear() {
  std::lock_guard<std::mutex> guard(lock_);
  records_.clear();
}

std::string Recorder::Text() const {
  std::string out;
  char hex[4];
  // Records() copies under the lock and releases it, so the slow formatting here does not hold up
  // Add.
  for (const Record& r : Records()) {
    out += std::to_string(r.microseconds) + " " + static_cast<char>(r.direction);
    for (std::uint8_t b : r.bytes) {
      std::snprintf(hex, sizeof hex, " %02X", b);
      out += hex;
    }
    out += '\n';
  }
  return out;
}

}  // namespace pnetsim
