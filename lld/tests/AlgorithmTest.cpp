// CLldAlgorithm driven by scripted time lines: a simulated line carries out the pump
// requests after every step, the sensor reads a flow that the script gives, the manual
// clock moves one second per step, and the script's actions fire when a state is
// reached. Each script ends in the state and error it expects, through the states
// it expects.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "lld/LldAlgorithm.h"
#include "lld/tests/LldTestSupport.h"
#include "platform/os/Registry.h"

namespace zem::lld::test {
namespace {

// What the sensor sees at one moment.
struct FlowContext {
  bool pumpOn = false;
  int pumpStarts = 0;  // how often the pump was switched on so far
  int onSince = 0;     // second at which the pump was last switched on
  int t = 0;           // seconds since the script began
  int state = 0;       // the algorithm's state before this reading
};
using FlowFn = std::function<double(const FlowContext&)>;

enum class Act { NozzleOn, NozzleOff, SensorLost, SensorError, CommDown, Malfunction1, Malfunction2, LeaveMaster };

// An action `afterS` seconds after the script first reached `inState`.
struct Trigger {
  int inState;
  int afterS;
  Act act;
};

struct Script {
  std::string name;
  LldTiming timing;
  FlowFn flow;
  std::vector<Trigger> triggers;
  std::vector<int> states;  // the states passed through, in order, the first being Ready
  int finalError = 0;
  int readingEveryS = 1;
  int runS = 20000;
};

double Constant(const FlowContext& c) { return c.pumpOn ? 1500.0 + (c.t % 3) : 40.0; }
// Rising by one count per second from every pump start: the sampling phases look alike
// (stable window means) but the slope never drops under the limit.
double Sawtooth(const FlowContext& c) { return c.pumpOn ? 1500.0 + (c.t - c.onSince) : 40.0; }

constexpr LldTiming kPeriodic{200, 60, 400, 3300, 82800};
constexpr LldTiming kShort{0, 0, 0, 0, 180};

class AlgorithmScript : public LldTest {
 protected:
  struct Outcome {
    std::vector<int> states;
    std::vector<int> entered;  // second at which each state of `states` was entered
    int error = 0;
    std::size_t samplesAfterAbort = 999;
  };

  Outcome Run(const Script& s) {
    CLldAlgorithm alg;
    alg.SetLineId(3);
    alg.Configure(s.timing, 0.5, 0.5);
    alg.SetAtMaster(true);
    alg.SetNozzle(false, CZemTime(0));
    alg.SetEnergize(false);
    alg.AddReading(0.0, GetClassContinueTime());
    alg.Start(false);

    FlowContext ctx;
    Outcome out;
    out.states.push_back(alg.State());
    out.entered.push_back(0);
    std::vector<bool> fired(s.triggers.size(), false);
    auto apply = [&] {
      const std::uint32_t r = alg.Requests();
      if (r & kRequestPumpOn) {
        if (!ctx.pumpOn) {
          ++ctx.pumpStarts;
          ctx.onSince = ctx.t;
        }
        ctx.pumpOn = true;
        alg.SetEnergize(true);
      }
      if (r & kRequestPumpOff) {
        ctx.pumpOn = false;
        alg.SetEnergize(false);
      }
      alg.ClearRequests();
    };
    apply();
    for (ctx.t = 1; ctx.t <= s.runS; ++ctx.t) {
      AdvanceS(1);
      ctx.state = alg.State();
      if (ctx.t % s.readingEveryS == 0) alg.AddReading(s.flow(ctx), GetClassContinueTime());
      for (std::size_t i = 0; i < s.triggers.size(); ++i) {
        const Trigger& tr = s.triggers[i];
        if (fired[i]) continue;
        const auto at = std::find(out.states.begin(), out.states.end(), tr.inState);
        if (at == out.states.end() || ctx.t - out.entered[at - out.states.begin()] < tr.afterS) continue;
        fired[i] = true;
        switch (tr.act) {
          case Act::NozzleOn:
            alg.SetNozzle(true, CZemTime(0));
            out.samplesAfterAbort = alg.Samples().size();
            break;
          case Act::NozzleOff: alg.SetNozzle(false, CZemTime(0)); break;
          case Act::SensorLost: alg.SensorLost(); break;
          case Act::SensorError: alg.SensorError(5, 99); break;
          case Act::CommDown: alg.CommunicationDown(); break;
          case Act::Malfunction1: alg.SetMalfunction(1); break;
          case Act::Malfunction2: alg.SetMalfunction(2); break;
          case Act::LeaveMaster: alg.SetAtMaster(false); break;
        }
      }
      const int state = alg.Step();
      apply();
      if (state != out.states.back()) {
        out.states.push_back(state);
        out.entered.push_back(ctx.t);
      }
      const bool pending = std::find(fired.begin(), fired.end(), false) != fired.end();
      if (!pending && (state == kAlgDone || state == kAlgFailed || state == kAlgError || state == kAlgIdle)) break;
    }
    out.error = alg.Error();
    last_mean_ = alg.Mean();
    last_deviation_ = alg.Deviation();
    return out;
  }

