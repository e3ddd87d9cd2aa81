// A tank's density meters on a tank of its own, with the real EventUnit on a schema
// database: a table of meter readings over the density forms, the wrong-density event
// raised and ended in tb_alarm, the reference meter's aef temperature, the product
// density of a tank without meter, and the adoption on the density-update deadline.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/interfaces/EventManager.h"
#include "common/interfaces/ModuleControl.h"
#include "platform/com/Activation.h"
#include "platform/os/Clock.h"
#include "tanks/TankEvents.h"
#include "tanks/tests/TankTestSupport.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TestDatabase.h"

namespace zem::tanks::test {
namespace {

constexpr std::uint32_t kMeterA = 0x571001;
constexpr std::uint32_t kMeterB = 0x571002;
constexpr std::uint32_t kReference = 0x571009;

class TankDensityMeterTest : public TankFixture {
 protected:
  void SetUp() override {
    TankFixture::SetUp();
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess", "EventUnit"}));
    ASSERT_EQ(com::CreateInstance<IEventManager>(kEventManagerProgId, &eventManager_), S_OK);
    ASSERT_EQ(eventManager_.As(&eventControl_), S_OK);
    ASSERT_EQ(eventControl_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(eventControl_->Start(CMD_START), S_OK);
  }
  void TearDown() override {
    tank_ = nullptr;
    if (eventControl_) {
      eventControl_->Stop(CMD_STOP);
      eventControl_->Stop(CMD_FINI);
    }
    eventControl_ = nullptr;
    eventManager_ = nullptr;
    db_.reset();
    TankFixture::TearDown();
  }
  // A tank whose product is entered as `density` at 15 °C, its meters at 100 length units,
  // covered by product at 1500 and 15 °C.
  CTank& NewTank(double density, std::vector<std::uint32_t> meters, std::uint32_t reference = kNoMeter) {
    tank_ = ComPtr<CTank>(new CTank(1, 0x561010));
    TankSetup& s = tank_->Setup();
    s.shape = kShapeLinear;
    s.diameter = 3000.0;
    s.maxVolume = 30000.0;
    s.safeVolume = 28000.0;
    s.productDensity = density;
    s.densityTemperature = 15.0;
    s.productCoefficient = 0.0012;
    s.densityTolerance = 2.0;  // class 19: 765 kg/m3 is outside, 740 and 750 inside
    for (std::size_t i = 0; i < meters.size(); ++i) tank_->SetMeterAddress(static_cast<int>(i), meters[i]);
    tank_->SetMeterAddress(kReferenceMeterSlot, reference);
    tank_->Initialize(1, nullptr);
    TankMeasurement& m = tank_->Measurement();
    m.rawProductLevel = 1500.0;
    m.averageTemperature = 15.0;
    for (DensityMeterReading& r : m.densityMeter) r.level = 100.0;
    return *tank_;
  }
  void Reading(int slot, double kgPerM3, std::uint32_t status = 0, std::uint32_t errCount = 0) {
    DensityMeterReading& r = tank_->Measurement().densityMeter[static_cast<std::size_t>(slot)];
    r.value = kgPerM3;
    r.status = status;
    r.errCount = errCount;
  }
  std::uint32_t Check(int slot) const {
    return tank_->Measurement().densityMeter[static_cast<std::size_t>(slot)].checkStatus;
  }
  // tb_alarm rows of wrong-density events: "state:channel" in id order.
  std::string Alarms() {
    return db_->Scalar("SELECT group_concat(alm_state || ':' || printf('0x%X', alm_objectsubid), ',') FROM "
                       "(SELECT * FROM tb_alarm WHERE alm_signal = 35 ORDER BY alm_id)")
        .value_or("");
  }

  std::unique_ptr<zem::test::TestDatabase> db_;
  ComPtr<IEventManager> eventManager_;
  ComPtr<IModuleControl> eventControl_;
  ComPtr<CTank> tank_;
};

TEST_F(TankDensityMeterTest, ReadingsOverTheDensityForms) {
  struct Case {
    const char* name;
    double entered;  // the tank's product density in its form
    double meterA, meterB;
    std::uint32_t statusA;
    std::uint32_t checkA, checkB;
    bool measuredFromB;  // else from A, or NaN when neither is accepted
  };
  const Case cases[] = {
      {"kg/m3, A outside the tolerance", 745.0, 765.0, 750.0, 0, kDensityOutOfTolerance, kDensityAccepted, true},
      {"kg/m3, both accepted", 745.0, 740.0, 750.0, 0, kDensityAccepted, kDensityAccepted, false},
      {"API gravity, A outside", 58.0, 765.0, 746.0, 0, kDensityOutOfTolerance, kDensityAccepted, true},
      {"kg/m3, A in error", 745.0, 745.0, 745.0, 3, kDensityMeterError, kDensityAccepted, true},
      {"kg/m3, A not yet read", 745.0, 745.0, 745.0, 7, kDensityNoReading, kDensityAccepted, true},
      {"kg/m3, A not a number", 745.0, kNoValue, 745.0, 0, kDensityNotConvertible, kDensityAccepted, true},
      {"kg/m3, A of another product class", 745.0, 1100.0, 745.0, 0, kDensityNotConvertible, kDensityAccepted, true},
      // 0.745 is no relative density here: below 37 it is an API gravity (a fuel oil of
      // 1068.9 kg/m3), so a petrol reading is far outside.
      {"0.745 as an API gravity, A outside", 0.745, 745.0, 1070.0, 0, kDensityOutOfTolerance, kDensityAccepted, true},
      {"LPG kg/m3, both accepted", 540.0, 540.0, 541.0, 0, kDensityAccepted, kDensityAccepted, false},
      // A diesel of 35.0 API gravity (849 kg/m3): a fuel-oil reading stays in that form.
      {"API gravity 35, A outside", 35.0, 902.5, 848.0, 0, kDensityOutOfTolerance, kDensityAccepted, true},
      {"API gravity 35, both accepted", 35.0, 851.0, 848.0, 0, kDensityAccepted, kDensityAccepted, false},
      // Negative kg/m3: a gasoline entered at 20 °C; the readings come in at 15 °C.
      {"negative kg/m3, A outside", -745.0, 775.0, 750.0, 0, kDensityOutOfTolerance, kDensityAccepted, true},
      {"negative kg/m3, both accepted", -745.0, 748.0, 751.0, 0, kDensityAccepted, kDensityAccepted, false},
      {"negative kg/m3, A of another product class", -745.0, 1100.0, 750.0, 0, kDensityNotConvertible,
       kDensityAccepted, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTank& tank = NewTank(c.entered, {kMeterA, kMeterB});
    Reading(0, c.meterA, c.statusA);
    Reading(1, c.meterB);
    tank.EvaluateDensityMeters();
    EXPECT_EQ(Check(0), c.checkA);
    EXPECT_EQ(Check(1), c.checkB);
    const TankConversions& conv = tank.Conversions();
    const double b = conv.DensityFromKgPerM3(c.meterB);
    const double expected = c.checkA == kDensityAccepted ? (conv.DensityFromKgPerM3(c.meterA) + b) / 2 : b;
    EXPECT_NEAR(tank.Measurement().measuredDensity, expected, 1e-9);
    // A failing meter has its event, the accepted one none.
    EXPECT_EQ(tank.Calculated().WrongDensityEventId(0) != 0,
              c.checkA == kDensityOutOfTolerance || c.checkA >= kDensityNotConvertible);
    EXPECT_EQ(tank.Calculated().WrongDensityEventId(1), 0);
    tank.DensityMeterEvent(2, 0);
  }
}

TEST_F(TankDensityMeterTest, AnUncoveredMeterChangesNoEventAndNoneAcceptedIsNaN) {
  CTank& tank = NewTank(745.0, {kMeterA});
  Reading(0, 765.0);
  tank.EvaluateDensityMeters();
  ASSERT_NE(tank.Calculated().WrongDensityEventId(0), 0);
  tank.Measurement().rawProductLevel = 100.0;  // at the meter: not covered
  Reading(0, 745.0);
  tank.EvaluateDensityMeters();
  EXPECT_EQ(Check(0), kDensityNotCovered);
  EXPECT_NE(tank.Calculated().WrongDensityEventId(0), 0);  // still open
  EXPECT_TRUE(std::isnan(tank.Measurement().measuredDensity));
  tank.Measurement().rawProductLevel = kNoValue;  // no level: the slot is skipped
  tank.EvaluateDensityMeters();
  EXPECT_EQ(Check(0), kDensityNotCovered);
}

TEST_F(TankDensityMeterTest, AWrongDensityEventIsRaisedOnceAndEndedInTbAlarm) {
  CTank& tank = NewTank(745.0, {kMeterA, kMeterB});
  Reading(0, 745.0);
  Reading(1, 765.0);
  tank.EvaluateDensityMeters();
  tank.EvaluateDensityMeters();  // still failing: no second event
  EXPECT_EQ(Alarms(), "1:0x571002");
  EXPECT_EQ(tank.Calculated().WrongDensityAddress(1), kMeterB);
  Reading(1, 748.0);
  tank.EvaluateDensityMeters();
  EXPECT_EQ(tank.Calculated().WrongDensityEventId(1), 0);
  EXPECT_EQ(Alarms(), "2:0x571002");  // ended
}

TEST_F(TankDensityMeterTest, NoEventIsRaisedOnActivityHold) {
  CTank& tank = NewTank(745.0, {kMeterA});
  tank.Calculated().SetDataStatus(tank.DataStatus() | 0x400000);
  Reading(0, 765.0);
  tank.EvaluateDensityMeters();
  EXPECT_EQ(Check(0), kDensityOutOfTolerance);
  EXPECT_EQ(tank.Calculated().WrongDensityEventId(0), 0);
  EXPECT_EQ(Alarms(), "");
}

// The stand-in event manager fails FindActiveInChannel, which every raise calls first: the
// raise stores nothing and writes no state file, and the other slots are evaluated still.
TEST_F(TankDensityMeterTest, AFailingEventCallAbandonsOnlyThatSlotsRaise) {
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess", "test_fake_event_manager"}));
  CTank& tank = NewTank(745.0, {kMeterA, kMeterB});
  TankCalculatedState& c = tank.Calculated();
  c.SetWrongDensityEventId(1, 55);  // open since an earlier pass; the stand-in reopens it
  c.SetWrongDensityAddress(1, kMeterB);
  Reading(0, 765.0);
  Reading(1, 748.0);
  EXPECT_NO_THROW(tank.EvaluateDensityMeters());
  EXPECT_EQ(Check(0), kDensityOutOfTolerance);
  EXPECT_EQ(c.WrongDensityEventId(0), 0);
  EXPECT_EQ(c.WrongDensityAddress(0), kNoMeter);
  EXPECT_EQ(Check(1), kDensityAccepted);
  EXPECT_EQ(c.WrongDensityEventId(1), 0);  // ended after slot 0's raise failed
  EXPECT_NEAR(tank.Measurement().measuredDensity, tank.Conversions().DensityFromKgPerM3(748.0), 1e-9);
  SyncLog();
  EXPECT_EQ(log_->Count("event End 55 untimed"), 1);

  // Alone, the failed raise leaves no state file behind.
  CTank& alone = NewTank(745.0, {kMeterA});
  std::filesystem::remove_all(root_->path() / "Disk");
  Reading(0, 765.0);
  alone.EvaluateDensityMeters();
  EXPECT_EQ(alone.Calculated().WrongDensityEventId(0), 0);
  EXPECT_FALSE(std::filesystem::exists(root_->path() / "Disk" / "ZEM" / "Tmp" / "tnkcalc1.tmp"));
}

TEST_F(TankDensityMeterTest, TheReferenceMeterAndItsAefTemperature) {
  struct Case {
    double meterTemperature;
    std::uint32_t status, errCount;
    double aefTemperature;
    std::uint32_t check;
    bool reading;
  };
  // tmd_temp_maxdiff 2.0: the meter's temperature counts within 3.0 of the tank's 15.0.
  const Case cases[] = {
      {17.5, 0, 0, 17.5, kDensityAccepted, true}, {18.5, 0, 0, 15.0, kDensityAccepted, true},
      {kNoValue, 0, 0, 15.0, kDensityAccepted, true}, {16.0, 7, 0, 16.0, kDensityNoReading, false},
      {16.0, 7, 2, 16.0, kDensityMeterError, false},  {16.0, 1, 0, 16.0, kDensityMeterError, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.meterTemperature);
    CTank& tank = NewTank(745.0, {}, kReference);
    DensityMeterReading& r = tank.Measurement().densityMeter[kReferenceMeterSlot];
    r.value = 747.0;
    r.temperature = c.meterTemperature;
    r.status = c.status;
    r.errCount = c.errCount;
    tank.EvaluateReferenceMeter(2.0);
    EXPECT_DOUBLE_EQ(tank.Measurement().aefTemperature, c.aefTemperature);
    EXPECT_EQ(r.checkStatus, c.check);
    const double aef = tank.Measurement().measuredAefDensity;
    EXPECT_TRUE(c.reading ? aef == 747.0 : std::isnan(aef)) << aef;
  }
  CTank& none = NewTank(745.0, {});
  none.Measurement().measuredAefDensity = 700.0;
  none.EvaluateReferenceMeter(2.0);
  EXPECT_TRUE(std::isnan(none.Measurement().measuredAefDensity));
}

TEST_F(TankDensityMeterTest, ATankWithoutMeterTakesItsDensityFromTheVolumesOrTheBaseDensity) {
  CTank& tank = NewTank(745.0, {});
  TankMeasurement& m = tank.Measurement();
  const TankConversions& conv = tank.Conversions();
  m.grossProductVolume = 1000.0;
  m.netProductVolume = 990.0;
  tank.UpdateProductDensity();
  EXPECT_NEAR(m.productDensity, conv.DensityFromKgPerM3(conv.DensityToKgPerM3(m.productBaseDensity) * 0.99), 1e-9);
  m.grossProductVolume = m.netProductVolume = 0.000001;  // below 1e-05
  m.averageTemperature = 25.0;
  tank.UpdateProductDensity();
  EXPECT_NEAR(m.productDensity, tank.Conversions().DensityFromBaseDensity(m.productBaseDensity, 25.0), 1e-9);
  EXPECT_LT(m.productDensity, m.productBaseDensity);  // warmer, lighter
  // A tank with a meter keeps its density for the meters.
  CTank& metered = NewTank(745.0, {kMeterA});
  metered.Measurement().productDensity = 700.0;
  metered.Measurement().grossProductVolume = metered.Measurement().netProductVolume = 1000.0;
  metered.UpdateProductDensity();
  EXPECT_DOUBLE_EQ(metered.Measurement().productDensity, 700.0);
}

TEST_F(TankDensityMeterTest, TheMeasuredDensityIsAdoptedOnTheDeadlineAndRetriedDuringALeakTest) {
  zem::os::ManualClock clock;
  zem::os::ScopedClockSource source(clock);
  CTank& tank = NewTank(745.0, {kMeterA});
  TankCalculatedState& c = tank.Calculated();
  TankMeasurement& m = tank.Measurement();
  auto arm = [&] {
    WindowTickDeadline due = c.DensityUpdateDeadline();
    due.Start(1);
    c.SetDensityUpdateDeadline(due);
  };
  Reading(0, 752.0);
  m.averageTemperature = 20.0;
  tank.EvaluateDensityMeters();
  ASSERT_EQ(Check(0), kDensityAccepted);

  c.SetDataStatus(c.DataStatus() | 0x20);  // a timed leak test runs
  arm();
  EXPECT_FALSE(tank.UpdateDensityFromMeters());
  EXPECT_TRUE(std::isnan(m.productDensity));
  clock.AdvanceMs(59000);
  EXPECT_FALSE(c.DensityUpdateDeadline().Expired());
  clock.AdvanceMs(1000);
  EXPECT_TRUE(c.DensityUpdateDeadline().Expired());  // retried every 60 s

  c.SetDataStatus(c.DataStatus() & ~0x20u);
  EXPECT_TRUE(tank.UpdateDensityFromMeters());
  const double base = tank.Conversions().BaseDensityFromDensity(m.measuredDensity, 20.0);
  EXPECT_DOUBLE_EQ(m.productDensity, m.measuredDensity);
  EXPECT_DOUBLE_EQ(m.productBaseDensity, base);
  EXPECT_DOUBLE_EQ(c.LastMeasuredDensity(), m.measuredDensity);
  EXPECT_DOUBLE_EQ(c.LastBaseDensity(), base);
  EXPECT_DOUBLE_EQ(m.linearTemperatureFactor, tank.Conversions().ExpansionCoefficient(base));
  EXPECT_DOUBLE_EQ(m.baseTemperature, tank.Conversions().ReferenceTemperature(base));
  clock.AdvanceMs(3600000);
  EXPECT_FALSE(c.DensityUpdateDeadline().Expired());  // disarmed

  m.measuredDensity = kNoValue;  // no measured value: retried
  arm();
  EXPECT_FALSE(tank.UpdateDensityFromMeters());
  clock.AdvanceMs(60000);
  EXPECT_TRUE(c.DensityUpdateDeadline().Expired());

  CTank& none = NewTank(745.0, {});
  WindowTickDeadline due;
  due.Start(1);
  none.Calculated().SetDensityUpdateDeadline(due);
  EXPECT_FALSE(none.UpdateDensityFromMeters());
  clock.AdvanceMs(3600000);
  EXPECT_FALSE(none.Calculated().DensityUpdateDeadline().Expired());
}

}  // namespace
}  // namespace zem::tanks::test
