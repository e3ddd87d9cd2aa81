/*
 * Measures how much memory the process can still obtain and broadcasts a message when that is at
 * or below the threshold. Before stores its reading in before_ and After reports that figure with
 * its own reading, so the two must run in this order around one statement. Both read through
 * Sample, which may hand back the last value instead of probing again. Probe, poster and clock are
 * injected functions; the default constructor supplies the real ones.
 */
#include "dataaccess/MemoryWatch.h"

#include <sys/resource.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <cstdio>
#include <cwctype>

#include "platform/os/Utf8.h"
#include "platform/os/Tick.h"
#include "platform/os/WindowMessages.h"

namespace zem::dao {
namespace {

std::uint64_t AddressSpaceUsed() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long pages = 0;
  if (std::fscanf(f, "%llu", &pages) != 1) pages = 0;
  std::fclose(f);
  return pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// MemAvailable plus SwapFree from /proc/meminfo, in bytes; 0 when unreadable.
std::uint64_t MemAvailableEstimate() {
  std::FILE* f = std::fopen("/proc/meminfo", "r");
  if (!f) return 0;
  char line[256];
  unsigned long long memAvail = 0, swapFree = 0, v = 0;
  bool found = false;
  while (std::fgets(line, sizeof line, f)) {
    if (std::sscanf(line, "MemAvailable: %llu kB", &v) == 1) {
      memAvail = v;
      found = true;
    } else if (std::sscanf(line, "SwapFree: %llu kB", &v) == 1) {
      swapFree = v;
    }
  }
  std::fclose(f);
  // Without a MemAvailable line the swap figure is dropped too; the caller then keeps its sysinfo
  // value, because 0 is never larger.
  return found ? (memAvail + swapFree) * 1024 : 0;
}

std::uint64_t AddressSpaceLimit() {
  struct rlimit rl {};
  if (getrlimit(RLIMIT_AS, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY) return rl.rlim_cur;
  return UINT64_MAX;
}

}  // namespace

std::uint64_t MemoryWatch::AvailableVirtualMemory(std::uint64_t addressLimit) {
  if (addressLimit == 0) addressLimit = AddressSpaceLimit();
  // Starts at the maximum so that a failed sysinfo call reads as plenty, not as an alarm.
  std::uint64_t avail = UINT64_MAX;
  struct sysinfo si {};
  if (sysinfo(&si) == 0) {
    avail = (static_cast<std::uint64_t>(si.freeram) + si.bufferram + si.freeswap) * si.mem_unit;
    // Free memory alone ignores the reclaimable page cache; when it looks low, take the
    // kernel's own estimate (read only then: it costs a file read).
    if (avail <= 4 * kMemoryThreshold) {
      if (const std::uint64_t estimate = MemAvailableEstimate(); estimate > avail) avail = estimate;
    }
  }
  if (addressLimit != UINT64_MAX) {
    const std::uint64_t used = AddressSpaceUsed();
    // Clamped at 0 so that usage above the limit can't wrap to a huge value. With a 100 MB limit
    // and 95 MB mapped, 5 MB is left, which is under the threshold however much RAM is free.
    const std::uint64_t left = addressLimit > used ? addressLimit - used : 0;
    if (left < avail) avail = left;
  }
  return avail;
}

std::string MemoryWatch::ExecutableName() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<std::size_t>(n));
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::uint32_t MemoryWatch::NameBits(const std::string& exeName) {
  const std::u16string units = zem::os::Utf8ToUtf16(exeName);
  auto upper = [&](std::size_t i) -> std::uint32_t {
    if (i >= units.size()) return 0;
    return static_cast<std::uint32_t>(std::towupper(static_cast<wint_t>(units[i]))) & 0xFF;
  };
  // The low 16 bits stay clear for the KB that After adds. The name "demo" gives 'D' and 'M', so
  // 0x444D0000; a name without a third character leaves that byte 0.
  return (upper(0) << 24) | (upper(2) << 16);
}

// The limit is captured once, at construction. With none set it is UINT64_MAX rather than 0, so
// later probes don't query it again.
MemoryWatch::MemoryWatch()
    : MemoryWatch([limit = AddressSpaceLimit()] { return AvailableVirtualMemory(limit); },
                  [](std::uint32_t w, std::int64_t l) {
                    // Looked up when first needed: the registration is a store access.
                    static const UINT msg = RegisterWindowMessage("WM_PROCESSMEMORY_STATUS");
                    if (msg != 0) PostMessage(HWND_BROADCAST, msg, w, static_cast<LPARAM>(l));
                  },
                  [] {
                    static const std::string name = ExecutableName();
                    return name;
                  }(),
                  kDefaultIntervalMs) {}

MemoryWatch::MemoryWatch(Probe probe, Poster poster, std::string exeName, std::uint32_t intervalMs, Clock clock)
    : probe_(std::move(probe)),
      poster_(std::move(poster)),
      clock_(clock ? std::move(clock) : Clock([] { return zem::os::GetTickCount(); })),
      nameBits_(NameBits(exeName)),
      intervalMs_(intervalMs) {}

std::uint64_t MemoryWatch::Sample() {
  if (intervalMs_ == 0) return probe_();
  const std::uint32_t now = clock_();
  // At 1000 ms, a reading taken at tick 5000 serves until 5999 and is replaced at 6000. sampled_
  // forces the first probe, whatever the clock shows.
  if (!sampled_ || now - sampledAt_ >= intervalMs_) {  // unsigned: right across the tick's wrap
    last_ = probe_();
    sampledAt_ = now;
    sampled_ = true;
  }
  return last_;
}

void MemoryWatch::Before() {
  before_ = Sample();
  if (before_ <= kMemoryThreshold) poster_(nameBits_, static_cast<std::int64_t>(before_));
}

void MemoryWatch::After() {
  const std::uint64_t now = Sample();
  if (now <= kMemoryThreshold) {
    // A reading of 6 MB before the statement adds 6144 (0x1800) to the name bits.
    poster_(nameBits_ + static_cast<std::uint32_t>(before_ / 1024), static_cast<std::int64_t>(now));
  }
}

}  // namespace zem::dao
