// The power check, battery charging and power-down time on the simulated board, with the
// default timings and a manual clock (one pass a second).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/board/BoardSimulation.h"
#include "platform/os/Clock.h"
#include "platform/com/ComPtr.h"
#include "supervisor/PowerSupervision.h"
#include "supervisor/PowerSupplyObject.h"
#include "supervisor/tests/BoundLog.h"
#include "tests/support/TempRoot.h"
#include "platform/os/Tick.h"
#include "supervisor/SupervisorThread.h"

namespace zem::supervisor {
namespace {

using test::Logged;
using test::TextsWith;

// Runs PowerSupervision against a simulated board whose state comes from a file in a temporary
// root. Both files are written before Configure, so the first pass already finds mains power and a
// 7800 mV battery.
class PowerCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.WriteFile(zem::board::kSerialNumberFile, "2D00000123456789\n");
    root_.WriteFile(zem::board::kPowerStateFile, "power 1\nbattery 7800\n");
    power_.Configure(GlobalSection{});
  }
  // One running pass, one second after the last.
  int Pass(bool startWithoutUps = false) {
    clock_.AdvanceMs(1000);
    return power_.PowerCheck(startWithoutUps, true);
  }
  // Changes the simulated board between passes, so the new value is seen by the next PowerCheck. A
  // failed ASSERT leaves only this helper, and the test goes on after it.
  void Set(const std::string& key, const std::string& value) {
    ASSERT_EQ(zem::board::SetSimulatedPowerValue(key, value), 0);
  }
  // Counts the recorded driver calls that match the whole text, so a power-down time other than 30
  // is not counted. Each comparison adds 0 or 1 to the sum.
  int PowerDownTimes() {
    int n = 0;
    for (const std::string& call : zem::board::SimulatedCalls()) n += call == "UpsSetPowerDownTime 30";
    return n;
  }

  // The order of the members matters. The clock exists before the source that installs it, and
  // status_, notices_ and pauses_ exist before power_, whose callbacks write to them. Destruction
  // runs the other way, so power_ goes before what it uses.
  zem::test::TempRoot root_;
  zem::os::ManualClock clock_;
  zem::os::ScopedClockSource installed_{clock_};
  SupervisorStatus status_;
  std::vector<LPARAM> notices_;
  std::vector<std::uint32_t> pauses_;
  // The callbacks only record. A pause of 2000 ms is noted in pauses_ and costs the test no time,
  // nor does it move the manual clock.
  PowerSupervision power_{status_, {.notify = [this](LPARAM l) { notices_.push_back(l); },
                                    .pause = [this](std::uint32_t ms) { pauses_.push_back(ms); }}};
  test::LogCapture log_;
};

// The pause and the three LCD calls belong to opening the board. The second pass must add no
// pause, which shows that the board is opened once and then kept.
TEST_F(PowerCheckTest, OpeningTheBoardSwitchesTheLcdOnAfterTwoSeconds) {
  EXPECT_EQ(Pass(), kPowerAllWell);
  EXPECT_EQ(pauses_, std::vector<std::uint32_t>{2000});
  EXPECT_EQ(zem::board::SimulatedCalls(),
            (std::vector<std::string>{"LcdSetPower 1", "LcdSetBacklight 1", "LcdSetBrightness 100"}));
  EXPECT_EQ(status_.externalPower.Read(), EXT_PWR_OK);
  EXPECT_EQ(status_.upsStatus.Read(), UPS_BATTERY_OK);
  EXPECT_EQ(Pass(), kPowerAllWell);
  EXPECT_EQ(pauses_.size(), 1u) << "the board stays open";
}

