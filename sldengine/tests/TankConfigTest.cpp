/*
 * Checks how a tank's settings are accepted, converted and reported, and how its thermistor layout
 * turns a level into a covered count and a product temperature. Settings go through a
 * configuration object attached to a tank, so several tests write there and read the effect back
 * from the tank, its strapping table or its host. Configuration and data objects without a tank
 * are tried as well, along with the wrap of the id counter.
 */
#include "sldengine/TankConfig.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sldengine/EngineTank.h"
#include "sldengine/tests/NullEngineHost.h"

namespace zem::sld {
namespace {

// The form of the input is told from its value. 0.74 is taken as relative density, while 740 and
// -740 are divided by 1000 after dropping the sign, all with reference 15. The other inputs are
// read as API gravity with reference 15.56: 35 gives 141.5 / (131.5 + 35), about 0.85. Even 650
// and 1.5 fall on the API side.
TEST(TankConfig, ProductDensityForms) {
  struct Case {
    double input, relative, reference;
  };
  for (const Case& c : {Case{0.74, 0.74, 15.0}, Case{740, 0.74, 15.0}, Case{-740, 0.74, 15.0},
                        Case{35, 141.5 / 166.5, 15.56}, Case{1.5, 141.5 / 133.0, 15.56},
                        Case{650, 141.5 / 781.5, 15.56}, Case{0, 141.5 / 131.5, 15.56}}) {
    // A new tank for each case, so no result can be left over from the case before.
    EngineTank tank(1, nullptr);
    ASSERT_EQ(tank.Config().SetProductDensity(c.input), PutResult::kOk);
    EXPECT_DOUBLE_EQ(tank.Config().ProductDensityValue(), c.relative) << c.input;
    EXPECT_EQ(tank.Density().referenceTemperature, c.reference) << c.input;
  }
  EngineTank tank(1, nullptr);
  EXPECT_TRUE(std::isnan(tank.Config().ProductDensityValue()));  // initially none
  EXPECT_EQ(tank.Density().referenceTemperature, 15.56);
  tank.Config().SetProductDensity(0.8);
  // A refused NaN must leave the earlier 0.8 in place.
  EXPECT_EQ(tank.Config().SetProductDensity(kNaN), PutResult::kInvalidArg);
  EXPECT_EQ(tank.Config().ProductDensityValue(), 0.8);
  EXPECT_NEAR(ApiGravity(tank.Density()), 141.5 / 0.8 - 131.5, 1e-12);
}

TEST(TankConfig, LargeCapacityFollowsMaxVolumeUnlessHeldOtherwise) {
  EngineTank tank(1, nullptr);
  TankConfig& c = tank.Config();
  c.SetShape(kShapeVertical);
  c.SetDiameter(300);
  EXPECT_FALSE(c.LargeCapacity());
  // The two volumes differ by about 0.003 and straddle the limit, and the flag follows the volume
  // both up and down.
  c.SetMaxVolume(49210.353192);
  EXPECT_TRUE(c.LargeCapacity());
  EXPECT_TRUE(c.LCModeAutoconfigured());
  c.SetMaxVolume(49210.35);
  EXPECT_FALSE(c.LargeCapacity());
  c.SetLCMode(1);
  EXPECT_TRUE(c.LargeCapacity());
  EXPECT_FALSE(c.LCModeAutoconfigured());
  c.SetLCMode(0);
  // Joining a group turns large capacity on and marks it autoconfigured, although mode 0 was just
  // set and the volume is below the limit. Group 0 means no group, and the flag drops again.
  tank.SetGroupId(4);
  EXPECT_TRUE(c.LargeCapacity());
  EXPECT_TRUE(c.LCModeAutoconfigured());
  tank.SetGroupId(0);
  EXPECT_FALSE(c.LargeCapacity());
}

TEST(TankConfig, RefusedInputsLeaveTheStateUnchanged) {
  EngineTank tank(1, nullptr);
  TankConfig& c = tank.Config();
  EXPECT_EQ(c.Shape(), kShapeStrapping);  // initial shape
  ASSERT_EQ(c.SetShape(kShapeHorizontalFlat), PutResult::kOk);
  EXPECT_EQ(c.SetShape(5), PutResult::kInvalidArg);
  EXPECT_EQ(c.SetShape(-1), PutResult::kInvalidArg);
  EXPECT_EQ(c.Shape(), kShapeHorizontalFlat);
  c.SetDiameter(200);
  c.SetMaxVolume(10000);
  // NaN is tried as well as -1 because NaN compares false with everything, so a plain test for
  // negative values would let it through.
  EXPECT_EQ(c.SetDiameter(-1), PutResult::kInvalidArg);
  EXPECT_EQ(c.SetDiameter(kNaN), PutResult::kInvalidArg);
  EXPECT_EQ(c.SetMaxVolume(-1), PutResult::kInvalidArg);
  EXPECT_EQ(c.SetMaxVolume(kNaN), PutResult::kInvalidArg);
  EXPECT_EQ(c.Diameter(), 200.0);
  EXPECT_EQ(c.MaxVolume(), 10000.0);
}

TEST(TankConfig, StrappingTankReportsItsTableTop) {
  EngineTank tank(1, nullptr);
  TankConfig& c = tank.Config();
  c.SetShape(kShapeStrapping);
  c.SetDiameter(250);
  c.SetMaxVolume(9000);
  // Once the table has points, its highest one (180, 7000) replaces the 250 and 9000 set above.
  tank.Strapping().Add(0, 0);
  tank.Strapping().Add(180, 7000);
  EXPECT_EQ(c.Diameter(), 180.0);
  EXPECT_EQ(c.MaxVolume(), 7000.0);
}

// Without a tank, valid puts report success but store nothing, so the getters return 0. The
// manifold offset is the exception: it reads back. Arguments are checked even so, which is why
// shape 7 is refused.
TEST(TankConfig, DetachedConfigurationReportsZeroAndIgnoresPuts) {
  TankConfig c;
  c.SetManifoldOffset(3.5);
  EXPECT_EQ(c.SetShape(2), PutResult::kOk);
  EXPECT_EQ(c.SetMaxVolume(60000), PutResult::kOk);
  EXPECT_EQ(c.Shape(), 0);
  EXPECT_EQ(c.MaxVolume(), 0.0);
  EXPECT_EQ(c.ProductDensityValue(), 0.0);
  EXPECT_FALSE(c.LargeCapacity());
  EXPECT_EQ(c.ManifoldOffset(), 3.5);
  EXPECT_EQ(c.SetShape(7), PutResult::kInvalidArg);  // still checked
}

TEST(Thermistors, CoveredCountAndProductTemperature) {
  ThermistorLayout layout;
  layout.position = {10, 60, 110, 160, 210};
  // A thermistor counts as covered only when the level is more than 2.54 above it, so at 12.0 even
  // the one at 10 is not covered.
  EXPECT_EQ(CoveredThermistorCount(layout, 112.54), 2);  // 110 + 2.54 is not below
  EXPECT_EQ(CoveredThermistorCount(layout, 112.55), 3);
  EXPECT_EQ(CoveredThermistorCount(layout, 12.0), 0);
  EXPECT_EQ(CoveredThermistorCount(layout, 300.0), 5);
  EXPECT_EQ(CoveredThermistorCount(ThermistorLayout{}, 300.0), 0);

  LevelSnapshot s;
  s.level = 112.54;
  s.t = {10, 12, 30, 40, 50};
  // Two thermistors are covered, giving (10 + 12) / 2 = 11. A covered reading of NaN is left out
  // of the mean, and the result is NaN only when none remains.
  EXPECT_DOUBLE_EQ(ProductTemperature(&layout, s), 11.0);
  s.t[1] = kNaN;
  EXPECT_DOUBLE_EQ(ProductTemperature(&layout, s), 10.0);
  s.t[0] = kNaN;
  EXPECT_TRUE(std::isnan(ProductTemperature(&layout, s)));
  EXPECT_TRUE(std::isnan(ProductTemperature(nullptr, s)));

  ThermistorLayout none;
  s.t = {17.5, 1, 1, 1, 1};
  EXPECT_EQ(ProductTemperature(&none, s), 17.5);  // T1 when no position is known

  ThermistorLayout gap;  // no thermistor 1: only covered T2..Tk count
  gap.position = {kNaN, 60, 110, kNaN, kNaN};
  s.level = 150;
  // The 99s belong to thermistors without a position and would show up in the mean if used; (12 +
  // 14) / 2 = 13 remains.
  s.t = {99, 12, 14, 99, 99};
  EXPECT_DOUBLE_EQ(ProductTemperature(&gap, s), 13.0);
}

TEST(Thermistors, ReferenceHeight) {
  EngineTank tank(1, nullptr);
  tank.Config().SetShape(kShapeVertical);
  tank.Config().SetDiameter(250);
  tank.Config().SetMaxVolume(20000);
  EXPECT_DOUBLE_EQ(tank.ReferenceHeight(), 262.7);
  // A known thermistor position takes over from the earlier height: 180 x 1.3889 gives 250.
  tank.Data().SetThermistorPosition(5, 180);
  EXPECT_DOUBLE_EQ(tank.ReferenceHeight(), 180 * 1.3888888888888888);
}

TEST(TankData, OutOfRangeTemperatureNumbersAndDetachedDataChangeNothing) {
  NullEngineHost host;
  EngineTank tank(1, &host);
  const double t0 = 46000.0;
  // Thermistors are numbered 1 to 5, so 0 and 6 fall just outside on either side and must not
  // reach a neighbour's average.
  tank.Data().Temperature(t0, t0, 0, 20.0);
  tank.Data().Temperature(t0, t0, 6, 20.0);
  for (int n = 1; n <= 5; ++n) EXPECT_TRUE(std::isnan(tank.Acquisition().TemperatureAverage(n)));
  tank.Data().TemperatureAll(t0, t0, 1, 2, 3, 4, 5);
  for (int n = 1; n <= 5; ++n) EXPECT_EQ(tank.Acquisition().TemperatureAverage(n), n);
  tank.Data().Product(t0, t0 + 0.5, 100.0);
  // The two times differ here to show that the host is given the second one.
  EXPECT_EQ(host.productTime, t0 + 0.5);

  // Thermistor positions are kept even without a tank, while readings are dropped.
  TankData detached(nullptr);
  detached.SetThermistorPosition(2, 44.0);
  detached.Product(t0, t0, 1.0);  // ignored, no crash
  EXPECT_EQ(detached.ThermistorPosition(2), 44.0);
}

TEST(EngineIds, CountersWrapAfter99999) {
  // The counter is passed by reference and advances with each call. After 99999 it restarts at 1,
  // so 0 is skipped.
  int last = 99998;
  EXPECT_EQ(NextEngineId(last), 99999);
  EXPECT_EQ(NextEngineId(last), 1);
  EXPECT_EQ(NextEngineId(last), 2);
}

}  // namespace
}  // namespace zem::sld