  double last_mean_ = NAN;
  double last_deviation_ = NAN;
};

std::vector<Script> ProcedureScripts() {
  // A flow whose window means keep climbing by 2 counts per sampling phase.
  FlowFn climbing = [](const FlowContext& c) { return c.pumpOn ? 1500.0 + 2.0 * c.pumpStarts : 40.0; };
  return {
      {"periodic to done, slope shortcut", kPeriodic, Constant, {}, {2, 8, 9, 4, 6, 5, 6, 5, 6, 5, 7, 10}},
      {"short procedure to done", kShort, Constant, {}, {2, 8, 9, 10}},
      {"short procedure with too few readings", kShort, Constant, {}, {2, 8, 9, 11}, 0, 30},
      {"settle time too short: 6 s fallback", {150, 60, 400, 3300, 82800}, Constant, {}, {2, 8, 9, 4, 6, 5, 6, 5,
                                                                                            6, 5, 7, 10}},
      {"never stable into the overall limit", {200, 60, 400, 3300, 3000}, climbing, {},
       {2, 8, 9, 4, 6, 5, 6, 5, 6, 5, 6, 5, 6, 5, 6, 5, 6, 11}},
      {"stable without shortcut waits the budget", kPeriodic, Sawtooth, {}, {2, 8, 9, 4, 6, 5, 6, 5, 6, 5, 7, 10}},
      {"sensor lost while sampling", kPeriodic, Constant, {{5, 30, Act::SensorLost}}, {2, 8, 9, 4, 6, 5, 1},
       kAlgErrSensorLost},
      {"meter failed while settling", kPeriodic, Constant, {{8, 30, Act::SensorError}}, {2, 8, 1},
       kAlgErrMeterFailed},
      {"pump line lost in the pause", kPeriodic, Constant, {{6, 10, Act::CommDown}}, {2, 8, 9, 4, 6, 1},
       kAlgErrPumpLine},
      {"pump start error in the final window", kPeriodic, Constant, {{7, 10, Act::Malfunction1}},
       {2, 8, 9, 4, 6, 5, 6, 5, 6, 5, 7, 1}, kAlgErrPumpOn},
      {"pump stop error in the short window", kShort, Constant, {{9, 10, Act::Malfunction2}}, {2, 8, 9, 1},
       kAlgErrPumpOff},
      {"leaving the master in the settle wait aborts", {300, 60, 400, 3300, 82800}, Constant,
       {{4, 5, Act::LeaveMaster}}, {2, 8, 9, 4, 2}},
  };
}

TEST_F(AlgorithmScript, Procedures) {
  for (const Script& s : ProcedureScripts()) {
    SCOPED_TRACE(s.name);
    const Outcome o = Run(s);
    EXPECT_EQ(o.states, s.states);
    EXPECT_EQ(o.error, s.finalError);
  }
}

TEST_F(AlgorithmScript, PhaseLengths) {
  const auto seconds = [](const Outcome& o, int state) {
    const auto at = std::find(o.states.begin(), o.states.end(), state);
    return at == o.states.end() || at + 1 == o.states.end() ? -1
                                                           : o.entered[at - o.states.begin() + 1] -
                                                                 o.entered[at - o.states.begin()];
  };
  Outcome o = Run({"", kPeriodic, Constant, {}, {}});
  EXPECT_EQ(seconds(o, 8), 120);
  EXPECT_EQ(seconds(o, 9), 70);
  EXPECT_EQ(seconds(o, 4), 10);  // settleTime 200 - 120 - 70
  EXPECT_EQ(seconds(o, 6), 60);
  EXPECT_EQ(seconds(o, 7), 250);
  EXPECT_NEAR(last_mean_, 1501.0, 0.05);  // 1500 + (t mod 3)
  EXPECT_NEAR(last_deviation_, 0.82, 0.01);
  // Stable when the third sampling phase ends; the flat flow's slope is under the limit
  // at the next step, so the final window does not wait for the series budget.
  const auto entry = [](const Outcome& out, int state, int n) {
    int seen = 0;
    for (std::size_t i = 0; i < out.states.size(); ++i)
      if (out.states[i] == state && ++seen == n) return out.entered[i];
    return -1;
  };
  const int stableAt = entry(o, 5, 3) + 400;
  EXPECT_GE(entry(o, 7, 1), stableAt);
  EXPECT_LE(entry(o, 7, 1), stableAt + 2);

  o = Run({"", {150, 60, 400, 3300, 82800}, Constant, {}, {}});
  EXPECT_EQ(seconds(o, 4), 6);
  EXPECT_EQ(log_.WaitFor("LLD algorithm Line 3 settle time (150) is too short."), true);

  // Stable, but the slope never drops under the limit: the final window starts after
  // totalTime - sampleTime - 250 s of stable sampling (3300 - 400 - 250).
  o = Run({"", kPeriodic, Sawtooth, {}, {}});
  EXPECT_EQ(entry(o, 7, 1) - entry(o, 5, 3), 400 + 2650);

  // The short procedure: its mean is the 70 s window's.
  o = Run({"", kShort, Constant, {}, {}});
  EXPECT_NEAR(last_mean_, 1501.0, 0.05);

  // A final window without readings gives no mean (not the short window's) and no
  // deviation; readings without value are dropped.
  o = Run({"", kPeriodic, [](const FlowContext& c) { return c.state == kAlgFinalWindow ? NAN : Constant(c); }, {},
           {}});
  EXPECT_EQ(o.states.back(), kAlgDone);
  EXPECT_TRUE(std::isnan(last_mean_));
  EXPECT_TRUE(std::isnan(last_deviation_));
  EXPECT_TRUE(log_.WaitFor("LLD algorithm Line 3 hasn't data (0 samples)"));
}

TEST_F(AlgorithmScript, NozzleLiftedInEachPhaseReturnsToReadyWithSamplesCleared) {
  // Each phase in turn: the lift brings the measurement back to Ready, which waits.
  for (int phase : {8, 9, 4, 6, 5, 7}) {
    SCOPED_TRACE(phase);
    Script s{"nozzle", kPeriodic, Constant, {{phase, 5, Act::NozzleOn}}, {}};
    s.runS = 6000;
    const Outcome o = Run(s);
    ASSERT_GE(o.states.size(), 2u);
    EXPECT_EQ(o.states.back(), kAlgReady);
    EXPECT_EQ(o.states[o.states.size() - 2], phase);
    EXPECT_EQ(o.samplesAfterAbort, 0u);
  }
  // In Ready a lifted nozzle keeps the state; once the nozzles are off it goes on.
  Script s{"ready", kPeriodic, Constant, {{2, 0, Act::NozzleOn}, {2, 30, Act::NozzleOff}}, {}};
  s.runS = 200;
  const Outcome o = Run(s);
  ASSERT_GE(o.states.size(), 2u);
  EXPECT_EQ(o.states[1], kAlgSettle);
  EXPECT_GE(o.entered[1], 30);
}

}  // namespace
}  // namespace zem::lld::test