// The status value turns to broken on the first pass without mains, but the notice needs a second
// one. Power is back before that, so neither the loss nor the return is announced, and the counter
// stands at its full 6 again.
TEST_F(PowerCheckTest, PowerLostForOnePassGivesNoNotice) {
  Pass();
  Set("power", "0");
  EXPECT_EQ(Pass(), kPowerAllWell);
  EXPECT_EQ(status_.externalPower.Read(), EXT_PWR_BROKEN);
  Set("power", "1");
  EXPECT_EQ(Pass(), kPowerAllWell);
  EXPECT_TRUE(notices_.empty());
  EXPECT_EQ(power_.powerFailCounter(), 6) << "reloaded";
  const auto records = log_.Take();
  EXPECT_TRUE(TextsWith(records, "power restored.").empty());
  EXPECT_TRUE(TextsWith(records, "working on battery").empty());
}

// Of seven passes without mains the first six still give 6, and the seventh gives 3. The notice
// with value 1 goes out on the second pass and is not repeated on the later ones.
TEST_F(PowerCheckTest, PowerLostIsAnnouncedAtTheSecondPassAndGivesUpAtTheSeventh) {
  Pass();
  Set("power", "0");
  std::vector<int> results;
  for (int pass = 1; pass <= 7; ++pass) {
    results.push_back(Pass());
    if (pass == 1) {
      EXPECT_TRUE(notices_.empty());
    }
    if (pass == 2) {
      EXPECT_EQ(notices_, std::vector<LPARAM>{1});
    }
  }
  EXPECT_EQ(results, (std::vector<int>{6, 6, 6, 6, 6, 6, 3}));
  EXPECT_EQ(notices_, std::vector<LPARAM>{1});
  EXPECT_EQ(PowerDownTimes(), 7) << "the power-down time 30 on every pass on battery";
  const auto records = log_.Take();
  EXPECT_TRUE(Logged(records, "System is working on battery", LOG_PRI_WARNING));
  EXPECT_TRUE(Logged(records, "Battery voltage: 7800 mV", LOG_PRI_INFO)) << "read more than 5 s into the outage";
  EXPECT_TRUE(TextsWith(records, "discharged").empty());
}

// Two passes without mains are needed here, because the loss is announced only on the second. The
// two passes after the return show that the notice with value 0 and the log line come once, not on
// every good pass.
TEST_F(PowerCheckTest, PowerBackAfterTheNoticeIsRestoredOnce) {
  Pass();
  Set("power", "0");
  Pass();
  Pass();
  Set("power", "1");
  EXPECT_EQ(Pass(), kPowerAllWell);
  EXPECT_EQ(Pass(), kPowerAllWell);
  EXPECT_EQ(notices_, (std::vector<LPARAM>{1, 0}));
  EXPECT_EQ(TextsWith(log_.Take(), "power restored.").size(), 1u);
  EXPECT_EQ(status_.externalPower.Read(), EXT_PWR_OK);
}

// A low battery takes away the tolerance of six passes: the first pass without mains already gives
// up. Both voltages do so, but the message is logged only below 6400 mV, so 6400 gives no line and
// 6399 gives one.
TEST_F(PowerCheckTest, DischargedBatteryEndsTheWaitAtOnce) {
  struct Case {
    const char* battery;
    bool discharged;  // the message
  } cases[] = {{"6400", false}, {"6399", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.battery);
    // A new object for each case starts with fresh counters, so the outage of the first case can't
    // shorten the second.
    PowerSupervision power(status_, {.notify = nullptr, .pause = [](std::uint32_t) {}});
    power.Configure(GlobalSection{});
    Set("power", "1");
    Set("battery", c.battery);
    clock_.AdvanceMs(1000);
    EXPECT_EQ(power.PowerCheck(false, true), kPowerGood) << "a low battery on mains is good while running";
    EXPECT_EQ(status_.upsStatus.Read(), 1u);
    // Empties the log, so that the count below covers the pass without mains alone.
    log_.Take();
    Set("power", "0");
    clock_.AdvanceMs(1000);
    EXPECT_EQ(power.PowerCheck(false, true), kPowerGiveUp);
    EXPECT_EQ(TextsWith(log_.Take(), "Battery is discharged").size(), c.discharged ? 1u : 0u);
  }
}

