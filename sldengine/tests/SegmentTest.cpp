/*
 * Drives the segment builder of a tank through its life: a start, thirty-second sampling, then a
 * cut by truncation or by split and continuation, and last the preparation of initial values.
 * Readings fed to the tank's data before the start become the first sample, and later samples
 * combine the builder's working sample with each new level. The order matters throughout: readings
 * come before Start, Split before Continue, and samples before Prepare. The last test checks the
 * length arithmetic of a bare segment record.
 */
#include "sldengine/Segment.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sldengine/EngineTank.h"
#include "sldengine/tests/NullEngineHost.h"

namespace zem::sld {
namespace {

// The volume checks below work out to 100 volume units per cm of level, so the maximum of 30000 is
// reached at 300 cm and a level of 150 is half the height.
class SegmentBuilderTest : public ::testing::Test {
 protected:
  SegmentBuilderTest() : tank(1, &host) {
    tank.Config().SetShape(kShapeVertical);
    tank.Config().SetDiameter(300);
    tank.Config().SetMaxVolume(30000);
    tank.Config().SetProductDensity(0.74);
    tank.Data().SetThermistorPosition(1, 20);
    tank.Data().SetThermistorPosition(2, 80);
  }
  // Times are in days, so second offsets are scaled before they are added to t0.
  double At(double seconds) const { return t0 + seconds * kSecond; }
  // Records a sample every `step` seconds from `from` to `to` with a level ramp.
  void Fill(double from, double to, double step) {
    // The small tolerance keeps the sample at `to` when a fractional step has accumulated rounding
    // error. The slight ramp gives each sample its own level, so a test can tell which sample a
    // value came from.
    for (double s = from; s <= to + 1e-9; s += step) b().AddLevel(At(s), 150.0 - s * 1e-5);
  }
  SegmentBuilder& b() { return tank.Builder(); }

