// The selection policies over the tank inventory stand-in's tanks and tb_delivery rows of
// a temporary system.db: each kind's choice and switch point, ties, a delivery in
// progress, LIM error 0x02, NaN, no candidate, a changed segment count, and SetPolicy.
#include <cmath>
#include <functional>

#include "pumpline/VornSequencer.h"
#include "pumpline/tests/VornTestSupport.h"
#include "tests/support/TestDatabase.h"

namespace zem::vorn::test {
namespace {

class SequencerTest : public PumpLineTest {
 protected:
  void SetUp() override {
    PumpLineTest::SetUp();
    ASSERT_TRUE(zem::test::RegisterModules(root_, {"DataAccess"}));
    db_ = std::make_unique<zem::test::TestDatabase>(root_);
  }

  // Line 1 with one segment per tank (tank i on LIM A output i), every unit heard with
  // no errors, and the tanks' data as the records give them.
  const std::vector<CVORNSegment*>& Build(const std::vector<zem::test::FakeTank>& tanks) {
    CVORNLine& line = owner_.Line(1);
    for (std::size_t i = 0; i < tanks.size(); ++i) {
      SetTank(tanks[i]);
      line.RegisterSegment(owner_.Tank(tanks[i].id), kLimA, static_cast<std::int32_t>(i), false);
    }
    SetLim(kLimA, 0, 0);
    Feed(VornMessage(LimMessage(kLimA, 0x20000001)));
    for (const auto& t : tanks) Feed(TankMessage(t.id));
    return line.Segments();
  }
  void Feed(const VornMessage& m) {
    for (CVORNSegment* s : owner_.Line(1).Segments()) s->OnData(m);
  }
  // New tank data: the record changed and its message reached the segments.
  void Update(const zem::test::FakeTank& t) {
    SetTank(t);
    Feed(TankMessage(t.id));
  }
  static zem::test::FakeTank Volume(std::int32_t id, double gross, double level = 150.0) {
    zem::test::FakeTank t = TankRecord(id, level, 2.0);
    t.grossTankVolume = gross;
    t.maxVolume = 20000;
    t.levelPerLitre = 0.01;
    return t;
  }
  static std::int32_t TankOf(const CVORNSegment* s) { return s ? s->Tank()->Id() : 0; }
  void Delivery(std::int32_t tank, const char* occurs, const char* ends, int state = 3) {
    db_->Exec("INSERT INTO tb_delivery (dry_tankid, dry_state, dry_occurs, dry_ends) VALUES (" + std::to_string(tank) +
              ", " + std::to_string(state) + ", '" + occurs + "', '" + ends + "')");
  }

