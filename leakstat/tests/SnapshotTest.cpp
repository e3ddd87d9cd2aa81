// Segment, test and segment-buffer snapshots, groups, the site configuration and the
// delivery list.
#include <cmath>

#include "leakstat/tests/EngineFixture.h"

namespace zem::leakstat::test {
namespace {

using LEAKSTATLib::IDelivery;
using LEAKSTATLib::ISegment;
using LEAKSTATLib::ISegmentBuffer;
using LEAKSTATLib::ITest;

// Checks which objects handed to clients are frozen copies and which follow the engine. Segments,
// tests and deliveries are copied at the call, so later engine changes show only in a newly
// fetched object. The segment buffer is one shared view for each tank, and a new request binds it
// to another test. The remaining tests cover reset values, empty texts and the three-entry
// delivery list, whose order decides what is dropped.
class LeakStatSnapshots : public EngineFixture {};

sld::SegmentRecord HeldSegment(int id, double start, double hours, double level) {
  sld::SegmentRecord s;
  s.id = id;
  s.startTime = start;
  // Times are in days, so hours are divided by 24: 3 hours add 0.125.
  s.endTime = start + hours / 24.0;
  s.numberOfSamples = 100;
  s.initialLevel = level;
  s.initialTemperature = 15.5;
  // Differs from the initial temperature on purpose, so that a test can tell which of the two a
  // getter returns.
  s.averageTemperature.mean = 15.9;
  s.mn = -0.1;
  s.groupmn = -0.1;
  return s;
}

TEST_F(LeakStatSnapshots, SegmentCopiesLengthValidityAndTheirValues) {
  CStatTank& tank = MakeTank(1);
  // A reference to the builder's own record: writing through it changes the engine, which is how
  // the copy is tested below.
  sld::SegmentRecord& r = tank.Engine().Builder().Record();
  r = HeldSegment(5, 46000.0, 0.0, 120.0);  // end = start
  // Must follow the assignment above, which replaces the whole record. A code other than 0 makes
  // the segment read as not valid.
  r.inconclusiveCode = sld::kSegmentTooShort;
  com::ComPtr<ISegment> seg;
  ASSERT_EQ(tank.GetSegment(5, seg.put()), S_OK);
  ASSERT_TRUE(seg);
  std::int32_t length = -1, valid = -1;
  seg->get_Length(&length);
  seg->get_Valid(&valid);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(valid, 0);

  // A snapshot does not follow the engine.
  r.endTime = r.startTime + 1.5 / 24.0;
  r.inconclusiveCode = 0;
  seg->get_Length(&length);
  EXPECT_EQ(length, 0);
  com::ComPtr<ISegment> again;
  ASSERT_EQ(tank.GetSegment(5, again.put()), S_OK);
  again->get_Length(&length);
  again->get_Valid(&valid);
  // The length is in whole seconds: 1.5 hours x 3600 = 5400.
  EXPECT_EQ(length, 5400);
  EXPECT_EQ(valid, 1);
  double avg = 0;
  again->get_AverageTemperature(&avg);
  EXPECT_EQ(avg, 15.9);

  com::ComPtr<ISegment> none;
  // Id 0 and an unknown id are treated alike: S_OK and a null pointer.
  EXPECT_EQ(tank.GetSegment(0, none.put()), S_OK);
  EXPECT_FALSE(none);
  EXPECT_EQ(tank.GetSegment(77, none.put()), S_OK);
  EXPECT_FALSE(none);
}

TEST_F(LeakStatSnapshots, BufferWalksTheRunningTestAndFailsOnceItCompleted) {
  CStatTank& tank = MakeTank(1);
  sld::TestAccumulator& test = tank.Engine().Test();
  // The buffer finds segments only while the id asked for equals that of the running test.
  test.Record().id = 8;
  test.AddSegment(HeldSegment(21, 46000.0, 3.0, 120.0));
  test.AddSegment(HeldSegment(22, 46000.5, 4.0, 121.0));

  com::ComPtr<ISegmentBuffer> buffer;
  ASSERT_EQ(tank.GetSegmentBuffer(8, buffer.put()), S_OK);
  std::int32_t count = 0, id = 0;
  buffer->NumberOfValidSegments(&count);
  EXPECT_EQ(count, 2);
  // Positions count from 0, so 1 is the second segment, id 22, and 2 is already past the end.
  EXPECT_EQ(buffer->ReloadAt(1), S_OK);
  buffer->get_Id(&id);
  EXPECT_EQ(id, 22);
  double avg = 0, initial = 0;
  buffer->get_AverageTemperature(&avg);
  buffer->get_InitialTemperature(&initial);
  EXPECT_EQ(avg, initial);  // the view reports the initial temperature
  EXPECT_EQ(buffer->ReloadAt(2), E_INVALIDARG);
  buffer->get_Id(&id);
  EXPECT_EQ(id, 22);  // kept
  EXPECT_EQ(buffer->Reload(21), S_OK);
  buffer->get_Id(&id);
  EXPECT_EQ(id, 21);
  EXPECT_EQ(buffer->Reload(99), E_INVALIDARG);

  // The same view, rebound to a test that is not running.
  com::ComPtr<ISegmentBuffer> same;
  ASSERT_EQ(tank.GetSegmentBuffer(7, same.put()), S_OK);
  // Both pointers are the same object, so the request for test 7 also changes what the earlier
  // holder sees.
  EXPECT_EQ(same.get(), buffer.get());
  buffer->NumberOfValidSegments(&count);
  EXPECT_EQ(count, 0);
  // E_FAIL means that the bound test isn't running; E_INVALIDARG, above, means that it is but has
  // no such segment.
  EXPECT_EQ(buffer->ReloadAt(0), E_FAIL);
  EXPECT_EQ(buffer->Reload(21), E_FAIL);
}

TEST_F(LeakStatSnapshots, TestCopiesTheRecordAndTheTrackersAtTheCall) {
  CStatTank& tank = MakeTank(1);
  sld::TestRecord& t = tank.Engine().Test().Record();
  t.id = 3;
  // The record mixes units and the snapshot converts them: 2.5 hours become 9000 seconds, a
  // minimum duration of 0.125 days becomes 10800 seconds, and a deviation of 3.0 gives a variance
  // of 9.0.
  t.totalHours = 2.5;
  t.initialLevel.stdDev = 3.0;
  t.duration.minimum = 0.125;
  t.leakRate = -0.4;
  com::ComPtr<ITest> test;
  ASSERT_EQ(tank.GetTest(3, test.put()), S_OK);
  ASSERT_TRUE(test);
  std::int32_t total = 0, shortest = 0;
  double variance = 0, evaporation = 0, throughput = -1, rate = 0;
  test->get_TotalTime(&total);
  test->get_ShortestSegmentLength(&shortest);
  test->get_ProductLevelVariance(&variance);
  test->get_EvaporationVolume(&evaporation);
  test->get_DailyThroughput(&throughput);
  test->get_LeakRate(&rate);
  EXPECT_EQ(total, 9000);
  EXPECT_EQ(shortest, 10800);
  EXPECT_EQ(variance, 9.0);
  // A value that was never worked out reads as NaN, while a throughput without days reads as 0.
  EXPECT_TRUE(std::isnan(evaporation));
  EXPECT_EQ(throughput, 0.0);  // no day kept
  EXPECT_EQ(rate, -0.4);

  // A day of throughput shows in the next snapshot of the same test, not in this one.
  tank.Engine().Throughput().DailyDispensed().AddDay(46000, 800.0);
  com::ComPtr<ITest> later;
  ASSERT_EQ(tank.GetTest(3, later.put()), S_OK);
  later->get_DailyThroughput(&throughput);
  EXPECT_EQ(throughput, 800.0);
  test->get_DailyThroughput(&throughput);
  EXPECT_EQ(throughput, 0.0);
}

// ---- groups, site configuration, deliveries ----

TEST_F(LeakStatSnapshots, ManifoldDataStartsAtItsResetValues) {
  root_->CreateGroup(3);
  CGroup* g = root_->GroupById(3);
  const ManifoldValues& m = g->Manifold()->Values();
  EXPECT_EQ(m.validManifold, 1);
  EXPECT_EQ(m.height1, 0.0);
  // Results not yet measured start as NaN, so they can't be taken for a real 0.
  EXPECT_TRUE(std::isnan(m.htDeltaAvgG));
  com::ComPtr<LEAKSTATLib::IGroupConfig> config;
  ASSERT_EQ(g->get_GroupConfig(config.put()), S_OK);
  config->put_Type(2);
  EXPECT_EQ(root_->GroupType(3), 2);
  // An unknown group gives type 0 instead of an error.
  EXPECT_EQ(root_->GroupType(4), 0);
}

TEST_F(LeakStatSnapshots, SiteConfigurationEmptyTextReadsNull) {
  CSiteConfig* site = root_->Site();
  // Starts with text so that the first read must replace it.
  com::Bstr v("x");
  site->put_City(com::Bstr("Ghent"));
  site->get_City(&v);
  EXPECT_EQ(v, "Ghent");
  site->put_City(com::Bstr(""));
  site->get_City(&v);
  EXPECT_TRUE(v.IsNull());
  site->get_Zip(&v);
  EXPECT_TRUE(v.IsNull());
}

std::vector<int> DeliveryIds(const CDeliveries& d) {
  std::vector<int> ids;
  for (const auto& r : d.Records()) ids.push_back(r.deliveryId);
  return ids;
}

void AddDelivery(CDeliveries& d, int tank, int id) {
  d.Add(tank, id, com::Variant::Date(46000.0), com::Variant::Date(46000.0), com::Variant::Date(46000.1),
        com::Variant::Date(46000.1), 1000.0, 990.0, 14.0);
}

// A full list drops its oldest entry before it looks for a repeat. With 2, 3, 4 held, adding 3
// drops 2, then finds 3 and adds nothing, leaving two entries. Adding 2 drops the old 2 first, so
// the new one is no repeat and goes to the end.
TEST_F(LeakStatSnapshots, DeliveryListKeepsThreeDropsTheOldestFirst) {
  struct Case {
    std::vector<int> added;
    std::vector<int> kept;
  };
  const Case cases[] = {
      {{1, 2, 3, 4}, {2, 3, 4}},
      {{1, 2, 3, 4, 3}, {3, 4}},     // the oldest goes, the repeat is not added
      {{1, 2, 3, 4, 2}, {3, 4, 2}},
      {{0, 0}, {0, 0}},              // id 0 is never a repeat
  };
  for (const Case& c : cases) {
    auto d = com::MakeObject<CDeliveries>();
    for (int id : c.added) AddDelivery(*d, 1, id);
    EXPECT_EQ(DeliveryIds(*d), c.kept);
  }
}

TEST_F(LeakStatSnapshots, DeliveriesFoundByIdAloneAndHandedOutAsCopies) {
  auto d = com::MakeObject<CDeliveries>();
  AddDelivery(*d, 1, 10);
  AddDelivery(*d, 2, 11);
  AddDelivery(*d, 2, 12);
  EXPECT_EQ(d->UpdateProduct(99, 10, 1, 2, 3, 4), S_OK);  // the tank id takes no part
  EXPECT_EQ(d->UpdateProduct(1, 13, 1, 2, 3, 4), S_FALSE);
  EXPECT_EQ(d->UpdateTemperature(1, 10, 12.0, 13.0), S_OK);
  // Id 0 is accepted with S_OK though no delivery has it, while an unknown id such as 13 gives
  // S_FALSE.
  EXPECT_EQ(d->UpdateTemperature(1, 0, 12.0, 13.0), S_OK);

  com::ComPtr<IDelivery> copy;
  // Here the tank id does count: the search goes back from the newest entry to the first one of
  // that tank.
  ASSERT_EQ(d->GetLastDelivery(1, copy.put()), S_OK);  // tank 1's only one is the oldest
  ASSERT_TRUE(copy);
  std::int32_t id = 0;
  double endVolume = 0, endTemperature = 0, startTemperature = 0;
  copy->get_DeliveryId(&id);
  copy->get_EndNetProductVolume(&endVolume);
  copy->get_EndTemperature(&endTemperature);
  EXPECT_EQ(id, 10);
  EXPECT_EQ(endVolume, 4.0);
  EXPECT_EQ(endTemperature, 13.0);
  d->UpdateTemperature(1, 10, 20.0, 21.0);
  copy->get_StartTemperature(&startTemperature);
  EXPECT_EQ(startTemperature, 12.0);  // a copy

  ASSERT_EQ(d->GetLastDelivery(2, copy.put()), S_OK);
  copy->get_DeliveryId(&id);
  EXPECT_EQ(id, 12);
  EXPECT_EQ(d->GetLastDelivery(3, copy.put()), S_FALSE);
  // The pointer held delivery 12 before the call, so a failed search leaves no old result behind.
  EXPECT_FALSE(copy);
  EXPECT_EQ(d->GetDelivery(1, 77, copy.put()), S_FALSE);
  EXPECT_FALSE(copy);
  EXPECT_EQ(d->GetDelivery(1, 0, copy.put()), S_OK);
  EXPECT_FALSE(copy);
}

}  // namespace
}  // namespace zem::leakstat::test
