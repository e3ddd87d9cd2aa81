// Tells a reader that looks at the same registry values again and again (every cycle of
// a loop) whether the store may have changed since it last looked, so that a look costs
// one system call while nothing is written. It watches the store's files (the database,
// its WAL and journal) in the root current when it is made, through inotify: every write
// of any process or tool to the store shows, and so does a replaced or removed file.
// Where the watch cannot be set up (no inotify instance left, no root folder yet), every
// look answers "changed", so the reader reads as if there were no watch.
#pragma once

#include <string>

namespace zem::os {

class RegistryWatch {
 public:
  RegistryWatch();
  ~RegistryWatch();
  RegistryWatch(const RegistryWatch&) = delete;
  RegistryWatch& operator=(const RegistryWatch&) = delete;

  // True on the first call and whenever the store's files were written, made, removed
  // or renamed since the last call; false otherwise. A caller reads the values after a
  // true answer: a write that lands while it reads shows at its next call. One thread
  // at a time.
  bool Changed();

  // The watch is in place (false: every call of Changed answers true).
  bool Watching() const { return fd_ >= 0 && wd_ >= 0; }

 private:
  bool AddWatch();

  int fd_ = -1;
  int wd_ = -1;
  bool first_ = true;
  std::string folder_;
  std::string prefix_;  // the store's file name, which its WAL and journal names extend
};

}  // namespace zem::os
