// Probe processing over the scripted probe network host stand-in, with the real EventUnit
// on a schema database: a table of probe cases (thermistor layouts, sales-only passes,
// tank down and up, warnings, the thermistor median rules), the level trend's edges, and
// one reading end to end through the manager's worker to NewData at a sink.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>

#include "common/interfaces/EventManager.h"
#include "common/interfaces/ModuleControl.h"
#include "common/interfaces/Pnethub.h"
#include "platform/com/Activation.h"
#include "platform/os/Clock.h"
#include "tanks/ProbeProcessing.h"
#include "tanks/TankEvents.h"
#include "tanks/TankWork.h"
#include "tanks/ThresholdAlarms.h"
#include "tanks/tests/TankTestSupport.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/fakes/FakePNetHost.h"

namespace zem::tanks::test {
namespace {

using zem::test::FakeProbe;
using zem::test::IFakePNetHostControl;

// Most tests here call ProcessProbeData directly: a FakeProbe is handed to the fake host with
// SetProbe, NewTank builds the tank, and Process runs one pass whose result flags, measurement,
// status bits, log lines and alarm rows are then checked. The probe and the tank must both be in
// place before Process. The last two tests start a whole manager instead and let its worker do the
// passes, so they wait for results and take the tank list lock to look at a tank. Events go
// through a started event manager into the fixture's database, so a test that reuses it for
// several tanks has to end the events it opened.
constexpr std::uint32_t kProbe = 0x561010;
// Bit 0x40000000 joined to the low bits 0x7. A pass can add the high bit by itself: the worker
// test fires only 0x7 and expects 0x40000007 at the sink.
constexpr std::uint32_t kFullPass = 0x40000007;

// The baseline that tests copy and alter in one or two fields. All three thermistors, at 200, 800
// and 1400, lie below the product level of 1500, so all of them count in the average until a case
// moves the level or spoils a reading.
FakeProbe GoodProbe() {
  FakeProbe p;
  p.pnetId = kProbe;
  p.connectState = 1;
  p.capability = 0x6;
  p.floats = 2;
  p.thermistors = 3;
  p.thermistorPosition = {200.0, 800.0, 1400.0, kNoValue, kNoValue, kNoValue};
  p.temperature = {15.0, 15.4, 15.8, kNoValue, kNoValue, kNoValue};
  p.productLevel = 1500.0;
  p.secondProductLevel = 1500.25;
  p.waterLevel = 20.0;
  p.productStatus = p.waterStatus = p.temperatureStatus = 0;
  p.productErrors = p.waterErrors = p.temperatureErrors = 0;
  return p;
}

// Counts the steps the detectors would take.
class CountingSteps : public ProbeSteps {
 public:
  // The overrides only count and leave the tank alone, so a test can tell how often a step was
  // asked for without any record being written.
  int saves = 0, salesTotals = 0, endUnexpected = 0;
  void SaveCalculated(CTank&) override { ++saves; }
  void SetSalesTotals(CTank&, double, double, std::int32_t) override { ++salesTotals; }
  void EndUnexpectedSale(CTank&) override { ++endUnexpected; }
};

class ProbeProcessingTest : public TankFixture {
 public:
  zem::test::LogCollector& Log() { return *log_; }
  void Sync() { SyncLog(); }
  // Gives each alarm row of tank 1 as state:class, joined by commas, so "1:6" is one row in state
  // 1 with class 6. With no matching row group_concat yields NULL, and the result is the empty
  // string.
  std::string Alarms(int type) {
    return db_->Scalar("SELECT group_concat(alm_state || ':' || alm_class, ',') FROM tb_alarm WHERE alm_signal = " +
                       std::to_string(type) + " AND alm_object = 1 AND alm_objectid = 1")
        .value_or("");
  }
  CountingSteps steps_;

