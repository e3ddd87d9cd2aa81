// Segments: registers to LIM state, the four commands, working time, unusable segments
// and the least-worked choice round the same-tank ring.
#include "pumpline/tests/VornTestSupport.h"

namespace zem::vorn::test {
namespace {

class SegmentTest : public PumpLineTest {
 protected:
  // A segment of the tests' own (one reference, released by the fixture).
  CVORNSegment* Segment(std::int32_t tankId, std::int32_t lim, std::uint32_t line) {
    auto* s = new CVORNSegment(owner_, owner_.Tank(tankId), lim, line);
    s->AddRef();
    made_.push_back(s);
    return s;
  }
  void TearDown() override {
    // Segments go before the base TearDown: a tank's last segment releases it through owner_,
    // whose table the base then clears.
    for (CVORNSegment* s : made_) s->Release();
    made_.clear();
    PumpLineTest::TearDown();
  }
  std::vector<CVORNSegment*> made_;
};

// Output n has its energized bit at 0x8 >> n and its nozzle bit at 0x800 >> n. A nozzle alone is
// kLimDemand while the segment is deselected and kLimRunning once it is selected; an energized
// relay is kLimRunning even when deselected.
TEST_F(SegmentTest, RegistersGiveLimStateNozzleAndEnergizedForEachOutput) {
  struct Case {
    std::uint32_t line;
    bool enabled;
    std::uint32_t state;
    int limState;
    bool nozzle, energized;
  } cases[] = {
      // output 2: energized is bit 0x2, the nozzle bit 0x200
      {2, false, 0x200, kLimDemand, true, false},  {2, false, 0x002, kLimRunning, false, true},
      {2, false, 0x000, kLimIdle, false, false},   {2, true, 0x000, kLimIdleEnabled, false, false},
      {2, true, 0x200, kLimRunning, true, false},  {0, false, 0x800, kLimDemand, true, false},
      {0, false, 0x808, kLimRunning, true, true},  {3, true, 0x101, kLimRunning, true, true},
      {1, true, 0x0BBB, kLimIdleEnabled, false, false},  // every bit but output 1's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "line " << c.line << " state 0x" << std::hex << c.state);
    CVORNSegment* s = Segment(1, kLimA, c.line);
    if (c.enabled) s->SetMode(kSelect);
    SetLim(kLimA, c.state);
    s->OnData(LimMessage(kLimA, 0x1));
    EXPECT_EQ(s->LimState(), c.limState);
    EXPECT_EQ(s->Nozzle(), c.nozzle);
    EXPECT_EQ(s->Energized(), c.energized);
    s->SetMode(kDeselect);
  }
}

TEST_F(SegmentTest, ErrorRegisterLostUnitAndItsReturn) {
  CVORNSegment* s = Segment(1, kLimA, 2);
  EXPECT_EQ(s->Errors(), static_cast<std::uint32_t>(kErrorLost));  // not yet heard
  EXPECT_TRUE(s->IsUnusable());
  SetLim(kLimA, 0, 0x20);  // output 2: error bit 0x80 >> 2
  EXPECT_EQ(s->OnData(LimMessage(kLimA, 0x20000000)), 0x20000000u);
  EXPECT_EQ(s->Errors(), static_cast<std::uint32_t>(kErrorStpOff));
  SetLim(kLimA, 0, 0x02);  // error bit 0x8 >> 2
  s->OnData(LimMessage(kLimA, 0x20000000));
  EXPECT_EQ(s->Errors(), static_cast<std::uint32_t>(kErrorStpOn));
  EXPECT_TRUE(s->IsUnusable());
  SetLim(kLimA, 0, 0);
  s->OnData(LimMessage(kLimA, 0x20000000));
  EXPECT_FALSE(s->IsUnusable());

  // Lost: unknown state, no enable command until the unit is heard again.
  s->SetMode(kSelect);
  TakePuts();
  EXPECT_EQ(s->OnData(LimMessage(kLimA, 0x80000000)), 0x20000000u);
  EXPECT_EQ(s->LimState(), kLimUnknown);
  EXPECT_TRUE(s->IsUnusable());
  CVORNSegment::ApplyEnable(s, 0);
  EXPECT_TRUE(TakePuts().empty());
  // Status 0 carries no change bit, yet it proves the unit is back: the lost error clears and the
  // enable command held back for the selected output goes out. LimState stays unknown until bit
  // 0x1 brings the state register.
  EXPECT_EQ(s->OnData(LimMessage(kLimA, 0)), 0u);
  EXPECT_EQ(s->Errors(), 0u);
  EXPECT_EQ(TakePuts(), (std::vector<std::string>{"LIM 501000 EnableBit 2 1"}));

  // Messages of another unit or tank change nothing.
  SetLim(kLimB, 0x2, 0x22);
  // Both registers have output 2's bits set (state 0x2, error 0x22), so only the unit's address
  // can make the segment ignore them.
  EXPECT_EQ(s->OnData(LimMessage(kLimB, 0x20000001)), 0u);
  EXPECT_EQ(s->Errors(), 0u);
  EXPECT_EQ(s->LimState(), kLimUnknown);
}

TEST_F(SegmentTest, CommandsGoToTheOutputAndAFailedUnitIsAFailure) {
  CVORNSegment* s = Segment(1, kLimA, 1);
  SetLim(kLimA, 0);
  TakePuts();
  EXPECT_EQ(s->STPOn(1), S_OK);
  EXPECT_TRUE(s->Energized());
  EXPECT_EQ(s->STPOn(0), S_OK);
  s->SetMode(kSelect);  // selecting sends no enable command
  s->OnData(LimMessage(kLimA, 0));  // heard: the enable command that matches
  EXPECT_EQ(s->STPOn(1), S_OK);
  s->SetMode(kDeselect);  // an energized pump is switched off, then the enable bit cleared
  // The argument runs opposite to the bit: SetEnable(0) puts EnableBit 1 and SetEnable(1) puts
  // EnableBit 0, the last two puts expected below.
  s->SetEnable(0);
  s->SetEnable(1);
  EXPECT_EQ(TakePuts(), (std::vector<std::string>{"LIM 501000 RelayState 1 1", "LIM 501000 RelayState 1 0",
                                                  "LIM 501000 EnableBit 1 1", "LIM 501000 RelayState 1 1",
                                                  "LIM 501000 RelayState 1 0", "LIM 501000 EnableBit 1 0",
                                                  "LIM 501000 EnableBit 1 1", "LIM 501000 EnableBit 1 0"}));
  EXPECT_TRUE(s->Energized()) << "only the state register tells that the relay dropped";

  CVORNSegment* missing = Segment(2, kLimB, 0);  // no such unit
  EXPECT_EQ(missing->SetLIMState(kRelayOn), E_FAIL);
  EXPECT_EQ(missing->STPOn(1), E_FAIL);
  EXPECT_FALSE(missing->Energized());
  EXPECT_EQ(CVORNSegment::ApplyEnable(nullptr, 0), E_FAIL);
}

// Each run is cut to whole minutes before it is added, and the sum is cut again to quarter hours.
// Runs of 59 s and 14 min 59 s give 0 + 14 = 14 minutes; adding the times first would give 15 min
// 58 s and one quarter hour.
TEST_F(SegmentTest, WorkingTimeInQuarterHoursCountsWholeMinutesOfEachRun) {
  CVORNSegment* s = Segment(1, kLimA, 0);
  auto run = [&](std::int64_t ms) {
    SetLim(kLimA, 0x8);
    s->OnData(LimMessage(kLimA, 0x1));
    clock_.AdvanceMs(ms);
    SetLim(kLimA, 0);
    s->OnData(LimMessage(kLimA, 0x1));
  };
  run(59'000);
  EXPECT_EQ(s->WorkingMinutes(), 0u);
  run(14 * 60'000 + 59'000);
  EXPECT_EQ(s->WorkingMinutes(), 14u);
  EXPECT_EQ(s->TotalWorkingTime(), 0u);
  // The current run counts while the pump runs.
  SetLim(kLimA, 0x8);
  s->OnData(LimMessage(kLimA, 0x1));
  clock_.AdvanceMs(60'000);
  EXPECT_EQ(s->TotalWorkingTime(), 1u);
  clock_.AdvanceMs(15 * 60'000);
  EXPECT_EQ(s->TotalWorkingTime(), 2u);
}

TEST_F(SegmentTest, WorkingTimeAcrossTheTickWrap) {
  // The 32-bit tick wraps 30,001 ms into the run and ends at 929,999; unsigned 32-bit subtraction
  // still gives 960,000 ms, 16 minutes.
  clock_.SetTickCount(0xFFFFFFFFu - 30'000);
  CVORNSegment* s = Segment(1, kLimA, 0);
  SetLim(kLimA, 0x8);
  s->OnData(LimMessage(kLimA, 0x1));
  clock_.AdvanceMs(16 * 60'000);
  SetLim(kLimA, 0);
  s->OnData(LimMessage(kLimA, 0x1));
  EXPECT_EQ(s->WorkingMinutes(), 16u);
}

// Levels 2.50 apart (100 - 97.50) make the segment unusable, 2.54 apart do not, and an unknown
// level does not either. offSignals is empty here, so a bit such as 0x1 blocks the segment even
// though its tank is not Off.
TEST_F(SegmentTest, UnusableByStatusBitsAndByProductCloseToWater) {
  struct Case {
    std::uint32_t dataStatus;
    double product, water;
    bool unusable;
  } cases[] = {
      {0, 100.0, 97.50, true},  {0, 100.0, 97.46, false}, {0x1, 150, 2, true},       {0x800, 150, 2, true},
      {0x40000, 150, 2, true},  {0x80000, 150, 2, true},  {0x8000, 150, 2, true},    {0x200000, 150, 2, true},
      {0x400000, 150, 2, true}, {0x4000, 150, 2, false},  {0x4, 150, 2, false},      {0, NAN, 2, false},
      {0, 150, NAN, false},
  };
  CVORNSegment* s = Segment(7, kLimA, 0);
  SetLim(kLimA, 0);
  // A new segment starts with the lost error, which would make every row unusable; clearing it
  // leaves the decision to the tank data.
  s->OnData(LimMessage(kLimA, 0x20000000));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.dataStatus << " " << c.product << "/" << c.water);
    SetTank(TankRecord(7, c.product, c.water, c.dataStatus));
    s->OnData(TankMessage(7));
    EXPECT_EQ(s->IsUnusable(), c.unusable);
  }
}

TEST_F(SegmentTest, LeastWorkedGoesRoundTheSameTankRing) {
  CVORNSegment* a = Segment(1, kLimA, 0);
  CVORNSegment* b = Segment(1, kLimA, 1);
  CVORNSegment* c = Segment(1, kLimA, 2);
  a->SetNext(b);
  b->SetNext(c);
  c->SetNext(a);
  SetLim(kLimA, 0);
  a->OnData(LimMessage(kLimA, 0x20000000));
  b->OnData(LimMessage(kLimA, 0x20000000));
  c->OnData(LimMessage(kLimA, 0x20000000));
  auto work = [&](std::uint32_t state, std::int64_t minutes) {
    SetLim(kLimA, state);
    for (CVORNSegment* s : {a, b, c}) s->OnData(LimMessage(kLimA, 0x1));
    clock_.AdvanceMs(minutes * 60'000);
    SetLim(kLimA, 0);
    for (CVORNSegment* s : {a, b, c}) s->OnData(LimMessage(kLimA, 0x1));
  };
  work(0x8, 14);  // a: 14 minutes, 0 quarter hours
  EXPECT_EQ(CVORNSegment::LeastWorked(a), a) << "ties keep the earlier choice";
  work(0x8, 16);  // a: 30 minutes
  work(0x4, 15);  // b: 15 minutes
  EXPECT_EQ(CVORNSegment::LeastWorked(a), c);
  EXPECT_EQ(CVORNSegment::LeastWorked(b), c);
  SetLim(kLimA, 0, 0x2);  // c: error bit 0x01 (0x8 >> 2)
  c->OnData(LimMessage(kLimA, 0x20000000));
  EXPECT_EQ(CVORNSegment::LeastWorked(a), b);
  EXPECT_EQ(CVORNSegment::LeastWorked(c), b) << "a segment in error starts with the largest value";
  SetLim(kLimA, 0, 0x40);  // b: error bit 0x02 (0x80 >> 1) keeps b
  // Only b gets this message, so c keeps its earlier error. b has worked less than a, yet the
  // search from a passes it over while the search from b stays: error 0x02 bars b as a newcomer,
  // not as the current choice.
  b->OnData(LimMessage(kLimA, 0x20000000));
  EXPECT_EQ(CVORNSegment::LeastWorked(b), b);
  EXPECT_EQ(CVORNSegment::LeastWorked(a), a);
  EXPECT_EQ(CVORNSegment::LeastWorked(nullptr), nullptr);
  // The ring is undone before TearDown releases the segments one by one, so none still points to a
  // neighbour already gone.
  for (CVORNSegment* s : {a, b, c}) s->SetNext(s);
}

}  // namespace
}  // namespace zem::vorn::test
