// The root, its tanks and groups: ids, links, counters, the completion rule and the
// automatic reset, driven on the objects themselves.
#include <cmath>

#include "leakstat/tests/EngineFixture.h"

namespace zem::leakstat::test {
namespace {

using LEAKSTATLib::IGroup;
using LEAKSTATLib::ITank;
using LEAKSTATLib::ITest;

// Fills engine records by hand, closes segments through the fixture and checks the return codes,
// the counters and the events collected in events_. The completion, reset and group tests share
// one path: EndSegment announces the segment, the test's hours and span decide whether the test
// completes, and a completed test takes its next id from the root's counter. An automatic reset
// may then clear the tank. In a group the lead does this for the others, so the order in which
// tanks are created matters.
class LeakStatRoot : public EngineFixture {};

TEST_F(LeakStatRoot, TanksAndGroupsByIdAndUnknownIds) {
  // Creating an id that exists succeeds and adds nothing, so a caller may repeat the call without
  // checking first.
  EXPECT_EQ(root_->CreateTank(5), S_OK);
  EXPECT_EQ(root_->CreateTank(5), S_OK);
  EXPECT_EQ(root_->Tanks().size(), 1u);
  EXPECT_EQ(root_->CreateGroup(2), S_OK);
  EXPECT_EQ(root_->CreateGroup(2), S_OK);
  EXPECT_EQ(root_->Groups().size(), 1u);

  com::ComPtr<ITank> tank;
  EXPECT_EQ(root_->get_Tank(5, tank.put()), S_OK);
  std::int32_t id = 0;
  ASSERT_TRUE(tank);
  EXPECT_EQ(tank->get_Id(&id), S_OK);
  EXPECT_EQ(id, 5);

  com::ComPtr<ITank> none;
  EXPECT_EQ(root_->get_Tank(7, none.put()), E_INVALIDARG);
  EXPECT_FALSE(none);
  com::ComPtr<IGroup> noGroup;
  EXPECT_EQ(root_->get_Group(3, noGroup.put()), E_INVALIDARG);
  EXPECT_FALSE(noGroup);
  // The start value of 99 shows that a failed get_State still writes its output, as 0.
  std::uint32_t flags = 99;
  EXPECT_EQ(root_->get_State(7, &flags), E_INVALIDARG);
  EXPECT_EQ(flags, 0u);
}

TEST_F(LeakStatRoot, GroupLinksFollowCreationOrder) {
  // The order 3, 1, 2 differs from the numeric order, so a lead or link picked by lowest id would
  // fail here.
  for (int id : {3, 1, 2}) MakeTank(id, 9);
  const auto& t3 = root_->TankById(3)->Engine();
  const auto& t1 = root_->TankById(1)->Engine();
  const auto& t2 = root_->TankById(2)->Engine();
  EXPECT_TRUE(t3.IsLead());
  EXPECT_FALSE(t1.IsLead());
  EXPECT_FALSE(t2.IsLead());
  using Links = std::array<sld::EngineTank*, 2>;
  // A tank's links are the other members in creation order, with itself left out: tank 1 sees 3
  // and then 2.
  EXPECT_EQ(t3.Links(), (Links{&root_->TankById(1)->Engine(), &root_->TankById(2)->Engine()}));
  EXPECT_EQ(t1.Links(), (Links{&root_->TankById(3)->Engine(), &root_->TankById(2)->Engine()}));
  EXPECT_EQ(t2.Links(), (Links{&root_->TankById(3)->Engine(), &root_->TankById(1)->Engine()}));

  // Leaving the group unlinks the tank and makes the next one lead.
  root_->TankById(3)->put_GroupId(0);
  EXPECT_FALSE(t3.IsLead());
  EXPECT_EQ(t3.Links(), (Links{nullptr, nullptr}));
  EXPECT_TRUE(t1.IsLead());
  // The remaining link moves up to the first slot, so an empty slot comes after the used ones.
  EXPECT_EQ(t1.Links(), (Links{&root_->TankById(2)->Engine(), nullptr}));
}

// A group holds three tanks, the lead and its two links. The fourth keeps its group id but drives
// itself and has no links.
TEST_F(LeakStatRoot, FourthTankOfAGroupRunsUngrouped) {
  for (int id : {1, 2, 3, 4}) MakeTank(id, 9);
  const auto& fourth = root_->TankById(4)->Engine();
  EXPECT_TRUE(fourth.DrivesGroup());
  EXPECT_EQ(fourth.Links(), (std::array<sld::EngineTank*, 2>{nullptr, nullptr}));
  // The exclusion works both ways: none of the three grouped tanks points at the fourth.
  for (int id : {1, 2, 3})
    for (sld::EngineTank* link : root_->TankById(id)->Engine().Links()) EXPECT_NE(link, &fourth);
}

TEST_F(LeakStatRoot, SwitchesAndConstants) {
  std::int32_t on = -1;
  // The switch stores on or off, not the number given, so 5 reads back as 1.
  EXPECT_EQ(root_->put_StatisticsLeakAutoReset(5), S_OK);
  EXPECT_EQ(root_->get_StatisticsLeakAutoReset(&on), S_OK);
  EXPECT_EQ(on, 1);
  EXPECT_EQ(root_->put_StatisticsLeakAutoReset(0), S_OK);
  EXPECT_EQ(root_->get_StatisticsLeakAutoReset(&on), S_OK);
  EXPECT_EQ(on, 0);
  double v = 0;
  EXPECT_EQ(root_->get_StatisticsDistanceFromMean(&v), S_OK);
  EXPECT_EQ(v, 2.0);
  EXPECT_EQ(root_->get_StatisticsLargeCapacityThreshold(&v), S_OK);
  EXPECT_EQ(v, 49210.353192);
}

TEST_F(LeakStatRoot, DestroyKeepsTheSiteConfigurationAndDetachesHeldTanks) {
  MakeTank(1, 4);
  MakeTank(2, 4);
  // The tanks carry group id 4 already; this adds the group object that get_Group looks up.
  root_->CreateGroup(4);
  com::Bstr name("North");
  com::ComPtr<LEAKSTATLib::ISiteConfig> site;
  ASSERT_EQ(root_->get_SiteConfig(site.put()), S_OK);
  site->put_Name(name);
  com::ComPtr<LEAKSTATLib::IDeliveries> deliveries;
  ASSERT_EQ(root_->get_Deliveries(deliveries.put()), S_OK);
  deliveries->Add(1, 10, com::Variant::Date(1.0), com::Variant::Date(1.0), com::Variant::Date(2.0),
                  com::Variant::Date(2.0), 100, 99, 15);
  // This reference keeps tank 2 alive after Destroy has dropped it from the root.
  com::ComPtr<ITank> held;
  ASSERT_EQ(root_->get_Tank(2, held.put()), S_OK);

  EXPECT_EQ(root_->Destroy(), S_OK);
  com::ComPtr<ITank> gone;
  EXPECT_EQ(root_->get_Tank(1, gone.put()), E_INVALIDARG);
  com::ComPtr<IGroup> group;
  EXPECT_EQ(root_->get_Group(4, group.put()), E_INVALIDARG);
  EXPECT_TRUE(root_->DeliveryList()->Records().empty());
  com::Bstr read;
  // The interface fetched before Destroy still reads the name, so a caller need not fetch the site
  // configuration again.
  site->get_Name(&read);
  EXPECT_EQ(read, "North");

  // The held tank lost its links to the released tank 1 and its owner: a reset and a
  // group change reach nothing that is gone.
  EXPECT_EQ(held->Reset(), S_OK);
  EXPECT_EQ(held->put_GroupId(0), S_OK);
  EXPECT_TRUE(events_.empty());
}

TEST_F(LeakStatRoot, SegmentAndTestIdsWrapAfter99999) {
  CStatTank& tank = MakeTank(1);
  root_->LastSegmentId() = 99999;
  // The test counter starts one lower than the segment counter to show both sides of the limit:
  // 99999 is still given out, and the draw after it gives 1, not 0.
  root_->LastTestId() = 99998;
  // On a new tank, starting a segment draws a segment id and also a test id, as no test is running
  // yet.
  ASSERT_TRUE(tank.Engine().StartSegment(46000.0));
  std::int32_t segment = -1, test = -1;
  tank.get_RunningSegmentId(&segment);
  tank.get_RunningTestId(&test);
  EXPECT_EQ(segment, 1);
  EXPECT_EQ(test, 99999);
  EXPECT_EQ(root_->NextTestId(), 1);
}

// ---- completion rule ----

struct CompletionCase {
  const char* name;
  double hours;
  // Time from the start of the test to its end, which can be far longer than the quiet hours
  // collected in it.
  double days;
  bool largeCapacity;
  bool complete;
};

class CompletionRule : public EngineFixture, public ::testing::WithParamInterface<CompletionCase> {};

// The rule has two ways to complete: enough quiet hours, or fewer hours spread over a long enough
// span. With 14.9 hours a test is incomplete after 2 days but complete after 30.
TEST_P(CompletionRule, QuietHoursAndSpanCompleteATest) {
  const CompletionCase& c = GetParam();
  CStatTank& tank = MakeTank(1);
  if (c.largeCapacity) tank.put_LCMode(1);
  sld::TestRecord& t = tank.Engine().Test().Record();
  // The ids 7 and 3 are set by hand so that they can't be confused with 1, the first id the root's
  // counter gives out.
  t.id = 7;
  t.totalHours = c.hours;
  t.startTime = 46000.0;
  t.endTime = 46000.0 + c.days;
  tank.Engine().Builder().Record().id = 3;
  EndSegment(tank);

  // An event is recorded as its kind, the tank id and the segment or test id. The segment is
  // announced whether or not the test completes.
  EXPECT_EQ(Events(DISPID_ALGORITHMEVENTS_NEWSEGMENT), (std::vector<FiredEvent>{{1, 1, 3}}));
  std::int32_t isNew = -1, last = -1, running = -1;
  tank.IsNewTest(&isNew);
  tank.get_LastTestId(&last);
  tank.get_RunningTestId(&running);
  if (c.complete) {
    EXPECT_EQ(Events(DISPID_ALGORITHMEVENTS_NEWTEST), (std::vector<FiredEvent>{{2, 1, 7}}));
    EXPECT_EQ(isNew, 1);
    EXPECT_EQ(last, 7);
    EXPECT_EQ(running, 1);  // the next id of the root's counter
  } else {
    EXPECT_TRUE(Events(DISPID_ALGORITHMEVENTS_NEWTEST).empty());
    EXPECT_EQ(isNew, 0);
    EXPECT_EQ(last, 0);
    // An incomplete test keeps its id, and later segments go on adding to it.
    EXPECT_EQ(running, 7);
  }
}

// The cases stand close to the limits: 14.9 and 15.0 hours, 39.9 and 40.0 for large capacity. A
// span of exactly 24 days is not enough. The names become part of the test names, so they must be
// unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompletionRule,
    ::testing::Values(CompletionCase{"FifteenHours", 15.0, 2.0, false, true},
                      CompletionCase{"ShortOfFifteen", 14.9, 2.0, false, false},
                      CompletionCase{"SpreadOverThirtyDays", 14.9, 30.0, false, true},
                      CompletionCase{"TooFewOverThirtyDays", 5.9, 30.0, false, false},
                      CompletionCase{"SpreadNeedsMoreThan24Days", 14.9, 24.0, false, false},
                      CompletionCase{"LargeCapacitySpread", 16.1, 25.0, true, true},
                      CompletionCase{"LargeCapacityNeedsForty", 39.9, 2.0, true, false},
                      CompletionCase{"LargeCapacityForty", 40.0, 2.0, true, true}),
    [](const auto& p) { return std::string(p.param.name); });

// The flag is cleared by the call to GetTest, not by a successful find: asking for an id that
// doesn't exist is enough to lose it.
TEST_F(LeakStatRoot, IsNewTestHoldsUntilAnyGetTest) {
  CStatTank& tank = MakeTank(1);
  sld::TestRecord& t = tank.Engine().Test().Record();
  t.id = 4;
  t.totalHours = 20.0;
  EndSegment(tank);
  std::int32_t isNew = 0;
  tank.IsNewTest(&isNew);
  EXPECT_EQ(isNew, 1);
  com::ComPtr<ITest> test;
  // Unlike get_Tank, an unknown id is no error here: the result is S_OK with a null pointer, so
  // callers must test the pointer.
  EXPECT_EQ(tank.GetTest(12345, test.put()), S_OK);  // unknown id
  EXPECT_FALSE(test);
  tank.IsNewTest(&isNew);
  EXPECT_EQ(isNew, 0);

  // The completed test is kept; the one before it is not.
  ASSERT_EQ(tank.GetTest(4, test.put()), S_OK);
  ASSERT_TRUE(test);
  std::int32_t id = 0;
  test->get_Id(&id);
  EXPECT_EQ(id, 4);
  com::ComPtr<ITest> older;
  EXPECT_EQ(tank.GetTest(3, older.put()), S_OK);
  EXPECT_FALSE(older);
}

struct ResetCase {
  const char* name;
  int conclusion;
  // Counts only for an inconclusive test: code 8 leads to a reset, code 11 does not.
  int code;
  bool autoReset;
  bool reset;
};

class AutomaticReset : public EngineFixture, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(AutomaticReset, FailOrHighGainResetsTheTank) {
  const ResetCase& c = GetParam();
  root_->put_StatisticsLeakAutoReset(c.autoReset ? 1 : 0);
  CStatTank& tank = MakeTank(1);
  sld::TestRecord& t = tank.Engine().Test().Record();
  t.id = 4;
  // Twenty hours are past the fifteen-hour limit, so the segment's end completes the test in each
  // case.
  t.totalHours = 20.0;
  t.conclusion = c.conclusion;
  t.inconclusiveCode = c.code;
  EndSegment(tank);
  std::int32_t running = -1;
  tank.get_RunningTestId(&running);
  // A reset leaves no running test, hence id 0. Without one the tank already holds the next id, 1.
  EXPECT_EQ(running, c.reset ? 0 : 1);
  // Completing a test changes the running id but doesn't clear the hours; only the reset does
  // that.
  EXPECT_EQ(tank.Engine().Test().Record().totalHours, c.reset ? 0.0 : 20.0);
}

INSTANTIATE_TEST_SUITE_P(Cases, AutomaticReset,
                         ::testing::Values(ResetCase{"Fail", sld::kTestFail, 0, true, true},
                                           ResetCase{"HighGain", sld::kTestInconclusive, 8, true, true},
                                           ResetCase{"Uncertain", sld::kTestInconclusive, 11, true, false},
                                           ResetCase{"Pass", sld::kTestPass, 0, true, false},
                                           ResetCase{"FailWithoutSwitch", sld::kTestFail, 0, false, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(LeakStatRoot, GroupLeadCompletesEveryMemberWithOneNewTestId) {
  CStatTank& lead = MakeTank(1, 9);
  CStatTank& member = MakeTank(2, 9);
  for (CStatTank* t : {&lead, &member}) {
    t->Engine().Test().Record().id = 6;
    t->Engine().Test().Record().totalHours = 41.0;  // grouped: large-capacity rule
    t->Engine().Builder().Record().id = 11;
  }
  // The next draw wraps to 1. If each member drew its own id, the second would get 2, so the two
  // checks for 1 below prove a single shared draw.
  root_->LastTestId() = 99999;
  EndSegment(member);  // the lead answers for the group
  EXPECT_TRUE(events_.empty());
  EndSegment(lead);
  // All segments of the group are announced before its first test, and within each kind the lead
  // comes first.
  EXPECT_EQ(events_, (std::vector<FiredEvent>{{1, 1, 11}, {1, 2, 11}, {2, 1, 6}, {2, 2, 6}}));
  EXPECT_EQ(lead.Engine().RunningTestId(), 1);  // wrapped after 99999
  EXPECT_EQ(member.Engine().RunningTestId(), 1);

  std::int32_t ready = -1;
  lead.IsReadyForManifoldBrokenTest(&ready);
  EXPECT_EQ(ready, 1);  // 41 > 0.6 x 40
  // The tanks were linked by their group id alone; the group object is needed only now, for its
  // manifold data.
  root_->CreateGroup(9);
  com::ComPtr<IGroup> group;
  ASSERT_EQ(root_->get_Group(9, group.put()), S_OK);
  com::ComPtr<LEAKSTATLib::IManifoldData> manifold;
  ASSERT_EQ(group->get_ManifoldData(manifold.put()), S_OK);
  // Both values differ from what a reset writes, 1 and NaN, so the reset is visible below.
  manifold->put_ValidManifold(0);
  manifold->put_HtDeltaStd(1.5);
  // The reset is called on the member, not the lead, to show that it spreads from any tank of the
  // pair.
  EXPECT_EQ(member.Reset(), S_OK);
  std::int32_t valid = 0;
  double std = 0;
  manifold->get_ValidManifold(&valid);
  manifold->get_HtDeltaStd(&std);
  EXPECT_EQ(valid, 1);
  EXPECT_TRUE(std::isnan(std));
  EXPECT_EQ(lead.Engine().Test().Record().totalHours, 0.0);  // the reset reaches the group
  lead.IsReadyForManifoldBrokenTest(&ready);
  EXPECT_EQ(ready, 0);
}

TEST_F(LeakStatRoot, AutomaticResetOfAGroupComesAfterEverySegmentIsAnnounced) {
  root_->put_StatisticsLeakAutoReset(1);
  CStatTank& lead = MakeTank(1, 9);
  CStatTank& member = MakeTank(2, 9);
  for (CStatTank* t : {&lead, &member}) {
    t->Engine().Test().Record() = sld::TestRecord{};
    t->Engine().Test().Record().id = 6;
    t->Engine().Test().Record().totalHours = 41.0;
    t->Engine().Test().Record().conclusion = sld::kTestFail;
    t->Engine().Builder().Record().id = 11;
  }
  // The core runs the handlers in the order of the cutting tank's group: lead first.
  EndSegment(lead);
  // By now the lead has completed the test and reset the whole group. The member's own handler
  // must not announce its segment a second time.
  EndSegment(member);
  EXPECT_EQ(Events(DISPID_ALGORITHMEVENTS_NEWSEGMENT), (std::vector<FiredEvent>{{1, 1, 11}, {1, 2, 11}}));
  EXPECT_EQ(member.Engine().Test().Record().totalHours, 0.0);
  std::int32_t last = 0;
  // The last segment id survives the reset, so a client that gets the event late can still ask for
  // it.
  member.get_LastSegmentId(&last);
  EXPECT_EQ(last, 11);
}

TEST_F(LeakStatRoot, UngroupedTankIsNeverReadyForTheManifoldTest) {
  CStatTank& tank = MakeTank(1);
  // A grouped tank would be ready from above 24 hours, 0.6 x 40, so it is the missing group that
  // gives 0.
  tank.Engine().Test().Record().totalHours = 100.0;
  std::int32_t ready = -1;
  tank.IsReadyForManifoldBrokenTest(&ready);
  EXPECT_EQ(ready, 0);
}

}  // namespace
}  // namespace zem::leakstat::test
