// The continuous time over real time files in a temporary root, a manual clock and the
// recording clock setter: never the real clock.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <string>
#include <vector>

#include "platform/os/Clock.h"
#include "platform/os/ClockSetting.h"
#include "platform/os/Paths.h"
#include "platform/time/OleDate.h"
#include "platform/time/TimeFile.h"
#include "supervisor/ContinuousTime.h"
#include "supervisor/tests/BoundLog.h"
#include "supervisor/tests/RecordingShowMessage.h"
#include "tests/support/TempRoot.h"
#include "platform/os/Tick.h"
#include "supervisor/SupervisorThread.h"

namespace zem::supervisor {
namespace {

using zem::time::TimeFileRecord;
// Loads time files with CTimeZemInit, moves a manual clock's tick and wall time, and checks that
// the continuous time follows the tick alone. That time is a base from GetContinueTime plus the
// present 32-bit tick, so setting the clock, drift and a tick wrap must each leave it unbroken.
// The fixture shares one clock between the time code and the recording setter, along with the
// shown messages and the log. Load has to succeed before the time can be read or set, and the
// tests compare whole file images to see what was stored.
constexpr std::int64_t kSecond = zem::os::kClockUnitsPerSecond;
// The span after which the 32-bit millisecond tick starts again from zero, about 49.7 days, in
// clock units.
constexpr std::uint64_t kWrapUnits = (std::uint64_t{1} << 32) * zem::os::kClockUnitsPerMs;

std::string Bytes(const TimeFileRecord& record) {
  const auto bytes = zem::time::SerializeTimeFile(record);
  return std::string(bytes.begin(), bytes.end());
}

// The signed correction is stored as its unsigned two's complement form, so adding it in 64-bit
// arithmetic subtracts when it is negative. RenewChecks comes last because the checks are derived
// from the fields.
TimeFileRecord Record(std::uint64_t system, std::uint64_t start, std::int64_t correction) {
  TimeFileRecord r;
  r.systemTime = system;
  r.timeToStartSystem = start;
  r.timeCorrection = static_cast<std::uint64_t>(correction);
  r.RenewChecks();
  return r;
}

class ContinuousTimeTest : public ::testing::Test {
 protected:
  void SetUp() override { root_.MakeDir("Disk/ZEM/Init"); }
  // 1 names the first file; any other number names the second copy.
  std::filesystem::path File(int n) const {
    return root_.path() / (n == 1 ? "Disk/ZEM/Init/zemtime.tim" : "Disk/ZEM/Init/zemtime.tim2");
  }
  void Write(int n, const std::string& bytes) const {
    root_.WriteFile(n == 1 ? "Disk/ZEM/Init/zemtime.tim" : "Disk/ZEM/Init/zemtime.tim2", bytes);
  }
  std::string Read(int n) const { return zem::test::ReadFile(File(n)); }
  // The initial time by its formula, at the clock's present tick and wall time.
  std::uint64_t Expected(const TimeFileRecord& r) {
    // The tick is cut to whole milliseconds because clients add back a whole-millisecond tick.
    // Unsigned wrap-round is intended, so a correction of -3 s simply lowers the sum. The result
    // holds for the instant of the call, so the clock must not move between the load and this.
    return clock_.UtcFileTime() - clock_.Monotonic() / zem::os::kClockUnitsPerMs * zem::os::kClockUnitsPerMs +
           r.timeCorrection + r.systemTime - r.timeToStartSystem;
  }
  std::uint64_t Initial(CTimeZemInit& time) {
    std::uint64_t value = 0;
    EXPECT_EQ(time.GetInitZemTime(&value), kTimeDone);
    return value;
  }
  // The continuous time now, as a client forms it.
  std::uint64_t ContinuousNow(CTimeZemInit& time) {
    std::uint64_t base = 0;
    // The base is asked for anew at each reading, since it grows by 2^32 ms when the tick wraps. A
    // base kept from before the wrap would give a time about 49.7 days too early.
    EXPECT_EQ(time.GetContinueTime(&base), kTimeDone);
    return base + static_cast<std::uint64_t>(zem::os::GetTickCount()) * zem::os::kClockUnitsPerMs;
  }