namespace zem::lld::test {
namespace {

class DispensingRecord : public LldTest {
 protected:
  // An idle line at its master with the pump on for dispensing: the readings taken
  // while the nozzle is on, then the nozzles off and a test started with them kept.
  int StartAfterDispensing(const std::vector<double>& readings, int* error) {
    CLldAlgorithm alg;
    alg.SetLineId(4);
    alg.Configure(kPeriodic, 0.5, 0.5);
    alg.SetAtMaster(true);
    alg.SetEnergize(true);
    alg.SetNozzle(true, CZemTime(0));
    for (double r : readings) {
      AdvanceS(1);
      alg.AddReading(r, GetClassContinueTime());
    }
    alg.SetNozzle(false, CZemTime(0));
    alg.Start(true);
    const int state = alg.Step();
    *error = alg.Error();
    return state;
  }
};

TEST_F(DispensingRecord, StaticTestAtTheStart) {
  struct Case {
    const char* name;
    std::vector<double> readings;
    int state, error;
  } cases[] = {
      {"healthy plateau", {3000, 29500, 29600, 29550, 29500}, kAlgSettle, 0},
      {"damaged meter", {3000, 20000, 20010, 20020, 20000}, kAlgError, kAlgErrMeterDamaged},
      {"no plateau", {2000, 4000, 8000, 16000}, kAlgSettle, 0},
      {"nothing recorded", {}, kAlgSettle, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int error = -1;
    EXPECT_EQ(StartAfterDispensing(c.readings, &error), c.state);
    EXPECT_EQ(error, c.error);
  }
  EXPECT_TRUE(log_.WaitFor("LLD 4 flowmeter damaged result = 20020.000000, threshold = 28000.000000 "));
  EXPECT_TRUE(log_.WaitFor("  flow = 20010.0"));
}

TEST_F(DispensingRecord, KeepsOnlyTheSetSpanOfReadings) {
  zem::os::RegKey key;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, "Software\\Brevik\\ZEM\\Lld", key), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDword("DispenseSampleSpanS", 60), ERROR_SUCCESS);

