// The memory watch around Execute: when the process's available virtual memory is at or
// below 8 MB before or after a statement, every window of the installation is told by a
// posted "WM_PROCESSMEMORY_STATUS" message:
//   wParam = (first character of the executable's name, upper case) << 24
//          | (its third character, upper case) << 16, plus the KB measured before the
//            statement (0 in the message posted before it)
//   lParam = the bytes available now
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

  MemoryWatch();  // the real probe and the broadcast poster
  MemoryWatch(Probe probe, Poster poster, std::string exeName);

  void Before();
  void After();

  // What the process can still map: free and reclaimable memory and swap, bounded by the
  // address-space limit when one is set (addressLimit 0: read it now).
  static std::uint64_t AvailableVirtualMemory(std::uint64_t addressLimit = 0);
  // File name of the running executable (after the last '/').
  static std::string ExecutableName();
  static std::uint32_t NameBits(const std::string& exeName);

 private:
  Probe probe_;
  Poster poster_;
  std::uint32_t nameBits_ = 0;
  std::uint64_t before_ = 0;
};

}  // namespace zem::dao