  zem::test::TempRoot root_;
  zem::os::ManualClock clock_;  // 2019, tick 100000
  // Members are destroyed in reverse order, so the scoped source and setter go before the clock
  // and the setter they refer to. Keep the declarations in this order.
  zem::os::ScopedClockSource installed_{clock_};
  // The setter is given the manual clock, so an accepted setting really moves the wall time that
  // the tests read.
  zem::os::RecordingClockSetter setter_{&clock_};
  zem::os::ScopedClockSetter installedSetter_{setter_};
  test::RecordingShowMessage show_;
  test::LogCapture log_;
};

TEST_F(ContinuousTimeTest, LoadTablesCheckTheFilesAndTheInitialTime) {
  const TimeFileRecord good = Record(5 * kSecond, zem::os::kFileTime1999 + 1000 * kSecond, -3 * kSecond);
  TimeFileRecord oneBadCheck = good;
  // Only the lowest bit of one check changes and the data stay intact, hence the logged pair
  // ending in A0 and A1.
  oneBadCheck.systemTimeChk ^= 1;
  const TimeFileRecord fresh = Record(0, zem::os::kFileTime1999, 0);
  // The old form is the first 16 bytes of the image: the system time and the start time, without a
  // correction. The converted record therefore keeps 5 s and the start time but has correction 0,
  // not -3 s.
  std::string oldForm = Bytes(good).substr(0, 16);
  struct Case {
    const char* name;
    // No value means that the file does not exist, while an empty string means a file of length 0;
    // the two give different statuses.
    std::optional<std::string> first, second;
    std::int32_t status;
    std::optional<TimeFileRecord> stored;  // both files afterwards, and the initial time from it
    // Set for size errors only, where it is the length of the file that settled the failure: 30
    // when there is no second file, but 63 when the second one is there and also too short.
    std::optional<std::int32_t> shownNumber = std::nullopt;
    const char* logged = nullptr;
  } cases[] = {
      {"initialisation request", std::string(16, '0'), std::nullopt, kTimeDone, fresh, std::nullopt,
       "1st Time File has been initialized. 2nd Time File has been created."},
      {"old form", oldForm, std::nullopt, kTimeDone, Record(5 * kSecond, zem::os::kFileTime1999 + 1000 * kSecond, 0),
       std::nullopt, "1st Time File has been converted. 2nd Time File has been created."},
      {"good record", Bytes(good), Bytes(good), kTimeDone, good},
      {"bad check, restored from the second", Bytes(oneBadCheck), Bytes(good), kTimeDone, good, std::nullopt,
       "     ullSystemTimeChk got 5A454D544BB7B5A0, expected 5A454D544BB7B5A1"},
      {"both checks bad", Bytes(oneBadCheck), Bytes(oneBadCheck), kTimeBothFilesCorrupt, std::nullopt, std::nullopt,
       "2nd Time File corrupted (Wrong checksum)."},
      {"all zero, no second", std::string(64, '\0'), std::nullopt, kTimeFileOpenError, std::nullopt, std::nullopt,
       "Open 2nd Time File error."},
      {"truncated, restored from the second", Bytes(good).substr(0, 30), Bytes(good), kTimeDone, good, std::nullopt,
       "1st Time File has been restored with correct size."},
      {"oversized, restored from the second", Bytes(good) + std::string(36, 'x'), Bytes(good), kTimeDone, good},
      {"truncated, no second", Bytes(good).substr(0, 30), std::nullopt, kTimeFileSizeError, std::nullopt, 30},
      {"truncated, second short", Bytes(good).substr(0, 30), Bytes(good).substr(0, 63), kTimeFileSizeError,
       std::nullopt, 63},
      {"empty", std::string(), std::nullopt, kTimeFileSizeError, std::nullopt, 0},
      {"no first file", std::nullopt, Bytes(good), kTimeFileOpenError, std::nullopt, std::nullopt,
       "Open 1st Time File error."},
      {"start before 1999", Bytes(Record(0, zem::os::kFileTime1999 - 1, 0)), std::nullopt, kTimeBefore1999,
       std::nullopt, std::nullopt, "Time file data error (date is older than 1/1/1999)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A successful load leaves both files behind, and they would otherwise feed the next case.
    std::filesystem::remove(File(1));
    std::filesystem::remove(File(2));
    if (c.first) Write(1, *c.first);
    if (c.second) Write(2, *c.second);
    show_.shown.clear();
    log_.Take();
    CTimeZemInit time(&show_);
    EXPECT_EQ(time.Load(), c.status);
    const auto records = log_.Take();
    if (c.logged) {
      EXPECT_TRUE(Logged(records, c.logged)) << c.logged;
    }
    if (c.stored) {
      EXPECT_EQ(Read(1), Bytes(*c.stored));
      EXPECT_EQ(Read(2), Bytes(*c.stored));
      // The manual clock has stood still since the load, so the formula worked out now uses the
      // same tick and wall time.
      EXPECT_EQ(Initial(time), Expected(*c.stored));
      EXPECT_TRUE(show_.shown.empty());
    } else {
      // An ASSERT, because the next lines index the first message. A miss ends the whole table,
      // not just this case.
      ASSERT_EQ(show_.shown.size(), 1u);
      EXPECT_EQ(show_.shown[0].code, c.status);
      EXPECT_EQ(show_.shown[0].number1, c.shownNumber);
      EXPECT_FALSE(time.Initialised());
      if (c.first) {
        EXPECT_EQ(Read(1), *c.first) << "a failed load leaves the file";
      }
    }
  }
}

TEST_F(ContinuousTimeTest, AFreshFileCountsUtcSince1999) {
  // These are sixteen '0' characters, not zero bytes. That text asks for a new record, whereas the
  // zero-filled file in the table above counts as damaged.
  Write(1, std::string(16, '0'));
  CTimeZemInit time(&show_);
  ASSERT_EQ(time.Load(), kTimeDone);
  // The fresh record has system time 0, correction 0 and start 1999, so the base is wall - tick -
  // 1999, and adding the tick leaves wall - 1999.
  EXPECT_EQ(ContinuousNow(time), clock_.UtcFileTime() - zem::os::kFileTime1999);
}

TEST_F(ContinuousTimeTest, AWallClockBefore1999IsRefused) {
  Write(1, std::string(16, '0'));
  // The file is a valid request, so the refusal comes from the wall clock alone. One second before
  // 1999 the unsigned difference would wrap round to a huge time.
  clock_.SetUtc(zem::os::kFileTime1999 - kSecond);
  CTimeZemInit time(&show_);
  EXPECT_EQ(time.Load(), kTimeBefore1999);
}

// A clock whose tick moves on at every reading: the tick and the wall clock never pair.
class RunningTickClock final : public zem::os::ManualClock {
 public:
  // The step comes before the reading, so two readings in a row are never equal. Load must give up
  // after some attempts, or the test would hang.
  std::uint64_t Monotonic() override {
    AdvanceMs(1);
    return ManualClock::Monotonic();
  }
};

TEST_F(ContinuousTimeTest, ATickThatNeverHoldsStillFailsTheLoad) {
  Write(1, std::string(16, '0'));
  RunningTickClock running;
  zem::os::ScopedClockSource use(running);
  CTimeZemInit time(&show_);
  EXPECT_EQ(time.Load(), kTimeReadInconsistent);
  zem::os::SetClockSource(&clock_);
}

TEST_F(ContinuousTimeTest, SettingTheClockAnHourForwardAndBackKeepsTheTimeUnbroken) {
  Write(1, std::string(16, '0'));
  CTimeZemInit time(&show_);
  ASSERT_EQ(time.Load(), kTimeDone);
  // The reference for the whole test: every later reading must equal this plus the 500 ms the tick
  // advances, whatever the wall clock is set to.
  const std::uint64_t before = ContinuousNow(time);
  zem::time::CalendarTime now;
  ASSERT_TRUE(zem::time::FileTimeToCalendar(clock_.UtcFileTime() + 3600 * kSecond, &now));
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour, now.minute,
                now.second);
  const std::uint64_t wall = clock_.UtcFileTime();
  EXPECT_EQ(time.SetTime(text), kTimeDone);
  // The text holds whole seconds only, so setting it drops the fraction: a wall time of 10.7 s
  // becomes 3610.0 s, not 3610.7 s. The continuous time must absorb that lost part as well as the
  // hour.
  EXPECT_EQ(clock_.UtcFileTime(), wall / kSecond * kSecond + 3600 * kSecond);
  EXPECT_TRUE(Logged(log_.Take(), std::string("set time ") + text, LOG_PRI_NOTICE));
  clock_.AdvanceMs(500);
  EXPECT_EQ(ContinuousNow(time), before + 500 * zem::os::kClockUnitsPerMs);
  // A reload (the next boot) computes the same continuous time from the files.
  {
    // A second object has only the files and the changed wall clock to work from, so this passes
    // only if SetTime has already stored what offsets the hour.
    CTimeZemInit reloaded(&show_);
    ASSERT_EQ(reloaded.Load(), kTimeDone);
    EXPECT_EQ(ContinuousNow(reloaded), before + 500 * zem::os::kClockUnitsPerMs);
  }
  // Two hours back from a clock that is one hour ahead, so the net setting is one hour behind the
  // start.
  ASSERT_TRUE(zem::time::FileTimeToCalendar(clock_.UtcFileTime() - 7200 * kSecond, &now));
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", now.year, now.month, now.day, now.hour, now.minute,
                now.second);
  EXPECT_EQ(time.SetTime(text), kTimeDone);
  CTimeZemInit reloaded(&show_);
  ASSERT_EQ(reloaded.Load(), kTimeDone);
  EXPECT_EQ(ContinuousNow(reloaded), before + 500 * zem::os::kClockUnitsPerMs);
  // One setting for each SetTime; the reloads must not set the clock themselves.
  EXPECT_EQ(setter_.ClockSettings().size(), 2u);
}

TEST_F(ContinuousTimeTest, ARefusedClockSettingChangesNothing) {
  Write(1, std::string(16, '0'));
  CTimeZemInit time(&show_);
  ASSERT_EQ(time.Load(), kTimeDone);
  const std::string files = Read(1);
  const std::uint64_t wall = clock_.UtcFileTime();
  // From here the setter turns settings down, and SetTime must then leave the files and the record
  // in memory as they were.
  setter_.Refuse(EPERM);
  EXPECT_EQ(time.SetTime("2030/01/01 00:00:00"), kTimeClockNotSet);
  EXPECT_EQ(clock_.UtcFileTime(), wall);
  EXPECT_EQ(Read(1), files);
  // 0 is the system time of a fresh record, so nothing was added for the refused setting.
  EXPECT_EQ(time.Record().systemTime, 0u);
}

TEST_F(ContinuousTimeTest, MalformedTimeTextsNeverReachTheClock) {
  Write(1, std::string(16, '0'));
  CTimeZemInit uninitialised(&show_);
  // The text is well formed, so the status can only come from the missing Load.
  EXPECT_EQ(uninitialised.SetTime("2030/01/01 00:00:00"), kTimeNotInitialised);
  CTimeZemInit time(&show_);
  ASSERT_EQ(time.Load(), kTimeDone);
  // Length is checked first and counts characters, not bytes: the text ending in a two-byte UTF-8
  // letter has 20 bytes but 19 characters, so it fails later, at its form. February 30 has the
  // right form but is no date. The explicit length 19 keeps the zero byte after the date inside
  // the text, where a plain literal would end there.
  struct Case {
    std::string text;
    std::int32_t status;
  } cases[] = {
      {"2030/1/1 00:00:00", kTimeWrongLength},       {"", kTimeWrongLength},
      {std::string(4000, '9'), kTimeWrongLength},     {"2030/01/01 00:00:0\xC3\xA9", kTimeClockNotSet},
      {"2030-01-01 00:00:00", kTimeClockNotSet},      {"2030/13/01 00:00:00", kTimeClockNotSet},
      {"2030/02/30 00:00:00", kTimeClockNotSet},      {"2030/01/01 24:00:00", kTimeClockNotSet},
      {std::string("2030/01/01\0000:00:00", 19), kTimeClockNotSet},
  };
  // The text is cut to 20 bytes in the failure message because one case is 4000 long.
  for (const Case& c : cases) EXPECT_EQ(time.SetTime(c.text), c.status) << c.text.substr(0, 20);
  EXPECT_TRUE(setter_.ClockSettings().empty());
}

TEST_F(ContinuousTimeTest, DriftAboveTwentySecondsIsCorrected) {
  // Drift in seconds of the wall clock against the tick; the values lie one second either side of
  // the limit, in both directions.
  struct Case {
    std::int64_t drift;
    bool corrected;
  } cases[] = {{21, true}, {-21, true}, {19, false}, {-19, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.drift);
    // The clock keeps the drift of the case before, so each case starts from a fresh record paired
    // with the clock as it now stands.
    Write(1, std::string(16, '0'));
    std::filesystem::remove(File(2));
    CTimeZemInit time(&show_);
    ASSERT_EQ(time.Load(), kTimeDone);
    const std::uint64_t continuous = ContinuousNow(time);
    const std::string files = Read(1);
    clock_.AdvanceMs(60000);
    // The advance moved tick and wall together; this moves the wall alone, and that difference is
    // the drift.
    clock_.SetUtc(clock_.UtcFileTime() + static_cast<std::uint64_t>(c.drift * kSecond));
    EXPECT_EQ(time.TimeSynchronizer(), kTimeDone);
    const TimeFileRecord stored = time.Record();
    if (c.corrected) {
      // The correction is the drift with its sign turned: a wall clock 21 s ahead stores -21 s,
      // read back here through the signed type.
      EXPECT_EQ(static_cast<std::int64_t>(stored.timeCorrection), -c.drift * kSecond);
      EXPECT_EQ(Read(1), Bytes(stored));
      EXPECT_EQ(Read(2), Bytes(stored));
    } else {
      EXPECT_EQ(stored.timeCorrection, 0u);
      EXPECT_EQ(Read(1), files);
    }
    // The wall-clock form of the continuous time follows the tick again after a correction.
    const std::uint64_t fromWall = stored.ContinuousAt(clock_.UtcFileTime());
    const std::uint64_t fromTick = continuous + 60000 * zem::os::kClockUnitsPerMs;
    // For a drift of -19 s the unsigned subtraction wraps round exactly as the cast does, so both
    // sides still match.
    EXPECT_EQ(fromWall - fromTick, c.corrected ? 0 : static_cast<std::uint64_t>(c.drift * kSecond));
    // The running time comes from the tick, so it is the same in all four cases. A correction
    // changes the stored record but causes no jump for clients.
    EXPECT_EQ(ContinuousNow(time), fromTick);
  }
}

TEST_F(ContinuousTimeTest, ATickWrapAddsTwoToTheThirtySecondMillisecondsOnce) {
  // The tick stands at 4294966295, and 2000 ms later it reads 999. The 2^32 ms added to the base
  // make up the fall, leaving a difference of exactly 2000 ms.
  clock_.SetTickCount(0xFFFFFFFFu - 1000);
  Write(1, std::string(16, '0'));
  CTimeZemInit time(&show_);
  ASSERT_EQ(time.Load(), kTimeDone);
  std::uint64_t base = 0;
  ASSERT_EQ(time.GetContinueTime(&base), kTimeDone);
  const std::uint64_t initial = base;
  const std::uint64_t before = ContinuousNow(time);
  clock_.AdvanceMs(2000);
  ASSERT_EQ(time.GetContinueTime(&base), kTimeDone);
  EXPECT_EQ(base, initial + kWrapUnits);
  EXPECT_EQ(ContinuousNow(time), before + 2000 * zem::os::kClockUnitsPerMs);
  // The tick has not wrapped again, so another call must not add the span a second time.
  ASSERT_EQ(time.GetContinueTime(&base), kTimeDone);
  EXPECT_EQ(base, initial + kWrapUnits) << "once";
  EXPECT_EQ(time.WrapCount(), 1u);
  // The synchroniser's extended tick crosses the wrap too: no false correction.
  EXPECT_EQ(time.TimeSynchronizer(), kTimeDone);
  EXPECT_EQ(time.Record().timeCorrection, 0u);
}

TEST_F(ContinuousTimeTest, TheWrapThreadCountsOnItsOwnAndEndsOnClose) {
  clock_.SetTickCount(0xFFFFFFFFu - 1000);
  Write(1, std::string(16, '0'));
  {
    CTimeZemInit time(&show_, 20);
    ASSERT_EQ(time.Load(), kTimeDone);
    clock_.AdvanceMs(2000);
    // Nothing here calls GetContinueTime, so the count can only come from the thread. The wait
    // uses real time, at most 200 times 10 ms, and does not move the manual clock.
    for (int i = 0; i < 200 && time.WrapCount() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(time.WrapCount(), 1u);
  }
  // Taken after the block, because the thread's last record is written only when the object is
  // destroyed.
  const auto records = log_.Take();
  EXPECT_TRUE(Logged(records, "Changed Initial Monotonic Time Correction (1).", LOG_PRI_INFO));
  EXPECT_TRUE(Logged(records, "Initial Monotonic Time Correction thread is finished."));
}

TEST_F(ContinuousTimeTest, SaveWritesTheFilesTheMaskNames) {
  Write(1, std::string(16, '0'));
  CTimeZemInit time(&show_);
  ASSERT_EQ(time.Load(), kTimeDone);
  std::filesystem::remove(File(1));
  std::filesystem::remove(File(2));
  // The mask is made of bits: 1 for the first file, 2 for the second. 2 must leave the first file
  // absent, and 0 names no file and gives the open error.
  EXPECT_EQ(time.Save(2), kTimeDone);
  EXPECT_FALSE(std::filesystem::exists(File(1)));
  EXPECT_EQ(time.Save(0), kTimeFileOpenError);
  // A second copy that cannot be written is only shown when the first was written.
  std::filesystem::remove(File(2));
  // A directory under the file's name makes opening it for writing fail even when the test runs as
  // root, which file permissions would not ensure.
  std::filesystem::create_directory(File(2));
  EXPECT_EQ(time.Save(3), kTimeDone);
  EXPECT_EQ(Read(1), Bytes(time.Record()));
  // With only the second file named there is no successful write to fall back on, so the same
  // failure now becomes the returned status.
  EXPECT_EQ(time.Save(2), kTimeFileOpenError);
  ASSERT_FALSE(show_.shown.empty());
  EXPECT_EQ(show_.shown.back().code, kTimeFileOpenError);
}

}  // namespace
}  // namespace zem::supervisor