  CLldAlgorithm alg;
  alg.SetLineId(4);
  alg.SetAtMaster(true);
  alg.SetEnergize(true);
  alg.SetNozzle(true, CZemTime(0));
  for (int i = 0; i < 300; ++i) {
    AdvanceS(1);
    alg.AddReading(29000 + i, GetClassContinueTime());
  }
  ASSERT_EQ(alg.Samples().size(), 61u);  // the newest and the 60 s before it
  EXPECT_EQ(alg.Samples().front().value, 29000 + 239);
  EXPECT_EQ(alg.Samples().back().value, 29000 + 299);
  ASSERT_TRUE(log_.WaitFor("LLD 4 keeps the last 60 s of readings taken while dispensing"));
  EXPECT_EQ(log_.Count("LLD 4 keeps the last 60 s of readings taken while dispensing"), 1);

  // A reading without value is dropped (logged once), the next one is taken.
  alg.AddReading(NAN, GetClassContinueTime());
  alg.AddReading(NAN, GetClassContinueTime());
  EXPECT_EQ(alg.Samples().back().value, 29000 + 299);
  alg.AddReading(1.0, GetClassContinueTime());
  EXPECT_EQ(alg.Samples().back().value, 1.0);
  ASSERT_TRUE(log_.WaitFor("LLD 4 flow reading is not a number, dropped"));
  EXPECT_EQ(log_.Count("LLD 4 flow reading is not a number, dropped"), 1);

  // A reset clears them; a nozzle off keeps no more.
  alg.Reset();
  EXPECT_TRUE(alg.Samples().empty());
  alg.SetNozzle(false, CZemTime(0));
  alg.AddReading(5.0, GetClassContinueTime());
  EXPECT_TRUE(alg.Samples().empty());
}

TEST_F(DispensingRecord, StartAndCheckErrorReportFaults) {
  struct Case {
    const char* name;
    std::function<void(CLldAlgorithm&)> fault;
    int startState, startError;
    bool checkError;
  } cases[] = {
      {"healthy", [](CLldAlgorithm&) {}, kAlgReady, 0, false},
      {"sensor lost", [](CLldAlgorithm& a) { a.SensorLost(); }, kAlgError, kAlgErrSensorLost, true},
      {"pump line lost", [](CLldAlgorithm& a) { a.CommunicationDown(); }, kAlgError, kAlgErrPumpLine, false},
      {"pump start error", [](CLldAlgorithm& a) { a.SetMalfunction(1); }, kAlgError, kAlgErrPumpOn, true},
      {"other malfunction", [](CLldAlgorithm& a) { a.SetMalfunction(5); }, kAlgError, kAlgErrPumpLine, true},
      {"meter failed", [](CLldAlgorithm& a) { a.SensorError(3, 9); }, kAlgReady, kAlgErrMeterFailed, true},
      {"reading error below the limit", [](CLldAlgorithm& a) { a.SensorError(3, 2); }, kAlgReady, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CLldAlgorithm alg;
    alg.SetAtMaster(true);
    alg.SetNozzle(false, CZemTime(0));
    alg.SetEnergize(false);
    alg.AddReading(10.0, GetClassContinueTime());
    EXPECT_FALSE(alg.DevicesMissing());
    c.fault(alg);
    alg.Start(false);
    EXPECT_EQ(alg.State(), c.startState);
    EXPECT_EQ(alg.Error(), c.startError);
    EXPECT_EQ(alg.CheckError(), c.checkError);
    EXPECT_EQ(alg.IsTestReady(), c.startState == kAlgReady && c.startError == 0);
  }
}

}  // namespace
}  // namespace zem::lld::test