  // Declared before the tank, which is given its address, so the host is constructed first and
  // destroyed last.
  NullEngineHost host;
  EngineTank tank;
  const double t0 = 46000.0;
};

TEST_F(SegmentBuilderTest, RecordsAtMostOneSamplePerThirtySeconds) {
  b().Start(At(0), 1);
  // Start has already recorded a sample at 0. The level at 20 is too soon and is skipped, 40 is
  // taken, 60 is only 20 s after 40 and is skipped, and so on.
  for (int s = 20; s <= 200; s += 20) b().AddLevel(At(s), 150.0);
  // 0, 40, 80, 120, 160, 200
  ASSERT_EQ(b().Samples().size(), 6u);
  EXPECT_EQ(b().Record().numberOfSamples, 6);
  // A double near 46000 days resolves only to somewhat under a microsecond, hence a tolerance
  // instead of exact equality.
  EXPECT_NEAR((b().Samples()[1].time - t0) / kSecond, 40, 1e-3);
  EXPECT_NEAR(b().Samples()[5].levelHours, 200.0 / 3600.0, 1e-9);
  EXPECT_EQ(b().Record().endTime, At(200));
}

TEST_F(SegmentBuilderTest, StartTakesTheWindowAveragesAndFirstSampleSetsInitialValues) {
  // These readings precede the start by 10 s, so the window averages hold one value each and the
  // first sample must equal them exactly.
  tank.Data().Water(At(-10), At(-10), 3.0);
  tank.Data().Temperature(At(-10), At(-10), 1, 14.0);
  tank.Data().Temperature(At(-10), At(-10), 2, 16.0);
  tank.Data().Product(At(-10), At(-10), 120.0);
  b().Start(At(0), 7);
  ASSERT_EQ(b().Samples().size(), 1u);
  const SampleRecord& s = b().Samples()[0];
  EXPECT_EQ(s.level, 120.0);
  EXPECT_EQ(s.water, 3.0);
  EXPECT_EQ(s.t[0], 14.0);
  EXPECT_EQ(s.temperatureHours, 0.0);
  EXPECT_EQ(b().Record().id, 7);
  EXPECT_EQ(b().Record().initialLevel, 120.0);
  EXPECT_EQ(b().Record().initialWater, 3.0);
  EXPECT_EQ(b().Record().initialTemperature, 15.0);  // T1 and T2 covered at 120 cm
  EXPECT_EQ(b().Record().level.minimum, 120.0);
  EXPECT_EQ(b().Record().level.maximum, 120.0);
  // Later levels widen the minimum and maximum but must leave the initial level at 120.
  b().AddLevel(At(40), 119.5);
  b().AddLevel(At(80), 121.0);
  EXPECT_EQ(b().Record().level.minimum, 119.5);
  EXPECT_EQ(b().Record().level.maximum, 121.0);
  EXPECT_EQ(b().Record().initialLevel, 120.0);
}

TEST_F(SegmentBuilderTest, TruncateDropsLaterSamplesAndStops) {
  b().Start(At(0), 1);
  Fill(40, 400, 40);
  b().Truncate(At(250));
  EXPECT_FALSE(b().Running());
  // The end time is the cut itself, not the time of the last kept sample at 240.
  EXPECT_EQ(b().Record().endTime, At(250));
  EXPECT_EQ(b().Samples().size(), 7u);  // 0 .. 240
  EXPECT_EQ(b().Record().numberOfSamples, 7);
  b().AddLevel(At(500), 1.0);  // not running: ignored
  EXPECT_EQ(b().Samples().size(), 7u);
}

TEST_F(SegmentBuilderTest, SplitCarriesLaterSamplesWithHoursFromTheCut) {
  b().Start(At(0), 1);
  Fill(40, 3600, 40);
  // The cut falls between the samples at 2400 and 2440, so each side's first or last sample is
  // unambiguous.
  const double cut = At(2410);
  b().Split(cut);
  EXPECT_FALSE(b().Running());
  EXPECT_EQ(b().Record().endTime, cut);
  EXPECT_EQ(b().Samples().back().time, At(2400));
  ASSERT_EQ(b().CarryOver().size(), 30u);  // 2440 .. 3600
  // Hours are rebased to the cut: 2440 - 2410 = 30 s.
  EXPECT_NEAR(b().CarryOver()[0].levelHours, 30.0 / 3600.0, 1e-9);
  b().Continue(2);
  EXPECT_TRUE(b().Running());
  EXPECT_EQ(b().Id(), 2);
  // The continued segment starts at its first carried sample, 30 s after the cut that ended the
  // previous one.
  EXPECT_EQ(b().Record().startTime, At(2440));
  EXPECT_EQ(b().Record().endTime, At(3600));
  EXPECT_EQ(b().Record().numberOfSamples, 30);
  // Exact equality holds because Fill adds whole seconds, which a double represents without error.
  EXPECT_EQ(b().Record().initialLevel, 150.0 - 2440 * 1e-5);
  EXPECT_TRUE(b().CarryOver().empty());
  EXPECT_EQ(b().Current().time, At(3600));
  b().AddLevel(At(3620), 1.0);  // within 30 s of the last carried sample
  EXPECT_EQ(b().Samples().size(), 30u);
  b().AddLevel(At(3640), 1.0);
  EXPECT_EQ(b().Samples().size(), 31u);
}

TEST_F(SegmentBuilderTest, SplitLeavingOneSampleStartsNothing) {
  b().Start(At(0), 1);
  Fill(40, 400, 40);
  b().Split(At(390));  // only the sample at 400 goes over
  ASSERT_EQ(b().CarryOver().size(), 1u);
  // One carried sample is not enough to continue a segment, so the builder ends up stopped and
  // empty.
  b().Continue(2);
  EXPECT_FALSE(b().Running());
  EXPECT_TRUE(b().Samples().empty());
}

TEST_F(SegmentBuilderTest, PrepareFromTheFirstUsableSample) {
  tank.Data().Water(At(-10), At(-10), 2.0);
  tank.Data().Temperature(At(-10), At(-10), 1, 16.0);
  tank.Data().Temperature(At(-10), At(-10), 2, 16.0);
  tank.Data().VCF(At(-10), At(-10), 0.999);
  tank.Data().Product(At(-10), At(-10), 150.0);  // first evaluation: the start-up mark
  // Comes after the Product call, whose first evaluation sets the mark too; the later call decides
  // the delivery time.
  tank.MarkStartup(At(-600));
  b().Start(At(0), 1);
  // Changed after Start, so sample 0 keeps 2.0 and 0.999 while the samples from index 1 on record
  // 4.0 and 0.998. That shows which sample Prepare reads.
  b().Current().water = 4.0;
  b().Current().vcf = 0.998;
  Fill(40, 400, 40);
  b().SetFirstUsable(1);
  b().Prepare(false);
  // A reference, so the check after the second Prepare sees the live record.
  const SegmentRecord& r = b().Record();
  // Counted from the segment start at 0, not from the first usable sample at 40, which would give
  // 640 s.
  EXPECT_NEAR(r.timeSinceDelivery, 600 * kSecond, 1e-12);
  EXPECT_EQ(r.initialWater, 4.0);  // from sample 1
  EXPECT_EQ(r.initialVcf, 0.998);
  // The level used is the 150.0 of the start. Sample 1 holds 149.9996, which would give 14599.96
  // and miss the tolerance.
  EXPECT_NEAR(r.initialGrossVolume, (150.0 - 4.0) * 100.0, 1e-6);
  EXPECT_NEAR(r.initialFractionCapacity, 14600.0 / 30000.0, 1e-9);
  EXPECT_NEAR(r.initialFractionHeight, 0.5, 1e-12);
  EXPECT_EQ(r.submergedThermistors, 2);
  EXPECT_EQ(r.initialTemperature, 16.0);
  EXPECT_EQ(r.initialTemperatureCopy, 16.0);
  EXPECT_EQ(r.averageTemperature.mean, 16.0);
  // 16 degC above the 15 degC reference with a VCF below 1: (0.998 - 1) / (15 - 16).
  EXPECT_NEAR(r.expansionCoefficient, 0.002, 1e-15);
  // Prepared once; forced again it keeps the delivery context.
  b().Current() = SampleRecord{};
  b().Prepare(false);
  EXPECT_EQ(r.initialWater, 4.0);
}

TEST_F(SegmentBuilderTest, PrepareDeliveryContextAndExpansionCoefficientCases) {
  tank.Data().Temperature(At(-10), At(-10), 1, 14.0);
  tank.Data().VCF(At(-10), At(-10), 0.999);  // below the reference, VCF below 1
  tank.Data().Product(At(-10), At(-10), 150.0);
  // A delivery not earlier than the segment start counts as 0.125 days.
  tank.Delivery().LastAccepted().endTime = At(100);
  // The ratio and temperature rise are expected in the record unchanged.
  tank.Delivery().LastAccepted().ratio = 0.3;
  tank.Delivery().LastAccepted().temperatureRise = 1.5;
  b().Start(At(0), 1);
  Fill(40, 200, 40);
  b().Prepare(false);
  EXPECT_EQ(b().Record().timeSinceDelivery, 0.125);
  EXPECT_EQ(b().Record().deliveryRatio, 0.3);
  EXPECT_EQ(b().Record().groupTemperatureRise, 1.5);
  // The formula would give (0.999 - 1) / (15 - 14) = -0.001; for this combination the coefficient
  // is 0 instead.
  EXPECT_EQ(b().Record().expansionCoefficient, 0.0);
}

TEST(SegmentRecord, LengthIsTruncatedSecondsAndNeverNegative) {
  SegmentRecord r;
  r.startTime = 46000.0;
  r.endTime = 46000.0 + 90.7 / 86400.0;
  EXPECT_EQ(r.LengthSeconds(), 90);
  // An end 0.1 days before the start clamps both length and duration to 0, and the record still
  // counts as valid.
  r.endTime = r.startTime - 0.1;
  EXPECT_EQ(r.LengthSeconds(), 0);
  EXPECT_EQ(r.Duration(), 0.0);
  EXPECT_TRUE(r.Valid());
}

}  // namespace
}  // namespace zem::sld
