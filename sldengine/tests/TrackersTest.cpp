#include "sldengine/Trackers.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sldengine/EngineTank.h"
#include "sldengine/tests/Replay.h"
#include "sldengine/tests/NullEngineHost.h"

namespace zem::sld {
namespace {

// Vertical tank, 100 litres per cm.
void Configure(EngineTank& tank) {
  tank.Config().SetShape(kShapeVertical);
  tank.Config().SetDiameter(300);
  tank.Config().SetMaxVolume(30000);
}

TEST(DayTotals, AddDayRules) {
  DayTotals d;
  d.AddDay(100, 2.0);
  d.AddDay(100, 3.0);  // same day adds
  ASSERT_EQ(d.Entries().size(), 1u);
  EXPECT_EQ(d.Entries()[0].value, 5.0);
  d.AddDay(103, 1.0);  // missing days count 0
  ASSERT_EQ(d.Entries().size(), 4u);
  EXPECT_EQ(d.Entries()[1].tick, 101u);
  EXPECT_EQ(d.Entries()[1].value, 0.0);
  EXPECT_DOUBLE_EQ(d.Average(), 6.0 / 4.0);
  d.AddDay(104, kNaN);  // ignored
  EXPECT_EQ(d.Entries().size(), 4u);
  d.AddDay(99, 7.0);  // earlier than the newest: start again
  ASSERT_EQ(d.Entries().size(), 1u);
  EXPECT_EQ(d.Average(), 7.0);
  d.AddDay(130, 1.0);  // 31 days on: filled, 31 entries at most
  ASSERT_EQ(d.Entries().size(), 31u);
  EXPECT_EQ(d.Entries().front().tick, 100u);
  EXPECT_DOUBLE_EQ(d.Average(), 1.0 / 31.0);
  d.AddDay(162, 4.0);  // 32 days on: start again
  ASSERT_EQ(d.Entries().size(), 1u);
  EXPECT_EQ(d.Average(), 4.0);
}

// Measures a delivery from `from` to `to` cm; the samples are hours apart, so each
// window average is the last sample, and the level change reads as movement only.
struct DeliveryCase {
  double from, to;
  bool counts;
};

void Deliver(EngineTank& tank, double t0, double from, double to) {
  tank.Data().Product(t0, t0, from);
  tank.Data().Temperature(t0, t0, 1, 12.0);
  tank.Delivery().Begin();
  const double t1 = t0 + 2.0 * kHour;
  tank.Data().Temperature(t1, t1, 1, 14.0);
  tank.Data().Product(t1, t1, to);
  tank.Delivery().End();
}

TEST(DeliveryTracker, AcceptanceLimits) {
  const double t0 = 46000.0 + 10 * kHour;
  for (const DeliveryCase& c : {DeliveryCase{100, 101.5, false},   // 150 litres
                                DeliveryCase{100, 104, false},     // ratio 0.04
                                DeliveryCase{100, 130, true},      // 3000 into 10000
                                DeliveryCase{100, 90, false}}) {   // a fall
    NullEngineHost host;
    EngineTank tank(1, &host);
    Configure(tank);
    Deliver(tank, t0, c.from, c.to);
    const DeliveryResult measured = tank.Delivery().Current();
    const double before = tank.Delivery().LastAccepted().endTime;
    tank.Delivery().Accept();
    const DeliveryResult& last = tank.Delivery().LastAccepted();
    EXPECT_EQ(tank.Delivery().Current().gross, 0.0);  // zeroed in every case
    if (!c.counts) {
      EXPECT_EQ(last.endTime, before) << c.to;  // still the start-up mark
      EXPECT_TRUE(tank.Delivery().DeliveriesPerDay().Entries().empty());
      continue;
    }
    EXPECT_NEAR(measured.gross, 3000.0, 1e-6);
    EXPECT_NEAR(last.ratio, 0.3, 1e-12);
    EXPECT_NEAR(last.duration, 2.0 * kHour, 1e-9);
    EXPECT_EQ(last.endTime, t0 + 2.0 * kHour);
    // Delivered temperature: (14 x 13000 - 12 x 10000) / 3000.
    EXPECT_NEAR(last.temperature, (14.0 * 13000 - 12.0 * 10000) / 3000.0, 1e-9);
    EXPECT_NEAR(last.temperatureRise, last.temperature - 12.0, 1e-12);
    EXPECT_TRUE(std::isnan(last.net));  // no VCF samples
    EXPECT_EQ(tank.Throughput().Delivered(), 3000.0);  // gross stands in for net
    ASSERT_EQ(tank.Delivery().VolumePerDay().Entries().size(), 1u);
    EXPECT_EQ(tank.Delivery().VolumePerDay().Entries()[0].tick, 46000u);
    EXPECT_NEAR(tank.Delivery().VolumePerDay().Average(), 3000.0, 1e-6);
  }
}

TEST(DeliveryTracker, ManifoldDeliveryCountsOnlyWhenEveryTankPasses) {
  const double t0 = 46000.0 + 10 * kHour;
  for (double secondTo : {130.0, 101.0}) {
    NullEngineHost host;
    EngineTank lead(1, &host), other(2, &host);
    Configure(lead);
    Configure(other);
    lead.SetGroupId(7);
    other.SetGroupId(7);
    lead.SetGroupLinks(true, &other, nullptr);
    other.SetGroupLinks(false, &lead, nullptr);
    Deliver(lead, t0, 100, 130);
    Deliver(other, t0, 100, secondTo);
    other.Delivery().Accept();  // not the lead: does nothing
    EXPECT_GT(lead.Delivery().Current().gross, 0.0);
    lead.Delivery().Accept();
    const bool counts = secondTo == 130.0;
    EXPECT_EQ(lead.Delivery().LastAccepted().gross > 0.0, counts);
    EXPECT_EQ(other.Delivery().LastAccepted().gross > 0.0, counts);
    EXPECT_EQ(other.Delivery().Current().gross, 0.0);
  }
}

TEST(ThroughputTracker, DailySnapshotsWhileQuietInTheEarlyHours) {
  using replay::Replay;
  auto r = Replay::FromText(
      "@start 2026-03-01 23:00:00\n"
      "@tank 1 shape=0 diameter=300 maxvolume=30000\n"
      "time,level,water\n"
      "0..2h@20s,150,2\n"           // quiet from 23:30, first snapshot at 00:00
      "30h..31h@20s,145,2\n"        // next day 05:00: too late in the day
      "49h..50h@20s,140,2\n");      // the day after, 00:00: one value for both days
  r->Run();
  EngineTank& tank = r->Tank(1);
  const DayTotals& dispensed = tank.Throughput().DailyDispensed();
  ASSERT_EQ(dispensed.Entries().size(), 1u);
  const int day2 = static_cast<int>(r->Start()) + 1;
  EXPECT_EQ(static_cast<int>(dispensed.Entries()[0].tick), day2 + 2);
  EXPECT_NEAR(dispensed.Entries()[0].value, 1000.0, 1e-6);  // 10 cm x 100 l/cm
  EXPECT_EQ(tank.Throughput().SnapshotDay(), day2 + 2);
  EXPECT_NEAR(tank.Throughput().SnapshotVolume(), 13800.0, 1e-6);
  // Days without deliveries count 0 in the delivery totals.
  ASSERT_EQ(tank.Delivery().DeliveriesPerDay().Entries().size(), 1u);
  EXPECT_EQ(tank.Delivery().DeliveriesPerDay().Average(), 0.0);
}

TEST(StoredTemperatureTracker, SixHourlySamplesOutsideTheDeliveryShadow) {
  NullEngineHost host;
  EngineTank tank(1, &host);
  Configure(tank);
  const double t0 = 46000.0;
  tank.MarkStartup(t0);
  StoredTemperatureTracker& s = tank.StoredTemperature();
  auto feed = [&](double t, double temperature) {
    tank.Data().Temperature(t, t, 1, temperature);
    s.Tick(t);
  };
  feed(t0 + 5.9 * kHour, 10.0);  // within 6 h of the start-up mark
  EXPECT_TRUE(s.Temperatures().empty());
  feed(t0 + 6.0 * kHour, 10.0);
  ASSERT_EQ(s.Temperatures().size(), 1u);
  feed(t0 + 11.9 * kHour, 99.0);  // less than 6 h after the last sample
  EXPECT_EQ(s.Temperatures().size(), 1u);
  for (int i = 1; i <= 20; ++i) feed(t0 + (6.0 + 6.0 * i) * kHour, 10.0 + 0.1 * i);
  ASSERT_EQ(s.Temperatures().size(), 20u);  // the 21st pushed out the first
  EXPECT_DOUBLE_EQ(s.Temperatures().front(), 10.1);
  EXPECT_NEAR(s.Summary().slope, 0.1, 1e-9);
  EXPECT_NEAR(s.Summary().mean, 11.05, 1e-9);
  EXPECT_NEAR(s.Summary().span, 19.0, 1e-12);
  EXPECT_NEAR(s.Summary().residualStdDev, 0.0, 1e-6);
  EXPECT_EQ(s.LastSampleTime(), t0 + 126.0 * kHour);
}

TEST(StoredTemperatureTracker, NaNTemperatureIsNotStored) {
  NullEngineHost host;
  EngineTank tank(1, &host);
  Configure(tank);
  tank.Data().SetThermistorPosition(1, 20.0);  // a thermistor, but no reading yet
  tank.MarkStartup(46000.0);
  tank.StoredTemperature().Tick(46000.0 + 7 * kHour);
  EXPECT_TRUE(tank.StoredTemperature().Temperatures().empty());
  EXPECT_EQ(tank.StoredTemperature().LastSampleTime(), 0.0);
}

}  // namespace
}  // namespace zem::sld
