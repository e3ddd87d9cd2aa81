// Debug masks turned on for the life of the object, and back as they were when it goes.
// ctest runs every test with all masks on; a test that reads debug records turns on
// their masks itself, so it reads them also when its program is run by hand.
#pragma once

#include "platform/log/DebugMask.h"

namespace zem::test {

class ScopedDebugMask {
 public:
  explicit ScopedDebugMask(unsigned masks) : before_(zem::log::DebugMask()) {
    zem::log::SetDebugMask(before_ | masks);
  }
  ~ScopedDebugMask() { zem::log::SetDebugMask(before_); }
  ScopedDebugMask(const ScopedDebugMask&) = delete;
  ScopedDebugMask& operator=(const ScopedDebugMask&) = delete;

 private:
  unsigned before_;
};

}  // namespace zem::test
