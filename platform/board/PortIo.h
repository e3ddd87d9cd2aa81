// Byte-wide I/O ports of the console board (Super-I/O chip, board logic, firmware call).
//
// The board is simulated: SimulatedPortIo keeps the 64 KiB port space in the file
// "<root>/board/ports" (created on first use, all zero), so a write is what a later read
// of the same port gives, in this and every other process of the root. No real port is
// ever touched; a chip's inner working (index/data pairs, counters) is not modelled.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace zem::board {

inline constexpr const char* kPortSpaceFile = "board/ports";

class PortIo {
 public:
  virtual ~PortIo() = default;
  virtual std::uint8_t Read(std::uint16_t port) = 0;
  virtual void Write(std::uint16_t port, std::uint8_t value) = 0;
  // A 16-bit write: the low byte to port, the high byte to port + 1.
  virtual void Write16(std::uint16_t port, std::uint16_t value) = 0;
};

class SimulatedPortIo final : public PortIo {
 public:
  // Opens (creating) the port file of the current root. Throws std::system_error.
  SimulatedPortIo();
  ~SimulatedPortIo() override;
  SimulatedPortIo(const SimulatedPortIo&) = delete;
  SimulatedPortIo& operator=(const SimulatedPortIo&) = delete;

  std::uint8_t Read(std::uint16_t port) override;
  void Write(std::uint16_t port, std::uint8_t value) override;
  void Write16(std::uint16_t port, std::uint16_t value) override;

 private:
  std::mutex lock_;
  int fd_ = -1;
};

}  // namespace zem::board
