// The memory watch around Execute: when the process's available virtual memory is at or
// below 8 MB before or after a statement, every window of the installation is told by a
// posted "WM_PROCESSMEMORY_STATUS" message:
//   wParam = (first character of the executable's name, upper case) << 24
//          | (its third character, upper case) << 16, plus the KB measured before the
//            statement (0 in the message posted before it)
//   lParam = the bytes available now
//
// Reading the memory status costs system calls, so a reading is used again for the
// statements that follow within the sampling interval (the thresholds and the messages
// are those of a fresh reading: each statement posts while the last reading is low).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zem::dao {

inline constexpr std::uint64_t kMemoryThreshold = 8388608;  // 8 MB

class MemoryWatch {
 public:
  // Reads the available virtual memory in bytes.
  using Probe = std::function<std::uint64_t()>;
  // Posts the broadcast (message number obtained by the poster).
  using Poster = std::function<void(std::uint32_t wParam, std::int64_t lParam)>;
  // The millisecond tick count (wrapping) that the interval is measured with.
  using Clock = std::function<std::uint32_t()>;

  static constexpr std::uint32_t kDefaultIntervalMs = 1000;

  // The real probe, the broadcast poster, the tick count, and kDefaultIntervalMs.
  MemoryWatch();
  // intervalMs 0 reads the memory status before and after every statement.
  MemoryWatch(Probe probe, Poster poster, std::string exeName, std::uint32_t intervalMs = 0, Clock clock = {});

  void Before();
  void After();

  // The sampling interval: at most one reading per interval.
  void SetIntervalMs(std::uint32_t ms) { intervalMs_ = ms; }
  std::uint32_t IntervalMs() const { return intervalMs_; }

  // What the process can still map: free and reclaimable memory and swap, bounded by the
  // address-space limit when one is set (addressLimit 0: read it now).
  static std::uint64_t AvailableVirtualMemory(std::uint64_t addressLimit = 0);
  // File name of the running executable (after the last '/').
  static std::string ExecutableName();
  static std::uint32_t NameBits(const std::string& exeName);

 private:
  std::uint64_t Sample();

  Probe probe_;
  Poster poster_;
  Clock clock_;
  std::uint32_t nameBits_ = 0;
  std::uint32_t intervalMs_ = 0;
  bool sampled_ = false;
  std::uint32_t sampledAt_ = 0;
  std::uint64_t last_ = 0;
  std::uint64_t before_ = 0;
};

}  // namespace zem::dao
