// A PortIo that records every access ("r 865", "w 866=28") and answers reads from a port
// map; the W83627 index/data pair (0x2E/0x2F) reads and writes the register named by the
// last index written.
#pragma once

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/board/PortIo.h"

namespace zem::supervisor::test {

class RecordingPortIo : public zem::board::PortIo {
 public:
  std::uint8_t Read(std::uint16_t port) override {
    std::lock_guard guard(lock_);
    Record("r", port, -1);
    if (port == 0x2F) return registers[index_];
    return ports[port];
  }
  void Write(std::uint16_t port, std::uint8_t value) override {
    if (onWrite) onWrite(port, value);
    std::lock_guard guard(lock_);
    Record("w", port, value);
    if (port == 0x2E) index_ = value;
    if (port == 0x2F) registers[index_] = value;
    ports[port] = value;
  }
  void Write16(std::uint16_t port, std::uint16_t value) override {
    Write(port, static_cast<std::uint8_t>(value));
    Write(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
  }
  std::vector<std::string> Take() {
    std::lock_guard guard(lock_);
    return std::exchange(log_, {});
  }

  std::map<std::uint16_t, std::uint8_t> ports;
  std::map<std::uint8_t, std::uint8_t> registers;
  std::function<void(std::uint16_t, std::uint8_t)> onWrite;  // called before a write, unlocked

 private:
  void Record(const char* kind, std::uint16_t port, int value) {
    char text[32];
    if (value < 0) std::snprintf(text, sizeof text, "%s %x", kind, port);
    else std::snprintf(text, sizeof text, "%s %x=%x", kind, port, value);
    log_.push_back(text);
  }
  std::mutex lock_;
  std::uint8_t index_ = 0;
  std::vector<std::string> log_;
};

}  // namespace zem::supervisor::test