// At 5599 mV the battery counts as missing although mains power is there. The notice with value 3
// comes on pass 6 and stays the only one, and the result changes from 6 to 5 on pass 11. A good
// voltage then gives notice 2 and the normal result on the very next pass.
TEST_F(PowerCheckTest, MissingBatteryIsAnnouncedAtTheSixthPassAndGivesFiveAtTheEleventh) {
  Set("battery", "5599");
  std::vector<int> results;
  for (int pass = 1; pass <= 11; ++pass) {
    results.push_back(Pass());
    EXPECT_EQ(notices_.size(), pass >= 6 ? 1u : 0u) << "pass " << pass;
  }
  EXPECT_EQ(results, (std::vector<int>{6, 6, 6, 6, 6, 6, 6, 6, 6, 6, 5}));
  EXPECT_EQ(notices_, std::vector<LPARAM>{3});
  EXPECT_EQ(status_.upsStatus.Read(), UPS_NO_BATTERY);
  Set("battery", "7800");
  EXPECT_EQ(Pass(), kPowerAllWell);
  EXPECT_EQ(notices_, (std::vector<LPARAM>{3, 2}));
  EXPECT_TRUE(Logged(log_.Take(), "Battery detected.", LOG_PRI_INFO));
}

// With false as its second argument PowerCheck answers whether the system may start, and it
// answers at once. On mains, 7800 mV is good, 7000 mV asks for charging and 5599 mV means no
// battery, unless starting without UPS is allowed. Without mains even a full battery gives up on
// the first call, where a running system would wait.
TEST_F(PowerCheckTest, StartResultsFollowTheBatteryAndStartWithoutUps) {
  struct Case {
    const char* power;
    const char* battery;
    bool withoutUps;
    int result;
  } cases[] = {
      {"1", "7800", false, kPowerGood},     {"1", "7000", false, kPowerChargeBattery},
      {"1", "5599", false, kPowerNoBattery}, {"1", "5599", true, kPowerStartWithoutBattery},
      {"0", "7800", false, kPowerGiveUp},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.power) + " " + c.battery);
    PowerSupervision power(status_, {.notify = nullptr, .pause = [](std::uint32_t) {}});
    power.Configure(GlobalSection{});
    Set("power", c.power);
    Set("battery", c.battery);
    EXPECT_EQ(power.PowerCheck(c.withoutUps, false), c.result);
  }
}

// The first pass opens the board, so the failures hit the state read alone. The nine failing reads
// use up the tolerance: eight give 6 and the ninth gives 3. The next read works, and one good
// reading is enough to return to normal.
TEST_F(PowerCheckTest, EightFailingStateReadsAreToleratedTheNinthGivesUp) {
  Pass();
  Set("fail UpsGetState", "9");
  std::vector<int> results;
  for (int pass = 1; pass <= 9; ++pass) results.push_back(Pass());
  EXPECT_EQ(results, (std::vector<int>{6, 6, 6, 6, 6, 6, 6, 6, 3}));
  EXPECT_EQ(Pass(), kPowerAllWell) << "a good reading restores the tolerance";
  Set("fail UpsGetState", "always");
  EXPECT_EQ(power_.PowerCheck(true, true), kPowerAllWell) << "start without UPS: always tolerated";
  EXPECT_EQ(power_.PowerCheck(true, false), kPowerStartWithoutBattery);
}

// The board fails to open on two passes, yet the driver error is logged once. The third pass opens
// it and fails at the backlight, which is tolerated too. The single pause at the end shows that
// this failure did not lead to a second opening.
TEST_F(PowerCheckTest, DriverErrorIsLoggedOnceAndTheLcdFailureCountsAsCommFailure) {
  Set("fail BoardOpen", "2");
  EXPECT_EQ(Pass(), kPowerAllWell);
  EXPECT_EQ(Pass(), kPowerAllWell);
  EXPECT_EQ(TextsWith(log_.Take(), "Tavboard.dll driver error.").size(), 1u);
  Set("fail LcdSetBacklight", "1");
  EXPECT_EQ(Pass(), kPowerAllWell);
  EXPECT_EQ(power_.PowerCheck(false, false), kPowerGood) << "the handle stayed open";
  EXPECT_EQ(pauses_.size(), 1u);
}

