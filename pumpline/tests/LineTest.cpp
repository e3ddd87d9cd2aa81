// Line scenarios: LIM register sequences, tank messages and ticks on the fake clock over
// lines with one, two and three segments; after each step the enable and relay puts the
// fake LIM units recorded, the events and the line's state.
#include <functional>

#include "pumpline/tests/VornTestSupport.h"

namespace zem::vorn::test {
namespace {

using Strings = std::vector<std::string>;

// Selects the first usable segment of the list (a policy of the tests' own).
class FirstUsable final : public IVornPolicy {
 public:
  CVORNSegment* Select(const std::vector<CVORNSegment*>& segments) override {
    // The order of the list decides: an earlier segment wins whenever it is usable.
    for (CVORNSegment* s : segments)
      if (!s->IsUnusable()) return s;
    // A null result tells the line that there is nothing to move to; it then stops a running pump
    // instead of starting a transition.
    return nullptr;
  }
};

class LineTest : public PumpLineTest {
 protected:
  // One row of a scenario. The action is stored and runs later, in table order, so each row starts
  // from the state the rows before it left.
  struct Step {
    const char* what;
    std::function<void()> act;
    // In the tables 1 is idle, 2 is the wait after pumping or during a test, and 3 follows a pump
    // that was reported running.
    int state;
    Strings events;
    Strings puts;
  };
  // Leftover puts and events are dropped first, and both lists are emptied again after each step,
  // so a row must name exactly what its own action caused, in order. An empty list therefore
  // asserts that nothing happened. MakeLine() must have set line_ before.
  void Run(const std::vector<Step>& steps) {
    TakePuts();
    owner_.TakeEvents();
    for (const Step& s : steps) {
      SCOPED_TRACE(s.what);
      s.act();
      EXPECT_EQ(owner_.TakeEvents(), s.events);
      EXPECT_EQ(TakePuts(), s.puts);
      EXPECT_EQ(line_->State(), s.state);
    }
  }
  CVORNLine& MakeLine(std::int32_t id = 1) {
    line_ = &owner_.Line(id);
    return *line_;
  }
  // Segments keep the order of these calls: the first registered is Segments()[0]. The tank's
  // record is set before the segment that refers to it.
  void Register(std::int32_t tank, std::int32_t lim, std::int32_t output, bool lld) {
    SetTank(TankRecord(tank));
    line_->RegisterSegment(owner_.Tank(tank), lim, output, lld);
  }
  std::function<void()> Lim(std::int32_t lim, std::uint32_t status, std::uint32_t state = 0, std::uint32_t error = 0) {
    return [=, this] {
      // The message carries just the unit and its status. State and error sit in the fake unit's
      // registers, so they must be set before the line is told to look.
      SetLim(lim, state, error);
      line_->OnData(LimMessage(lim, status));
    };
  }
  std::function<void()> Tank(std::int32_t tank, std::uint32_t dataStatus = 0) {
    return [=, this] {
      SetTank(TankRecord(tank, 150, 2, dataStatus));
      line_->OnData(TankMessage(tank));
    };
  }
  std::function<void()> Timeout(std::int64_t ms) {
    return [=, this] {
      // The clock moves first, so the line judges its deadlines by the new time. Several Timeout
      // rows add up.
      clock_.AdvanceMs(ms);
      line_->OnTimeout();
    };
  }
  std::function<void()> WakeUp() {
    // The fixture counts requested wake-ups in DataEvents() but the tests hand them over
    // themselves, which lets them check the line between the request and its handling.
    return [this] { line_->OnData(VornMessage::WakeUp()); };
  }
  CVORNLine* line_ = nullptr;
};

TEST_F(LineTest, OneSegmentWithALeakDetectorIsSelectedAsMaster) {
  MakeLine();
  Register(1, kLimA, 0, true);
  // The tank message alone selects the segment, but no enable is put until the unit has been
  // heard. The wait that starts at "pump off" ends after 11,999 + 1 = 12,000 ms. The test falling
  // due changes the state without an event; OnChange comes with the wake-up.
  Run({
      {"first tank data", Tank(1), 1, {"OnTank 1 2", "OnSelect 1 0", "OnChange 1 3"}, {}},
      {"unit heard", Lim(kLimA, 0), 1, {}, {"LIM 501000 EnableBit 0 1"}},
      {"pump and nozzle on", Lim(kLimA, 1, 0x808), 3, {"OnTank 1 3", "OnChange 1 3"}, {}},
      {"pump off", Lim(kLimA, 1, 0), 2, {"OnTank 1 2", "OnChange 1 3"}, {}},
      {"still waiting", Timeout(11'999), 2, {}, {}},
      {"wait over", Timeout(1), 1, {}, {}},
      {"test due after the interval", Timeout(CVORNLine::kTestIntervalMs), 2, {}, {}},
      {"a wake-up at the master reports it", WakeUp(), 2, {"OnChange 1 2"}, {}},
  });
  EXPECT_EQ(line_->Current(), line_->Master());
  std::int32_t v = 0;
  EXPECT_EQ(line_->get_AtMaster(&v), S_OK);
  EXPECT_EQ(v, -1);
}

class TwoTankLineTest : public LineTest {
 protected:
  // Leaves every test at the same point: the master is current, TestRequest is set and the
  // master's pump is running. The steps depend on each other, so a changed timing or put here
  // affects all tests of this class.
  void SetUp() override {
    LineTest::SetUp();
    MakeLine();
    Register(1, kLimA, 0, false);
    Register(2, kLimA, 1, true);  // the master
    seg1_ = line_->Segments()[0];
    seg2_ = line_->Segments()[1];
    // Heard: the first segment is selected; a test falls due (no master selected yet) and
    // the master is selected at the next decision.
    Run({
        {"heard",
         Lim(kLimA, 0),
         1,
         {"OnTank 1 2", "OnSelect 1 0", "OnChange 1 1"},
         {"LIM 501000 EnableBit 0 0", "LIM 501000 EnableBit 1 0", "LIM 501000 EnableBit 0 1"}},
        {"test due: the master",
         Timeout(500),
         2,
         {"OnTank 1 1", "OnTank 2 2", "OnSelect 1 0", "OnChange 1 3"},
         {"LIM 501000 EnableBit 0 0", "LIM 501000 EnableBit 1 1"}},
    });
    // Must come before the test wait runs out. Without the request the line would return to the
    // first segment at that moment, as the last step of TestIntervalAcrossTheTickWrap shows.
    ASSERT_EQ(line_->put_TestRequest(1), S_OK);
    EXPECT_EQ(owner_.DataEvents(), 1);
    Run({
        {"wake-up at the master", WakeUp(), 2, {"OnChange 1 2"}, {}},
        {"test wait over, TestRequest holds the master", Timeout(CVORNLine::kTestWaitMs), 1, {}, {}},
    });
    ASSERT_EQ(line_->Current(), seg2_);
    // Accepted because the master is the current segment. The call puts the relay only; the line
    // enters state 3 when the unit reports the pump, 0x4 being output 1.
    ASSERT_EQ(line_->put_Energize(1), S_OK);
    EXPECT_EQ(TakePuts(), Strings{"LIM 501000 RelayState 1 1"});
    Run({{"master pump runs", Lim(kLimA, 1, 0x4), 3, {"OnTank 2 3", "OnChange 1 3"}, {}}});
  }
  // A nozzle comes on: TestRequest is cleared and the line moves to the first segment
  // while the master's pump still runs (5 s transition).
  void NozzleOn() {
    // 0x404 is nozzle and pump of output 1. The new output is enabled at once while the old one
    // keeps its relay and enable bit, so both are enabled until the transition ends.
    Run({{"nozzle on at the master",
          Lim(kLimA, 1, 0x404),
          3,
          {"OnSelect 1 1", "OnTank 1 2", "OnChange 1 1"},
          {"LIM 501000 EnableBit 0 1"}}});
    // Starts at 1 so that the 0 must come from the getter.
    std::int32_t tr = 1;
    line_->get_TestRequest(&tr);
    EXPECT_EQ(tr, 0);
    // During the transition Pending is the target and Current is still the segment being left.
    EXPECT_EQ(line_->Pending(), seg1_);
    EXPECT_EQ(line_->Current(), seg2_);
  }
  CVORNSegment* seg1_ = nullptr;
  CVORNSegment* seg2_ = nullptr;
};

TEST_F(TwoTankLineTest, PendingSegmentCompletedByItsDeadline) {
  NozzleOn();
  // 4,999 + 1 ms reach the 5,000 ms deadline. The master's pump has not stopped by itself, so its
  // relay is switched off first and its enable bit cleared after it.
  Run({
      {"before the 5 s", Timeout(4'999), 3, {}, {}},
      {"at the 5 s", Timeout(1), 3, {"OnTank 2 1"}, {"LIM 501000 RelayState 1 0", "LIM 501000 EnableBit 1 0"}},
  });
  EXPECT_EQ(line_->Current(), seg1_);
  EXPECT_EQ(line_->Pending(), nullptr);
}

TEST_F(TwoTankLineTest, PendingSegmentCompletedByThePumpStopping) {
  NozzleOn();
  // The stopped pump ends the transition early, so the enable bit is cleared but no relay put is
  // needed. The 12 s wait then counts from this message.
  Run({{"master pump stops",
        Lim(kLimA, 1, 0),
        2,
        {"OnTank 2 2", "OnTank 2 1", "OnChange 1 1"},
        {"LIM 501000 EnableBit 1 0"}},
       {"12 s wait", Timeout(11'999), 2, {}, {}},
       {"idle again", Timeout(1), 1, {}, {}}});
  EXPECT_EQ(line_->Current(), seg1_);
}

TEST_F(TwoTankLineTest, MasterTankOffClearsTheTestRequestAndMovesTheLine) {
  // Status 0x1 counts as off because signal 16 is in the list. The tank going off starts the same
  // kind of transition as a nozzle does.
  owner_.offSignals = {16};
  Run({{"master tank down",
        Tank(2, 0x1),
        3,
        {"OnSelect 1 1", "OnTank 1 2", "OnChange 1 20000001"},
        {"LIM 501000 EnableBit 0 1"}}});
  std::int32_t v = 1;
  line_->get_TestRequest(&v);
  EXPECT_EQ(v, 0);
  line_->get_AtMaster(&v);
  // AtMaster already reads 0 while the master's relay is still on; that relay goes off in the last
  // step.
  EXPECT_EQ(v, 0);
  EXPECT_EQ(line_->put_Energize(1), E_FAIL) << "the target is the pending segment, not the master";
  Run({{"transition over",
        Timeout(CVORNLine::kTransitionMs),
        3,
        {"OnTank 2 1"},
        {"LIM 501000 RelayState 1 0", "LIM 501000 EnableBit 1 0"}}});
}

TEST_F(LineTest, LimErrorsHiddenByRequestUntilTheUnitReportsThemAgain) {
  zem::test::LogCollector log;
  MakeLine();
  Register(1, kLimA, 0, true);
  Run({
      {"selected", Tank(1), 1, {"OnTank 1 2", "OnSelect 1 0", "OnChange 1 3"}, {}},
      {"error bit 0x01", Lim(kLimA, 0x20000000, 0, 0x8), 1, {"OnChange 1 20000002"}, {}},
  });
  std::int32_t v = 0;
  line_->get_LastError(&v);
  EXPECT_EQ(v, 0x01);
  // Two requests before the worker wakes count as one: one wake-up and, as the last line of the
  // test checks, one log entry. The errors are hidden when the wake-up is handled.
  EXPECT_EQ(line_->ConditionalClearError(), S_OK);
  EXPECT_EQ(line_->ConditionalClearError(), S_OK);
  EXPECT_EQ(owner_.DataEvents(), 1);
  ASSERT_TRUE(log.WaitFor("vornd: line 1 conditional clear error"));
  Run({
      {"hidden at the wake-up", WakeUp(), 1, {"OnChange 1 20000002"}, {}},
      {"still hidden", Lim(kLimA, 1, 0), 1, {"OnChange 1 20000003"}, {}},
  });
  line_->get_LastError(&v);
  EXPECT_EQ(v, 0);
  // The report without errors in between kept LastError at 0. A new report of the same error bit
  // makes it visible again, so clearing does not silence a fault that returns.
  Run({{"reported again", Lim(kLimA, 0x20000000, 0, 0x8), 1, {"OnChange 1 20000002"}, {}}});
  line_->get_LastError(&v);
  EXPECT_EQ(v, 0x01);
  EXPECT_EQ(log.Count("vornd: line 1 conditional clear error"), 1);
}

TEST_F(LineTest, ALostUnitMovesARunningLineAndItsReturnSendsTheEnableAgain) {
  MakeLine();
  Register(1, kLimA, 0, false);
  Register(2, kLimB, 0, false);
  Register(3, kLimB, 1, false);
  // There is no master here, so the choice rests on the policy, which the line takes over through
  // the unique_ptr.
  line_->SetPolicy(kJobAlternateVolume, std::make_unique<FirstUsable>());
  // Losing unit A while it pumps starts a transition of 9,999 + 1 = 10,000 ms, twice the 5 s used
  // when leaving the master. The puts to the lost unit at the deadline may not have arrived, so
  // its cleared enable bit is put again when it returns.
  Run({
      {"A heard",
       Lim(kLimA, 0x20000000),
       1,
       {"OnTank 1 2", "OnSelect 1 0", "OnChange 1 1"},
       {"LIM 501000 EnableBit 0 1"}},
      {"B heard", Lim(kLimB, 0), 1, {}, {"LIM 502000 EnableBit 0 0", "LIM 502000 EnableBit 1 0"}},
      {"A pumps", Lim(kLimA, 1, 0x8), 3, {"OnTank 1 3", "OnChange 1 1"}, {}},
      {"A lost",
       Lim(kLimA, 0x80000000),
       3,
       {"OnSelect 1 1", "OnTank 2 2", "OnChange 1 1"},
       {"LIM 502000 EnableBit 0 1"}},
      {"transition deadline 10 s", Timeout(9'999), 3, {}, {}},
      {"moved", Timeout(1), 3, {"OnTank 1 1"}, {"LIM 501000 RelayState 0 0", "LIM 501000 EnableBit 0 0"}},
      {"A back", Lim(kLimA, 0), 2, {}, {"LIM 501000 EnableBit 0 0"}},
  });
  // The return of unit A does not move the line back in that step.
  EXPECT_EQ(line_->Current(), line_->Segments()[1]);
  std::int32_t v = 0;
  line_->get_LastError(&v);
  EXPECT_EQ(v, 0) << "without a master every segment's errors count";
}

TEST_F(LineTest, APumpOnATankGoneOffStopsWhenThePolicyHasNoChoice) {
  MakeLine();
  Register(1, kLimA, 0, false);
  line_->SetPolicy(kJobAlternateVolume, std::make_unique<FirstUsable>());
  // With its only tank in maintenance the line has no segment to move to, so relay and enable go
  // off in the same step, without a transition. The state stays 3 because the unit has not yet
  // reported the pump as stopped.
  Run({
      {"heard", Lim(kLimA, 0x20000000), 1, {"OnTank 1 2", "OnSelect 1 0", "OnChange 1 1"},
       {"LIM 501000 EnableBit 0 1"}},
      {"pumps", Lim(kLimA, 1, 0x8), 3, {"OnTank 1 3", "OnChange 1 1"}, {}},
      {"maintenance",
       Tank(1, 0x200000),
       3,
       {"OnChange 1 1"},
       {"LIM 501000 RelayState 0 0", "LIM 501000 EnableBit 0 0"}},
  });
}

TEST_F(LineTest, JobModeZeroSelectsNothing) {
  MakeLine();
  Register(1, kLimA, 0, true);
  // This mode runs without a policy. Even a segment with a leak detector is not selected, so there
  // are neither OnSelect events nor enable puts.
  line_->SetPolicy(kJobExternal, nullptr);
  Run({{"heard", Lim(kLimA, 0x20000001), 1, {"OnChange 1 20000001"}, {}}, {"timeout", Timeout(500), 1, {}, {}}});
  EXPECT_EQ(line_->Current(), nullptr);
  EXPECT_EQ(line_->put_TestRequest(1), S_OK);
  std::int32_t v = 0;
  line_->get_TestRequest(&v);
  EXPECT_EQ(v, 0);
}

TEST_F(LineTest, TestIntervalAcrossTheTickWrap) {
  // The tick count starts 1,000 ms below its 32-bit maximum. Advancing by 2,000 wraps it to 999,
  // and the elapsed time must still come out as 2,000, not as a huge or negative value.
  clock_.SetTickCount(0xFFFFFFFFu - 1000);
  MakeLine();
  Register(1, kLimA, 0, false);
  Register(2, kLimA, 1, true);
  // The test wait is 7,999 + 1 = 8,000 ms. No TestRequest holds the master here, so the line goes
  // back to the first segment when it ends, clearing the old enable bit before setting the new
  // one.
  Run({
      {"heard", Lim(kLimA, 0), 1, {"OnTank 1 2", "OnSelect 1 0", "OnChange 1 1"},
       {"LIM 501000 EnableBit 0 0", "LIM 501000 EnableBit 1 0", "LIM 501000 EnableBit 0 1"}},
      // No time has passed: the interval is exactly over, not yet past.
      {"same tick", [this] { line_->OnTimeout(); }, 1, {}, {}},
      {"past the wrap", Timeout(2000), 2, {"OnTank 1 1", "OnTank 2 2", "OnSelect 1 0", "OnChange 1 3"},
       {"LIM 501000 EnableBit 0 0", "LIM 501000 EnableBit 1 1"}},
      {"test wait across the wrap", Timeout(7'999), 2, {}, {}},
      {"over", Timeout(1), 1, {"OnTank 2 1", "OnTank 1 2", "OnSelect 1 0", "OnChange 1 1"},
       {"LIM 501000 EnableBit 1 0", "LIM 501000 EnableBit 0 1"}},
  });
}

}  // namespace
}  // namespace zem::vorn::test
