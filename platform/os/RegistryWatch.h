// Tells a reader that looks at the same registry values again and again (every cycle of
// a loop) whether the store may have changed since it last looked, so that a look costs
// one system call while nothing is written. It watches the store's files (the database,
// its WAL and journal) in the root current when it is made, through inotify: every write
// of any process or tool to the store shows, and so does a replaced or removed file.
// Where the watch cannot be set up (no inotify instance left, no root folder yet), every
// look answers "changed", so the reader reads as if there were no watch.
//
// A writer's last file write comes just before it publishes the commit to readers (in
// shared memory, which no event shows): a reader that looked in between would read the
// old values. The store's own writers (Registry.h, in any process) stamp the file once
// the commit is published, which is one more event, however long the writer took in
// between. For other tools, every look also answers "changed" for kRegistrySettleMs
// after the last event (on the clock seam of Clock.h).
#pragma once

#include <cstdint>
#include <string>

namespace zem::os {

inline constexpr std::uint32_t kRegistrySettleMs = 100;

class RegistryWatch {
 public:
  RegistryWatch();
  ~RegistryWatch();
  RegistryWatch(const RegistryWatch&) = delete;
  RegistryWatch& operator=(const RegistryWatch&) = delete;

  // True on the first call, whenever the store's files were written, made, removed or
  // renamed since the last call, and within kRegistrySettleMs after that; false
  // otherwise. A caller reads the values after a true answer. One thread at a time.
  bool Changed();

  // The watch is in place (false: every call of Changed answers true).
  bool Watching() const { return fd_ >= 0 && wd_ >= 0; }

 private:
  bool AddWatch();

  int fd_ = -1;
  int wd_ = -1;
  bool first_ = true;
  std::uint64_t settleUntil_ = 0;  // monotonic count of the clock seam
  std::string folder_;
  std::string prefix_;  // the store's file name, which its WAL and journal names extend
};

}  // namespace zem::os