// Charging is counted in calls, not in time, as the clock stands still here. ChargePasses gives 2
// + 5 + 360 + 1 = 368. That many calls bring the counter from 368 to 0, each with the normal
// result, and call 369 reports the battery good and loads 368 again.
TEST_F(PowerCheckTest, ChargingCountsDownAndReloads) {
  EXPECT_EQ(power_.ChargeBattery(false), kPowerGiveUp) << "board not open";
  EXPECT_EQ(power_.ChargeBattery(true), kPowerStartWithoutBattery);
  Pass();
  EXPECT_EQ(power_.ChargePasses(), 2 * 1 + 5 + 360 + 1);
  power_.StartCharging();
  for (int i = 0; i < power_.ChargePasses(); ++i) ASSERT_EQ(power_.ChargeBattery(false), kPowerAllWell);
  EXPECT_EQ(power_.chargeCounter(), 0);
  EXPECT_EQ(power_.ChargeBattery(false), kPowerGood);
  EXPECT_EQ(power_.chargeCounter(), power_.ChargePasses());
  Set("power", "0");
  EXPECT_EQ(power_.ChargeBattery(false), kPowerGiveUp);
}

// While the board is closed the second argument decides: false gives up, true lets the call pass.
// With the board open false succeeds too, until the driver call itself fails.
TEST_F(PowerCheckTest, PowerDownTimeNeedsTheOpenBoard) {
  EXPECT_EQ(power_.SetPowerDownTime(254, false), kPowerGiveUp);
  EXPECT_EQ(power_.SetPowerDownTime(254, true), kPowerAllWell);
  Pass();
  EXPECT_EQ(power_.SetPowerDownTime(254, false), kPowerAllWell);
  Set("fail UpsSetPowerDownTime", "always");
  EXPECT_EQ(power_.SetPowerDownTime(254, false), kPowerGiveUp);
  EXPECT_EQ(zem::board::SimulatedCalls().back(), "UpsSetPowerDownTime 254");
}

// PowerSupply reads the values the power check set, whatever object a client holds.
TEST_F(PowerCheckTest, PowerSupplyReadsTheStatusValues) {
  zem::com::ComPtr<IPowerSupply> object;
  ASSERT_EQ(zem::com::CreateObject<CPowerSupply>(nullptr, IPowerSupply::kIid, reinterpret_cast<void**>(object.put())),
            S_OK);
  std::int32_t value = -1;
  EXPECT_EQ(object->get_UpsStatus(&value), E_FAIL) << "no supervisor status yet";
  SetPowerSupplyStatus(&status_);
  Set("battery", "5599");
  Set("power", "0");
  Pass();
  EXPECT_EQ(object->get_PowerStatus(&value), S_OK);
  EXPECT_EQ(value, EXT_PWR_BROKEN);
  Set("power", "1");
  Pass();
  EXPECT_EQ(object->get_PowerStatus(&value), S_OK);
  EXPECT_EQ(value, EXT_PWR_OK);
  EXPECT_EQ(object->get_UpsStatus(&value), S_OK);
  EXPECT_EQ(value, UPS_NO_BATTERY);
  EXPECT_EQ(object->get_UpsStatus(nullptr), E_POINTER);
  EXPECT_EQ(object->get_PowerStatus(nullptr), E_POINTER);
  // The pointer set above outlives this test, while status_ ends with the fixture. Clearing it
  // keeps later tests from reading a destroyed status.
  SetPowerSupplyStatus(nullptr);
}

}  // namespace
}  // namespace zem::supervisor
