// Fixture of the line leak detection tests: a temporary root (its own registry and LOG
// queue), a manual clock installed for the test, and the LOG collector.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/os/Clock.h"
#include "platform/os/Registry.h"
#include "platform/time/ZemTime.h"
#include "tests/support/LogCollector.h"
#include "tests/support/TempRoot.h"

namespace zem::lld::test {

// 2024-01-05 12:00:00 UTC as a FILETIME.
inline constexpr std::uint64_t kFileTime20240105Noon = 133489296000000000ULL;

class LldTest : public ::testing::Test {
 protected:
  LldTest() : clock_(kFileTime20240105Noon), scoped_(clock_) { zem::os::CloseRegistryStore(); }
  ~LldTest() override { zem::os::CloseRegistryStore(); }

  void AdvanceS(std::int64_t s) { clock_.Advance(s * kZemTimeUnitsPerSecond); }

  zem::test::TempRoot root_;
  zem::os::ManualClock clock_;
  zem::os::ScopedClockSource scoped_;
  zem::test::LogCollector log_;
};

}  // namespace zem::lld::test
