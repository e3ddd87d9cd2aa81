// An in-memory channel for the reader, builder and handler tests: bytes the test gives,
// the writes made, and writes that fail (all of them, or every one after a count).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <string>
#include <vector>

#include "protocols/Channel.h"

namespace zem::protocols::test {

class MemoryChannel : public CChannel {
 public:
  MemoryChannel() : CChannel("memory") {}
  bool Read(void* buffer, std::size_t size, std::size_t* count) override {
    *count = 0;
    if (input.empty() || size == 0) return false;
    std::size_t n = 0;
    auto* out = static_cast<char*>(buffer);
    while (n < size && !input.empty()) {
      out[n++] = input.front();
      input.pop_front();
    }
    *count = n;
    return true;
  }
  bool Write(const void* bytes, std::size_t length, std::size_t* count) override {
    *count = 0;
    if (failWrites || writes.size() >= writesBeforeFailure) {
      ++failedWrites;
      return false;
    }
    writes.emplace_back(static_cast<const char*>(bytes), length);
    *count = length;
    return true;
  }
  HRESULT Open(const std::string&, std::uint16_t) override { return S_OK; }
  void Shutdown() override {}
  int Kind() const override { return kChannelTcp; }

  void Give(const std::string& bytes) { input.insert(input.end(), bytes.begin(), bytes.end()); }
  std::string Sent() const {
    std::string all;
    for (const auto& w : writes) all += w;
    return all;
  }

  std::deque<char> input;
  std::vector<std::string> writes;
  bool failWrites = false;
  // Writes after this many succeeded fail, as on a connection the peer has dropped.
  std::size_t writesBeforeFailure = std::numeric_limits<std::size_t>::max();
  int failedWrites = 0;

 protected:
  void MonitorLoop() override {}
};

}  // namespace zem::protocols::test