 protected:
  void SetUp() override {
    TankFixture::SetUp();
    // The database comes before the modules are registered and started, because the alarm rows
    // that Alarms reads back are written there by the event manager.
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess", "EventUnit", "test_fake_pnethost"}));
    ASSERT_EQ(com::CreateInstance<IPNetHost>(kPNetHostProgId, &pnet_), S_OK);
    ASSERT_EQ(pnet_->QueryInterface(IFakePNetHostControl::kIid, fake_.put_void()), S_OK);
    // The worker tests also rely on this host: they set the probe through fake_ and expect the
    // manager's own worker to read it.
    fake_->Reset();
    ASSERT_EQ(pnet_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(pnet_->Start(CMD_START), S_OK);
    IEventManager::Describe();
    ASSERT_EQ(com::CreateInstance<IEventManager>(kEventManagerProgId, &eventManager_), S_OK);
    ASSERT_EQ(eventManager_.As(&eventControl_), S_OK);
    ASSERT_EQ(eventControl_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(eventControl_->Start(CMD_START), S_OK);
    // links_ holds plain pointers, so pnet_ and settings_ must stay alive for as long as Process
    // is called.
    links_.pnet = pnet_.get();
    links_.settings = &settings_;
  }
  // Takes things down against the order of SetUp: tank and manager first, then the event manager,
  // and the database after the modules that use it. googletest runs this even when an ASSERT ended
  // SetUp early, which is why eventControl_ and fake_ are checked for null.
  void TearDown() override {
    tank_ = nullptr;
    manager_.reset();
    if (eventControl_) {
      eventControl_->Stop(CMD_STOP);
      eventControl_->Stop(CMD_FINI);
    }
    eventControl_ = nullptr;
    eventManager_ = nullptr;
    if (fake_) fake_->Reset();
    fake_ = nullptr;
    pnet_ = nullptr;
    db_.reset();
    TankFixture::TearDown();
  }
  // Ends the probe events a case left open.
  void ForceEndOpen(CTank& tank) {
    ForceEndTankEvent(tank, kEventTankDown);
    if (ComPtr<IEventManager> manager = CreateTankEventManager())
      RunAbandonable([&] { EndActiveEvent(manager.get(), kEventThermistorBroken, kTankSourceType, tank.Id(), 0); });
    // EndActiveEvent is given the tank's id and not the tank, so the id kept in the tank has to be
    // cleared by hand.
    tank.Calculated().SetThermistorEventId(0);
  }
  // A linear tank of 3000 length units and 30000 volume units.
  CTank& NewTank(const std::function<void(TankSetup&)>& setup = {}) {
    // The new tank replaces the previous case's one in tank_, and references returned for the
    // earlier tank must not be used afterwards.
    tank_ = ComPtr<CTank>(new CTank(1, kProbe));
    TankSetup& s = tank_->Setup();
    s.shape = kShapeLinear;
    // With 30000 volume units over 3000 of height, a volume is the level times 10: level 1500
    // holds 15000.
    s.diameter = 3000.0;
    s.maxVolume = 30000.0;
    s.safeVolume = 28000.0;
    // The case's changes go in before Initialize, so the tank is initialised with its final setup.
    if (setup) setup(s);
    tank_->Initialize(1, nullptr);
    return *tank_;
  }
  // Works on tank_, so NewTank must have run first; without it the pointer is null.
  std::uint32_t Process(std::uint32_t flags) { return ProcessProbeData(*tank_, links_, steps_, flags); }

  std::unique_ptr<zem::test::TestDatabase> db_;
  ComPtr<IPNetHost> pnet_;
  ComPtr<IFakePNetHostControl> fake_;
  ComPtr<IEventManager> eventManager_;
  ComPtr<IModuleControl> eventControl_;
  TankUnitSettings settings_;
  ProbeLinks links_;
  ComPtr<CTank> tank_;
};

TEST_F(ProbeProcessingTest, ProbeCases) {
  struct Case {
    const char* name;
    std::function<void(FakeProbe&)> probe;
    std::function<void(TankSetup&)> setup;
    std::uint32_t flags;
    std::uint32_t result;
    std::function<void(ProbeProcessingTest&, CTank&)> check;
  };
  const Case cases[] = {
      {"bottom thermistor at 0",
       [](FakeProbe& p) {
         p.thermistors = 5;
         p.thermistorPosition = {200, 800, 1400, 2000, 0, kNoValue};
         p.temperature = {10, 11, 12, 13, 14, kNoValue};
       },
       {}, kFullPass, kFullPass,
       [](ProbeProcessingTest& t, CTank& tank) {
         // The zero position is the last of the five, so it is taken as the bottom thermistor: it
         // moves to slot 5 with its reading of 14 and the count drops to 4. Of the remaining ones
         // 200, 800 and 1400 are below 1500, giving (10 + 11 + 12) / 3 = 11.
         const TankMeasurement& m = tank.Measurement();
         EXPECT_EQ(m.numberOfThermistors, 4u);
         EXPECT_DOUBLE_EQ(m.thermistorPosition[5], 0.0);
         EXPECT_DOUBLE_EQ(m.temperature[5], 14.0);
         EXPECT_DOUBLE_EQ(m.averageTemperature, 11.0);  // three below the product
         EXPECT_EQ(m.capability, 0x3u);
         // Checking that a line is absent needs the log brought up to date first; WaitFor can only
         // prove that a line is present.
         t.Sync();
         EXPECT_TRUE(t.Log().TextsStartingWith("tank 1: probe thermistor").empty());
       }},
      {"a bad position",
       [](FakeProbe& p) {
         p.thermistors = 4;
         p.thermistorPosition = {200, 0, 1400, 2000, kNoValue, kNoValue};
         p.temperature = {10, 11, 12, 13, kNoValue, kNoValue};
       },
       {}, kFullPass, kFullPass,
       [](ProbeProcessingTest& t, CTank& tank) {
         // Here the zero stands at index 1 with more thermistors after it. The count is cut to the
         // one before it and slots 1 to 4 are cleared, including the positions 1400 and 2000,
         // while the zero and its reading of 11 still go to slot 5.
         const TankMeasurement& m = tank.Measurement();
         EXPECT_EQ(m.numberOfThermistors, 1u);
         for (int i = 1; i < 5; ++i) EXPECT_TRUE(std::isnan(m.thermistorPosition[static_cast<std::size_t>(i)])) << i;
         EXPECT_DOUBLE_EQ(m.thermistorPosition[5], 0.0);
         EXPECT_DOUBLE_EQ(m.temperature[5], 11.0);
         EXPECT_TRUE(t.Log().WaitFor("tank 1: probe thermistor 1 reports bad position"));
       }},
      {"six thermistors",
       [](FakeProbe& p) {
         p.thermistors = 6;
         p.thermistorPosition = {200, 400, 600, 800, 1000, 1200};
         p.temperature = {10, 10.5, 11, 11.5, 12, 12.5};
       },
       {}, kFullPass, kFullPass,
       [](ProbeProcessingTest&, CTank& tank) {
         // Without a zero position slot 5 holds an ordinary sixth thermistor, so its content alone
         // does not tell a bottom thermistor.
         EXPECT_EQ(tank.Measurement().numberOfThermistors, 6u);
         EXPECT_DOUBLE_EQ(tank.Measurement().temperature[5], 12.5);
       }},
      {"a sales-only pass", {}, {}, 0x20, 0x40000000,
       [](ProbeProcessingTest& t, CTank& tank) {
         // staticStatus 1 means the static data is still to be read; a full pass brings it to 0.
         // The requested 0x20 does not come back in the result.
         EXPECT_EQ(tank.Measurement().staticStatus, 1u);
         EXPECT_EQ(t.steps_.endUnexpected, 1);
         EXPECT_EQ(t.steps_.salesTotals, 0);  // no sales manager
       }},
      {"float type 1 with one float", [](FakeProbe& p) { p.floats = 1; },
       [](TankSetup& s) { s.waterFloatType = 1; }, kFullPass, kFullPass,
       [](ProbeProcessingTest& t, CTank& tank) {
         // Only the float count and the float type differ from the baseline, and that mismatch
         // takes the tank down although the level itself is good. The pass still returns all its
         // flags.
         EXPECT_EQ(tank.DataStatus() & 0x1, 0x1u);
         EXPECT_TRUE(t.Log().WaitFor("Tank 1 is going down."));
         EXPECT_EQ(t.Alarms(16), "1:6");
       }},
      {"ConnectState -1 without the alarm flag", [](FakeProbe& p) { p.connectState = -1; }, {}, kFullPass,
       0x40000000,
       [](ProbeProcessingTest& t, CTank& tank) {
         // The log text ends in an exclamation mark here and in a full stop where event 16 is
         // raised. The tank is down all the same, but with no event id and no alarm row.
         EXPECT_EQ(tank.DataStatus() & 0x1, 0x1u);
         EXPECT_TRUE(t.Log().WaitFor("Tank 1 is going down!"));
         EXPECT_EQ(tank.Calculated().TankDownEventId(), 0);
         EXPECT_EQ(t.Alarms(16), "");
       }},
      {"a counter below the limit", [](FakeProbe& p) { p.productErrors = 2; }, {}, kFullPass, kFullPass,
       [](ProbeProcessingTest&, CTank& tank) {
         // Two errors give the warning bit 0x2 and not the down bit 0x1; the next test reaches
         // down with five. The level and volume are withheld even though the probe still reports
         // 1500.
         EXPECT_EQ(tank.DataStatus() & 0x3, 0x2u);
         EXPECT_TRUE(std::isnan(tank.Measurement().productLevel));
         EXPECT_TRUE(std::isnan(tank.Measurement().grossTankVolume));
       }},
      {"every thermistor above the product", [](FakeProbe& p) { p.productLevel = 100.0; }, {}, kFullPass,
       kFullPass,
       [](ProbeProcessingTest&, CTank& tank) {
         // The lowest thermistor, at 200, is above the level of 100, so there is no temperature,
         // and the net volume and weight that depend on it are NaN. Gross volume needs none: 100
         // times 10 is 1000, and the ullage is the safe volume 28000 less 1000.
         const TankMeasurement& m = tank.Measurement();
         EXPECT_TRUE(std::isnan(m.averageTemperature));
         EXPECT_TRUE(std::isnan(m.netProductVolume));
         EXPECT_TRUE(std::isnan(m.productWeight));
         EXPECT_DOUBLE_EQ(m.productLevel, 100.0);
         EXPECT_NEAR(m.grossTankVolume, 1000.0, 1e-6);
         EXPECT_NEAR(m.ullage, 27000.0, 1e-6);
       }},
      {"an outlying thermistor left out", [](FakeProbe& p) { p.temperature = {15.0, 15.2, 25.0}; }, {}, kFullPass,
       kFullPass,
       [](ProbeProcessingTest&, CTank& tank) {
         // The median is 15.2, and 25.0 lies too far from it, so the average is (15.0 + 15.2) / 2
         // = 15.1 instead of 18.4. Bit 0x10 records that a reading was dropped.
         EXPECT_NEAR(tank.Measurement().averageTemperature, 15.1, 1e-9);
         EXPECT_EQ(tank.DataStatus() & 0x10, 0x10u);
         EXPECT_DOUBLE_EQ(tank.Measurement().lowestGoodTemperature, 15.0);
       }},
      {"levels with offsets and water", {},
       [](TankSetup& s) {
         s.productOffset = 10.0;
         s.waterFloatType = 2;
         s.waterOffset = -5.0;
       },
       kFullPass, kFullPass,
       [](ProbeProcessingTest&, CTank& tank) {
         // Offsets are added to the raw levels: 1500 + 10 = 1510 and 20 - 5 = 15. The water's 150
         // volume units are then taken off the 15100 that the corrected product level gives.
         const TankMeasurement& m = tank.Measurement();
         EXPECT_DOUBLE_EQ(m.productLevel, 1510.0);
         EXPECT_DOUBLE_EQ(m.fineProductLevel, 1510.25);
         EXPECT_DOUBLE_EQ(m.waterLevel, 15.0);
         EXPECT_NEAR(m.grossProductVolume, 15100.0 - 150.0, 1e-6);
         EXPECT_EQ(tank.DataStatus() & 0x3, 0u);
       }},
      {"a missing temperature raises thermistor broken",
       [](FakeProbe& p) { p.temperature = {15.0, kNoValue, 15.8}; }, {}, kFullPass, kFullPass,
       [](ProbeProcessingTest& t, CTank& tank) {
         EXPECT_NE(tank.Calculated().ThermistorEventId(), 0u);
         EXPECT_EQ(t.Alarms(4), "1:10");
         EXPECT_TRUE(t.Log().WaitFor("Tank 1 raise event thermistor broken"));
         EXPECT_EQ(t.steps_.saves, 1);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rows, log and counters are emptied before each case, so exact matches such as "1:6" or one
    // save speak for this case alone.
    db_->Exec("DELETE FROM tb_alarm");
    log_->Clear();
    steps_ = CountingSteps();
    FakeProbe probe = GoodProbe();
    if (c.probe) c.probe(probe);
    ASSERT_EQ(fake_->SetProbe(probe), S_OK);
    CTank& tank = NewTank(c.setup);
    // Starts from no status bits, so those a case checks were set by its own pass.
    tank.Calculated().SetDataStatus(0);
    EXPECT_EQ(Process(c.flags), c.result);
    c.check(*this, tank);
    // Ends what the case left open, so the next case starts without active events.
    ForceEndOpen(tank);
  }
}

TEST_F(ProbeProcessingTest, CounterAtTheLimitGoesDownOnceThenUpWithTheEventEnded) {
  FakeProbe probe = GoodProbe();
  probe.productErrors = 5;
  ASSERT_EQ(fake_->SetProbe(probe), S_OK);
  CTank& tank = NewTank();
  tank.Calculated().SetDataStatus(0x20);  // a timed leak test runs
  EXPECT_EQ(Process(kFullPass), kFullPass);
  EXPECT_EQ(tank.Calculated().AlarmBits(), 0x8008u);  // the test learns of the probe failure
  // The probe is still failing on this second pass, which must not repeat the transition: the
  // checks below find one log line, one alarm row and one save over both passes.
  EXPECT_EQ(Process(0x1), 0x1u);
  EXPECT_EQ(tank.DataStatus() & 0x1, 0x1u);
  EXPECT_TRUE(std::isnan(tank.Measurement().productLevel));
  // Count looks at what has arrived and does not wait, so the log is synchronised first.
  SyncLog();
  EXPECT_EQ(log_->Count("Tank 1 is going down."), 1);
  EXPECT_EQ(Alarms(16), "1:6");
  EXPECT_EQ(steps_.saves, 1);

  probe.productErrors = 0;
  ASSERT_EQ(fake_->SetProbe(probe), S_OK);
  EXPECT_EQ(Process(0x1), 0x1u);
  EXPECT_EQ(tank.DataStatus() & 0x3, 0u);
  EXPECT_TRUE(log_->WaitFor("Tank 1 is going up."));
  // The same row goes from state 1 to 2; a second row would show after a comma.
  EXPECT_EQ(Alarms(16), "2:6");
  EXPECT_EQ(tank.Calculated().TankDownEventId(), 0);
  EXPECT_NE(tank.Calculated().ProbeUpTime().Value(), 0u);
  EXPECT_DOUBLE_EQ(tank.Measurement().productLevel, 1500.0);
}

TEST_F(ProbeProcessingTest, UnknownProbeOrConnectionChangeLosesTheProbeAndTheNextPassRereadsStaticData) {
  ASSERT_EQ(fake_->SetProbe(GoodProbe()), S_OK);
  CTank& tank = NewTank();
  EXPECT_EQ(Process(kFullPass), kFullPass);
  EXPECT_EQ(tank.Measurement().staticStatus, 0u);
  // The top bit reports a connection change. The pass drops the requested 0x1 from its result,
  // blanks the raw level and marks the static data unread, which makes the next 0x1 pass return
  // 0x40000001.
  EXPECT_EQ(Process(0x80000000u | 0x1), 0x40000000u);
  EXPECT_EQ(tank.Measurement().staticStatus, 1u);
  EXPECT_TRUE(std::isnan(tank.Measurement().rawProductLevel));
  EXPECT_EQ(Process(0x1), 0x40000001u);  // static data read again
  ASSERT_EQ(fake_->Remove(kProbe), S_OK);
  EXPECT_EQ(Process(0x1), 0x40000000u);
  EXPECT_EQ(tank.DataStatus() & 0x1, 0x1u);
  // Without a host the pass returns 0, unlike the 0x40000000 of a lost probe.
  links_.pnet = nullptr;
  EXPECT_EQ(Process(kFullPass), 0u);
}

TEST_F(ProbeProcessingTest, AFailedPropertyReadKeepsItsFieldAndAProbeThatCannotTellItsStateIsLost) {
  ASSERT_EQ(fake_->SetProbe(GoodProbe()), S_OK);
  CTank& tank = NewTank();
  tank.Calculated().SetDataStatus(0);
  EXPECT_EQ(Process(kFullPass), kFullPass);
  FakeProbe probe = GoodProbe();
  // Each failing property gets a value unlike the stored one (1700 against 1500, 1 against 0, 20.0
  // against 15.4), so a field overwritten despite the failed read would show.
  probe.productLevel = 1700.0;
  probe.productErrors = 1;
  probe.temperature = {20.0, 20.0, 20.0, kNoValue, kNoValue, kNoValue};
  probe.failing = "ProductLevel,ProductErrCounter,Temperature";
  ASSERT_EQ(fake_->SetProbe(probe), S_OK);
  EXPECT_EQ(Process(0x5), 0x5u);
  const TankMeasurement& m = tank.Measurement();
  EXPECT_DOUBLE_EQ(m.rawProductLevel, 1500.0);
  EXPECT_EQ(m.productErrCount, 0u);
  EXPECT_DOUBLE_EQ(m.temperature[1], 15.4);
  EXPECT_EQ(tank.Calculated().ThermistorEventId(), 0u);  // a kept temperature is not a missing one
  EXPECT_EQ(tank.DataStatus() & 0x3, 0u);

  // This replaces the list of failing properties, so the level could be read again. It still ends
  // as NaN, because a probe without a connection state is treated as lost.
  probe.failing = "ConnectState";
  ASSERT_EQ(fake_->SetProbe(probe), S_OK);
  EXPECT_EQ(Process(0x1), 0x40000000u);
  EXPECT_EQ(tank.DataStatus() & 0x1, 0x1u);
  EXPECT_TRUE(std::isnan(m.rawProductLevel));
  ForceEndOpen(tank);
}

TEST_F(ProbeProcessingTest, LevelTrendEdges) {
  CTank& tank = NewTank();
  TankMeasurement& m = tank.Measurement();
  // Index 0 is the newest sample and a higher index is older, so a positive step means a falling
  // level. Volumes are ten times the level.
  auto fill = [&](float newest, float step) {
    for (int k = 0; k < kHistorySamples; ++k) {
      const float level = newest + step * static_cast<float>(k);
      m.history[static_cast<std::size_t>(k)] = {level, 0.0f, 15.0f, level * 10.0f, level * 10.0f, {}};
    }
  };
  // Falling: older samples higher.
  fill(1000.0f, 10.0f);
  TankUnitSettings s = settings_;
  // A rate of 0 switches the trend off: even this steady fall leaves state and score at 0.
  s.activityRate = 0.0;
  UpdateLevelTrend(tank, s, true);
  EXPECT_EQ(m.levelTrendState, 0u);
  EXPECT_EQ(m.trendScore, 0);

  s.activityRate = 0.5;
  // Repeated updates are needed since the state is debounced by the score, which stands at
  // debounceOff after these four.
  for (int i = 0; i < 4; ++i) UpdateLevelTrend(tank, s, true);
  EXPECT_EQ(m.levelTrendState, 1u);
  EXPECT_EQ(m.trendScore, s.debounceOff);

  s.historyToUse = 0;  // no sum: the score only decays
  // The state outlasts two updates without a sum and drops on the third, which is also when a last
  // activity time must be present. One more update then leaves it at 0.
  for (int i = 0; i < 2; ++i) UpdateLevelTrend(tank, s, true);
  EXPECT_EQ(m.levelTrendState, 1u);
  UpdateLevelTrend(tank, s, true);
  EXPECT_EQ(m.levelTrendState, 0u);
  EXPECT_NE(tank.Calculated().LastActivity().Value(), 0u);
  UpdateLevelTrend(tank, s, true);
  EXPECT_EQ(m.levelTrendState, 0u);

  // Highest and lowest volume of the history.
  fill(1000.0f, 10.0f);
  // The newest sample has the lowest volume, 10000, and the oldest, at index 9, the highest: level
  // 1090 gives 10900.
  EXPECT_EQ(HistoryExtremeIndex(tank, 0), 0);
  EXPECT_EQ(HistoryExtremeIndex(tank, 1), 9);
}

TEST_F(ProbeProcessingTest, SampleHistoryEveryMinuteAndEveryThreeSecondsWhenIdleAndTheSiteClosed) {
  ASSERT_EQ(fake_->SetProbe(GoodProbe()), S_OK);
  CTank& tank = NewTank();
  EXPECT_EQ(Process(kFullPass), kFullPass);
  EXPECT_FLOAT_EQ(tank.Measurement().history[0].level, 1500.0f);
  // The full pass has just stored a sample and started the wait for the next one, so an immediate
  // second call takes none.
  EXPECT_FALSE(SampleHistory(tank));
  links_.siteOpen = false;
  // Shortens the running wait so that the next pass restarts it; the length found afterwards,
  // 3000, is the three-second spacing.
  tank.Measurement().historyDeadline.Start(1);
  EXPECT_EQ(Process(0x1), 0x1u);
  const WindowTickDeadline& d = tank.Measurement().historyDeadline;
  EXPECT_EQ(d.end - d.start, 3000u);
}

// ---- through the manager's worker ---------------------------------------------------------

// The module's work over tanks of the test's own.
class TestTankWork final : public TankWork {
 public:
  HRESULT LoadConfiguration(CTankManager&) override { return S_OK; }
  HRESULT LoadTanksConfiguration(CTankManager& m, std::vector<std::int32_t>& ids) override {
    // Unlike NewTank this hands the manager to Initialize, and the id reported in ids must match
    // the tank added.
    ComPtr<CTank> tank(new CTank(1, kProbe));
    tank->Setup().diameter = 3000.0;
    tank->Setup().maxVolume = 30000.0;
    tank->Initialize(1, &m);
    m.AddTank(tank);
    ids.push_back(1);
    return S_OK;
  }
};

TEST_F(ProbeProcessingTest, AReadingReachesNewDataThroughTheWorker) {
  CTankManager& m = Manager();
  // The hooks must be set before the first Start, as the manager loads its tanks through them.
  m.SetHooks(std::make_unique<TestTankWork>());
  ASSERT_EQ(m.Start(CMD_INIT), S_OK);
  ASSERT_EQ(m.Start(CMD_START), S_OK);
  {
    // Without a state file a tank waits in probe warning for its first good reading.
    CTankManager::TankListLock lock(m);
    EXPECT_EQ(m.TankAt(0).DataStatus() & 0x3, 0x2u);
  }
  ASSERT_EQ(fake_->SetProbe(GoodProbe()), S_OK);
  ASSERT_EQ(fake_->Fire(DISPID_PNET_ONDATAPROBE, static_cast<std::int32_t>(kProbe), 0x7), S_OK);
  // The pass runs on the worker's thread, so the result is awaited and the tank is then read under
  // the lock.
  EXPECT_TRUE(zem::test::WaitUntil([&] { return events_->Has("NewData 1 0x40000007"); }));
  {
    CTankManager::TankListLock lock(m);
    EXPECT_DOUBLE_EQ(m.TankAt(0).Measurement().productLevel, 1500.0);
    EXPECT_EQ(m.TankAt(0).DataStatus() & 0x3, 0u);
  }
  EXPECT_EQ(m.Stop(CMD_STOP), S_OK);
  EXPECT_EQ(m.Stop(CMD_FINI), S_OK);
}

TEST_F(ProbeProcessingTest, ATankWhoseProbeNeverAnswersGoesDownAtTheNoDataDeadline) {
  // The manual clock is installed before the manager starts, so the no-data deadline is counted in
  // fake time from its beginning.
  zem::os::ManualClock clock;
  zem::os::ScopedClockSource source(clock);
  CTankManager& m = Manager();
  m.SetHooks(std::make_unique<TestTankWork>());
  ASSERT_EQ(m.Start(CMD_INIT), S_OK);
  ASSERT_EQ(m.Start(CMD_START), S_OK);  // the stand-in knows no probe 561010
  // 119 seconds is just short of the deadline; the further 2 seconds below make 121 and pass it.
  // The block in between gives up the lock before the clock moves on, so the worker can get at the
  // tank.
  clock.AdvanceMs(119000);
  {
    CTankManager::TankListLock lock(m);
    EXPECT_FALSE(TankWork().DataDeadlineExpired(m.TankAt(0)));
    EXPECT_EQ(m.TankAt(0).DataStatus() & 0x1, 0u);
  }
  clock.AdvanceMs(2000);
  EXPECT_TRUE(log_->WaitFor("Tank 1 is going down.", std::chrono::seconds(30)));
  {
    CTankManager::TankListLock lock(m);
    EXPECT_EQ(m.TankAt(0).DataStatus() & 0x1, 0x1u);
    EXPECT_NE(m.TankAt(0).Calculated().TankDownEventId(), 0);
  }
  EXPECT_EQ(Alarms(16), "1:6");
  EXPECT_EQ(m.Stop(CMD_STOP), S_OK);
  EXPECT_EQ(m.Stop(CMD_FINI), S_OK);
}

}  // namespace
}  // namespace zem::tanks::test