  std::unique_ptr<zem::test::TestDatabase> db_;
};

TEST_F(SequencerTest, AlternateByVolumeDrawsTheTanksDownInTurn) {
  const auto& s = Build({Volume(1, 8000), Volume(2, 6000)});
  CVORNAltSetVolume policy(500);
  EXPECT_EQ(TankOf(policy.Select(s)), 1);
  EXPECT_EQ(policy.SwitchPoint(), 5500);
  Update(Volume(1, 5600));
  EXPECT_EQ(TankOf(policy.Select(s)), 1) << "above the switch point";
  Update(Volume(1, 5500));
  EXPECT_EQ(TankOf(policy.Select(s)), 2) << "at the switch point the other tank takes over";
  EXPECT_EQ(policy.SwitchPoint(), 5000) << "the lowest tank less the parameter";
  // The switch point follows the lowest tank upward (a delivery into tank 1).
  Update(Volume(1, 9000));
  EXPECT_EQ(TankOf(policy.Select(s)), 2);
  EXPECT_EQ(policy.SwitchPoint(), 5500);
}

TEST_F(SequencerTest, SwitchPointsOfEachKind) {
  {
    // The lowest usable tank at or below the parameter: the parameter is not subtracted.
    const auto& s = Build({Volume(1, 8000), Volume(2, 400)});
    CVORNAltSetVolume policy(500);
    EXPECT_EQ(TankOf(policy.Select(s)), 1);
    EXPECT_EQ(policy.SwitchPoint(), 400);
  }
  owner_.Clear();
  {
    // Percent of the maximum capacity (20,000 l): 60 % and 30 %, parameter 10.
    const auto& s = Build({Volume(1, 12000), Volume(2, 6000)});
    CVORNAltSetCapacity policy(10);
    EXPECT_EQ(TankOf(policy.Select(s)), 1);
    EXPECT_DOUBLE_EQ(policy.SwitchPoint(), 20);
  }
  owner_.Clear();
  {
    // A volume threshold: the level at which the tank holds 1,000 l (0.01 cm per litre).
    const auto& s = Build({Volume(1, 5000, 120), Volume(2, 5000, 140)});
    CVORNSeqSetVolume policy(1000);
    EXPECT_EQ(TankOf(policy.Select(s)), 2) << "the highest product level";
    EXPECT_DOUBLE_EQ(policy.SwitchPoint(), 10);
    Update(Volume(2, 900, 10));
    EXPECT_EQ(TankOf(policy.Select(s)), 1);
  }
}

TEST_F(SequencerTest, LowProductSequenceKeepsATankUntilItsLowBit) {
  const auto& s = Build({TankRecord(1, 100), TankRecord(2, 180), TankRecord(3, 150)});
  CVORNSeqLowLevel policy(0);
  EXPECT_EQ(TankOf(policy.Select(s)), 2);
  Update(TankRecord(2, 60));
  EXPECT_EQ(TankOf(policy.Select(s)), 2) << "kept while its product-low bit is clear";
  Update(TankRecord(2, 40, 2.0, TANK_STATUS_PRODUCT_LOW));
  EXPECT_EQ(TankOf(policy.Select(s)), 3);
}

TEST_F(SequencerTest, OldestDeliveryRanksByTheStartOfTheLastCompletedDelivery) {
  Delivery(1, "2026-03-01 08:00:00", "2026-03-01 09:00:00");
  Delivery(2, "2026-02-01 08:00:00", "2026-02-01 09:00:00");
  Delivery(2, "2026-03-05 08:00:00", "2026-03-05 09:00:00");  // tank 2's last
  Delivery(1, "2026-03-09 08:00:00", "2026-03-09 09:00:00", 2);  // not completed
  const auto& s = Build({TankRecord(2), TankRecord(1)});
  CVORNSeqOldDelivery policy(0);
  EXPECT_EQ(TankOf(policy.Select(s)), 1) << "1 March is older than 5 March";
  // A tank without a completed delivery makes the choice fail.
  owner_.Clear();
  const auto& t = Build({TankRecord(1), TankRecord(4)});
  CVORNSeqOldDelivery other(0);
  EXPECT_EQ(other.Select(t), nullptr);
  EXPECT_EQ(other.Selection(), nullptr);
}

TEST_F(SequencerTest, CandidatesTiesAndForgottenSelections) {
  const auto& s = Build({TankRecord(1, 150), TankRecord(2, 150), TankRecord(3, 120)});
  CVORNSeqLowLevel policy(0);
  EXPECT_EQ(TankOf(policy.Select(s)), 1) << "a tie goes to the earlier segment";

  // A delivery in progress is never a candidate; the selection that must be left stays
  // when there is no candidate at all.
  Update(TankRecord(1, 150, 2.0, TANK_STATUS_PRODUCT_LOW));
  Update(TankRecord(2, 150, 2.0, TANK_STATUS_DELIVERY));
  EXPECT_EQ(TankOf(policy.Select(s)), 3);
  Update(TankRecord(3, 120, 2.0, TANK_STATUS_PRODUCT_LOW));
  EXPECT_EQ(TankOf(policy.Select(s)), 3) << "no candidate: the previous selection";

  // A NaN value of a candidate: none, and the selection is forgotten.
  Update(TankRecord(2, 150));
  zem::test::FakeTank unknown = TankRecord(2, 150);
  unknown.productLevel = zem::test::kFakeNaN;
  Update(unknown);
  EXPECT_EQ(policy.Select(s), nullptr);
  EXPECT_EQ(policy.Selection(), nullptr);
}

TEST_F(SequencerTest, LimErrorTwoKeepsOrTakesTheSelectionAndACountChangeForgetsIt) {
  const auto& s = Build({TankRecord(1, 100), TankRecord(2, 180)});
  CVORNSeqLowLevel policy(0);
  EXPECT_EQ(TankOf(policy.Select(s)), 2);
  // Output 0 (tank 1) reports error bit 0x80 >> 0: the policy moves to it and keeps it.
  SetLim(kLimA, 0, 0x80);
  Feed(LimMessage(kLimA, 0x20000000));
  EXPECT_EQ(TankOf(policy.Select(s)), 1);
  Update(TankRecord(1, 40, 2.0, TANK_STATUS_PRODUCT_LOW));
  EXPECT_EQ(TankOf(policy.Select(s)), 1);
  SetLim(kLimA, 0, 0);
  Feed(LimMessage(kLimA, 0x20000000));
  EXPECT_EQ(TankOf(policy.Select(s)), 2);

  // A third segment: the count changed, so the selection is forgotten and ranked again.
  SetTank(TankRecord(3, 190));
  owner_.Line(1).RegisterSegment(owner_.Tank(3), kLimB, 0, false);
  SetLim(kLimB, 0, 0);
  Feed(LimMessage(kLimB, 0x20000001));
  Feed(TankMessage(3));
  EXPECT_EQ(TankOf(policy.Select(owner_.Line(1).Segments())), 3);
}

TEST_F(SequencerTest, SetPolicyMapsEveryCode) {
  zem::test::LogCollector log;
  struct Case {
    std::int32_t code;
    double parameter;
    std::int32_t jobMode;
    const char* text;
  };
  const Case cases[] = {
      {0, 0, kJobExternal, "vornd: line 1 external vorn device policy"},
      {1, 500, kJobAlternateVolume, "vornd: line 1 alternate with 500.00 vol. policy"},
      {2, 12.5, kJobAlternateCapacity, "vornd: line 1 alternate with 12.50 percent policy"},
      {16, 0, kJobLowProductSequence, "vornd: line 1 low product sequence policy"},
      {17, 800, kJobSequenceVolume, "vornd: line 1 sequence with 800.00 thd policy"},
      {18, 0, kJobOldestDelivery, "vornd: line 1 the oldest delivery policy"},
      {255, 0, kJobBaseStp, "vornd: line 1 base stp policy"},
      {3, 0, kJobBaseStp, "vornd: line 1 base stp policy"},
  };
  CVORNLine& line = owner_.Line(1);
  for (const Case& c : cases) {
    log.Clear();
    SetPolicy(line, c.code, c.parameter);
    std::int32_t mode = -1;
    line.get_JobMode(&mode);
    EXPECT_EQ(mode, c.jobMode) << c.code;
    EXPECT_TRUE(log.WaitFor(c.text)) << c.text;
    EXPECT_EQ(log.PriorityOf(c.text), LOG_PRI_INFO);
    std::unique_ptr<IVornPolicy> p;
    EXPECT_EQ(CreatePolicy(c.jobMode, c.parameter, &p), c.jobMode >= 2 ? S_OK : E_FAIL) << c.code;
    EXPECT_EQ(p != nullptr, c.jobMode >= 2);
  }
}

// Every kind over the same two tanks, tank 1 ranking first by each kind's value (more
// volume, a higher level, the older delivery): a delivery in progress and LIM error 0x01
// keep a segment out, and an unknown value of any candidate makes the choice fail.
TEST_F(SequencerTest, EveryKindExcludesDeliveriesAndLimErrorOneAndFailsOnAnUnknownValue) {
  Delivery(1, "2026-03-01 08:00:00", "2026-03-01 09:00:00");
  Delivery(2, "2026-03-05 08:00:00", "2026-03-05 09:00:00");
  struct Kind {
    const char* name;
    std::function<std::unique_ptr<VORNSequencer>()> make;
  };
  const Kind kinds[] = {
      {"alternate by volume", [] { return std::make_unique<CVORNAltSetVolume>(500); }},
      {"alternate by percent", [] { return std::make_unique<CVORNAltSetCapacity>(5); }},
      {"low product sequence", [] { return std::make_unique<CVORNSeqLowLevel>(0); }},
      {"sequence by volume", [] { return std::make_unique<CVORNSeqSetVolume>(1000); }},
      {"oldest delivery", [] { return std::make_unique<CVORNSeqOldDelivery>(0); }},
  };
  enum Case { kPlain, kDelivery, kLimErrorOne, kUnknown };
  struct Expectation {
    Case c;
    std::int32_t tank;  // 0: none
  };
  const Expectation expectations[] = {{kPlain, 1}, {kDelivery, 2}, {kLimErrorOne, 2}, {kUnknown, 0}};
  for (const Kind& kind : kinds) {
    for (const Expectation& e : expectations) {
      owner_.Clear();
      zem::test::FakeTank first = Volume(1, 8000, 160), second = Volume(2, 6000, 120);
      if (e.c == kDelivery) first.dataStatus = TANK_STATUS_DELIVERY;
      if (e.c == kUnknown) second.grossTankVolume = second.productLevel = zem::test::kFakeNaN;
      const auto& s = Build({first, second});
      if (e.c == kLimErrorOne) {
        SetLim(kLimA, 0, 0x8);  // output 0 (tank 1): error bit 0x8 >> 0
        Feed(LimMessage(kLimA, 0x20000000));
      }
      auto policy = kind.make();
      EXPECT_EQ(TankOf(policy->Select(s)), e.tank) << kind.name << ", case " << e.c;
      EXPECT_EQ(TankOf(policy->Selection()), e.tank) << kind.name << ", case " << e.c;
    }
  }
}

}  // namespace
}  // namespace zem::vorn::test
