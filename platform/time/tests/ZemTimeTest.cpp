/*
 * Checks CZemTime arithmetic and the continuous clock against time files written into a TempRoot,
 * with a ManualClock where the clock's exact values matter. The clock's state is shared by the
 * whole process, and installing another source makes the next read start afresh; so a test that
 * depends on a file's base writes the file first, installs its clock and then reads. Expected
 * values are the wall clock less the start time, plus system time and correction.
 */
#include "platform/time/ZemTime.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/time/TimeFile.h"
#include "tests/support/TempRoot.h"

namespace {

using zem::time::BaseOrigin;
using zem::time::ManualClock;
using zem::time::ScopedClockSource;
using zem::time::TimeFileRecord;

constexpr std::int64_t kSec = kZemTimeUnitsPerSecond;
constexpr std::int64_t kHour = 3600 * kSec;
// 2024-03-01 12:00:00 UTC.
constexpr std::uint64_t kWall = 133537968000000000ULL;

void WriteRecord(const zem::test::TempRoot& root, const char* name, const TimeFileRecord& r) {
  auto bytes = zem::time::SerializeTimeFile(r);
  root.WriteFile(std::string("Disk/ZEM/Init/") + name,
                 std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The correction is passed signed and stored as its 64-bit pattern, so -3 s takes effect through
// wrapping addition.
TimeFileRecord Record(std::uint64_t systemTime, std::uint64_t start, std::int64_t correction) {
  TimeFileRecord r;
  r.systemTime = systemTime;
  r.timeToStartSystem = start;
  r.timeCorrection = static_cast<std::uint64_t>(correction);
  // Has to come after the values are set, since a record whose check does not match is refused.
  r.RenewChecks();
  return r;
}

TEST(CZemTime, OperationsAndDurations) {
  CZemTime none;
  EXPECT_EQ(none.Value(), 0u);
  CZemTime a(100 * kSec);
  CZemTime b = a;
  b += 5 * kSec;
  EXPECT_TRUE(a < b && a <= b && b > a && b >= a && a != b);
  EXPECT_EQ(a + 5 * kSec, b);
  EXPECT_EQ(b - 5 * kSec, a);
  b -= 5 * kSec;
  EXPECT_EQ(a, b);
  b = 42ULL;
  EXPECT_EQ(static_cast<std::uint64_t>(b), 42u);

  // 100 years of 365 days are 3,153,600,000 s: above INT32_MAX but below UINT32_MAX, so only the
  // signed result saturates. 200 years exceed both.
  struct Case {
    std::int64_t deltaUnits;  // a - b
    std::int32_t sec;
    std::uint32_t abs;
  } cases[] = {
      {0, 0, 0},
      {kSec - 1, 0, 0},          // whole seconds only
      {-(kSec - 1), 0, 0},       // truncated towards zero
      {90 * kSec, 90, 90},
      {-90 * kSec, -90, 90},     // a earlier: negative
      {100LL * 365 * 86400 * kSec, INT32_MAX, 3153600000u},  // 32-bit seconds saturate
      {200LL * 365 * 86400 * kSec, INT32_MAX, UINT32_MAX},    // saturates, keeps the sign
      {-200LL * 365 * 86400 * kSec, INT32_MIN, UINT32_MAX},
  };
  // kWall lies about 423 years after 1601, so 200 years before it is still above zero and the
  // comparison in DurationAbsSec sees the true order.
  CZemTime base(kWall);
  for (const Case& c : cases) {
    CZemTime later = base + c.deltaUnits;
    EXPECT_EQ(DurationSec(later, base), c.sec) << c.deltaUnits;
    EXPECT_EQ(DurationAbsSec(later, base), c.abs) << c.deltaUnits;
  }
}

TEST(ContinuousTime, FallsBackToWallClockSince1999) {
  zem::test::TempRoot root;
  ManualClock clock(kWall, 2 * kHour);
  ScopedClockSource scope(clock);
  EXPECT_EQ(GetZemInitialTime(), 1);  // no time file: S_FALSE, still usable
  ZEMTIME_CZEMTIME now = GetClassZEMTime();
  EXPECT_EQ(now.system.Value(), kWall - zem::time::kFileTime1999);
  EXPECT_EQ(now.user.Value(), kWall + 2 * kHour);  // local wall clock
  EXPECT_EQ(GetClassContinueTime(), now.system);
}

TEST(ContinuousTime, FollowsTheSupervisorsBase) {
  zem::test::TempRoot root;
  // Ten hours since the start plus 7 h system time minus 3 s of correction gives 16:59:57.
  const std::uint64_t start = kWall - 10 * kHour;
  WriteRecord(root, "zemtime.tim", Record(7 * kHour, start, -3 * kSec));
  ManualClock clock(kWall);
  ScopedClockSource scope(clock);
  EXPECT_EQ(GetZemInitialTime(), 0);
  EXPECT_EQ(GetClassContinueTime().Value(),
            static_cast<std::uint64_t>(10 * kHour + 7 * kHour - 3 * kSec));
}

TEST(ContinuousTime, SecondFileServesWhenFirstIsBroken) {
  struct Case {
    const char* name;
    std::string first;
    bool secondValid;
    std::int32_t initial;
    bool fromFile;
  };
  // Has 5 h where the second copy has 9 h: a wrongly accepted first file would give 6 h instead of
  // the expected 10 h.
  TimeFileRecord good = Record(5 * kHour, kWall - kHour, 0);
  TimeFileRecord badCheck = good;
  badCheck.systemTimeChk ^= 1;
  auto bytes = [](const TimeFileRecord& r) {
    auto b = zem::time::SerializeTimeFile(r);
    return std::string(reinterpret_cast<const char*>(b.data()), b.size());
  };
  // With no usable copy the result is negative, yet the clock still counts from 1999. The
  // initialisation request outranks the valid copy beside it.
  const Case cases[] = {
      {"wrong size, valid copy", std::string(30, 'x'), true, 0, true},
      {"wrong check, valid copy", bytes(badCheck), true, 0, true},
      {"wrong check, no copy", bytes(badCheck), false, static_cast<std::int32_t>(0x80040101u), false},
      {"init request", std::string(16, '0'), true, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zem::test::TempRoot root;
    root.WriteFile("Disk/ZEM/Init/zemtime.tim", c.first);
    TimeFileRecord copy = Record(9 * kHour, kWall - kHour, 0);
    if (c.secondValid) WriteRecord(root, "zemtime.tim2", copy);
    ManualClock clock(kWall);
    // Each round's new source drops the base and high-water mark of the round before.
    ScopedClockSource scope(clock);
    EXPECT_EQ(GetZemInitialTime(), c.initial);
    std::uint64_t expected = c.fromFile ? static_cast<std::uint64_t>(10 * kHour) : kWall - zem::time::kFileTime1999;
    EXPECT_EQ(GetClassContinueTime().Value(), expected);
  }
}

TEST(ContinuousTime, OldSixteenByteFormIsRead) {
  zem::test::TempRoot root;
  // Two little-endian 64-bit numbers, system time and then start time, without checks or
  // correction. The wall clock is 1 h past the start, so 1 h + 2 h = 3 h.
  std::string old(16, '\0');
  std::uint64_t sys = 2 * kHour, start = kWall - kHour;
  for (int i = 0; i < 8; ++i) {
    old[static_cast<std::size_t>(i)] = static_cast<char>(sys >> (8 * i));
    old[static_cast<std::size_t>(8 + i)] = static_cast<char>(start >> (8 * i));
  }
  root.WriteFile("Disk/ZEM/Init/zemtime.tim", old);
  ManualClock clock(kWall);
  ScopedClockSource scope(clock);
  EXPECT_EQ(GetZemInitialTime(), 0);
  EXPECT_EQ(GetClassContinueTime().Value(), static_cast<std::uint64_t>(3 * kHour));
}

TEST(ContinuousTime, NeverRunsBackWhenTheWallClockIsSetBack) {
  zem::test::TempRoot root;
  ManualClock clock(kWall);
  ScopedClockSource scope(clock);
  ZEMTIME_CZEMTIME t0 = GetClassZEMTime();
  clock.Advance(10 * kSec);
  ZEMTIME_CZEMTIME t1 = GetClassZEMTime();
  EXPECT_EQ(DurationSec(t1.system, t0.system), 10);

  clock.SetUtc(kWall - 5 * kHour);  // somebody sets the clock five hours back
  ZEMTIME_CZEMTIME t2 = GetClassZEMTime();
  EXPECT_GE(t2.system, t1.system);
  EXPECT_EQ(DurationSec(t2.user, t1.user), -5 * 3600 - 10);  // the user part follows the clock
  // Passes the one-second recheck interval, so the files are looked at again; there are still
  // none, and the base stays.
  clock.Advance(3 * kSec);
  ZEMTIME_CZEMTIME t3 = GetClassZEMTime();
  EXPECT_EQ(DurationSec(t3.system, t1.system), 3);  // and durations stay true

  clock.SetUtc(kWall + 24 * kHour);  // and forwards: no jump either
  clock.Advance(kSec);
  EXPECT_EQ(DurationSec(GetClassContinueTime(), t1.system), 4);
}

TEST(ContinuousTime, NewBaseFromTheSupervisorOnlyMovesForwards) {
  zem::test::TempRoot root;
  WriteRecord(root, "zemtime.tim", Record(0, zem::time::kFileTime1999, 0));
  ManualClock clock(kWall);
  ScopedClockSource scope(clock);
  CZemTime t0 = GetClassContinueTime();
  EXPECT_EQ(t0.Value(), kWall - zem::time::kFileTime1999);

  // A base that puts the time an hour earlier: ignored, the clock keeps counting.
  WriteRecord(root, "zemtime.tim", Record(0, zem::time::kFileTime1999, -kHour));
  // Two seconds, because a changed file goes unnoticed until one second of monotonic time has
  // passed since the last check.
  clock.Advance(2 * kSec);
  CZemTime t1 = GetClassContinueTime();
  EXPECT_EQ(DurationSec(t1, t0), 2);

  // A base that corrects it 30 s forwards: taken on the next check.
  WriteRecord(root, "zemtime.tim", Record(0, zem::time::kFileTime1999, 30 * kSec));
  clock.Advance(2 * kSec);
  CZemTime t2 = GetClassContinueTime();
  // The correction counts from the original base, not the refused one: 4 s elapsed plus 30 s.
  EXPECT_EQ(DurationSec(t2, t0), 34);
}

TEST(ContinuousTime, HostFindsTheInitialTimeByName) {
  zem::test::TempRoot root;
  // RTLD_NOW resolves the library's symbols at load, so a missing dependency shows here and not at
  // the first call.
  void* lib = dlopen((zem::test::LibDir() / "libzem_time.so").c_str(), RTLD_NOW);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto fn = reinterpret_cast<std::int32_t (*)()>(dlsym(lib, "GetZemInitialTime"));
  ASSERT_NE(fn, nullptr);
  EXPECT_GE(fn(), 0);
  dlclose(lib);
}

TEST(ContinuousTime, RealClocksAdvance) {
  zem::test::TempRoot root;
  zem::time::SetClockSource(nullptr);
  CZemTime a = GetClassContinueTime();
  CZemTime b = GetClassContinueTime();
  EXPECT_GE(b, a);
  // The fallback is the UTC time since 1999: more than 25 years by now.
  EXPECT_GT(DurationSec(a, CZemTime(0)), 25 * 365 * 86400);
}

}  // namespace
