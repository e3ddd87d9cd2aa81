// The thermal detector and the quiet periods, as time lines on the manual clock.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lld/LldAlgorithm.h"
#include "lld/ThermalDetector.h"
#include "lld/tests/LldTestSupport.h"

namespace zem::lld::test {
namespace {

// One line of a thermal script: restart, n readings of a value, time passing, or a
// check of IsStable.
struct ThermalOp {
  enum Kind { Restart, Add, Wait, Stable, Unstable } kind;
  // Wait ignores the value but has to spell it out, since count comes after it: {K::Wait, 0, 7000}
  // waits 7000 s.
  double value = 0;
  int count = 1;  // readings, or seconds to wait
};

struct ThermalScript {
  const char* name;
  std::vector<ThermalOp> ops;
};

using K = ThermalOp;
// As many readings as the detector drops after a restart, taken from its own constant so that the
// scripts follow a change of it.
const ThermalOp kSkip{K::Add, 0, ThermalDetector::kSkip};

// A comparison takes two rounds of restart, skipped readings and six counted ones; the second
// round is held against the first. 1109 against 1000 differs by 109 and stays stable, 1110 differs
// by 110 and does not. In the fourth script 1210 is stable because it is compared with the 1200
// before it, not with the first 1000.
std::vector<ThermalScript> ThermalScripts() {
  // The waits fall on either side of the limit: 7000 s is still unstable, 7000 + 201 = 7201 s is
  // past 7200. The last script stops one reading short of a set, so even a difference of 500
  // changes nothing.
  return {
      {"a small difference keeps it stable",
       {{K::Restart}, kSkip, {K::Add, 1000, 6}, {K::Restart}, kSkip, {K::Add, 1109, 6}, {K::Stable}}},
      {"a difference of exactly 110 is unstable",
       {{K::Restart}, kSkip, {K::Add, 1000, 6}, {K::Restart}, kSkip, {K::Add, 1110, 6}, {K::Unstable}}},
      {"the skipped readings do not count",
       {{K::Restart}, {K::Add, 9000, 12}, {K::Add, 1000, 6}, {K::Restart}, {K::Add, 1000, 12}, {K::Add, 1000, 6},
        {K::Stable}}},
      {"a later close comparison makes it stable again",
       {{K::Restart}, kSkip, {K::Add, 1000, 6}, {K::Restart}, kSkip, {K::Add, 1200, 6}, {K::Unstable}, {K::Restart},
        kSkip, {K::Add, 1210, 6}, {K::Stable}}},
      {"unstable clears 7200 s after creation",
       {{K::Restart}, kSkip, {K::Add, 1000, 6}, {K::Restart}, kSkip, {K::Add, 1500, 6}, {K::Wait, 0, 7000},
        {K::Unstable}, {K::Wait, 0, 201}, {K::Stable}}},
      {"an incomplete comparison set compares nothing",
       {{K::Restart}, kSkip, {K::Add, 1000, 6}, {K::Restart}, kSkip, {K::Add, 1500, 5}, {K::Stable}}},
  };
}

class Thermal : public LldTest {};

TEST_F(Thermal, Scripts) {
  for (const ThermalScript& s : ThermalScripts()) {
    SCOPED_TRACE(s.name);
    // A fresh detector for each script, so no reference carries over. The loop does not set the
    // clock back; the 7200 s run from this creation.
    ThermalDetector d;
    d.SetLineId(2);
    for (const ThermalOp& op : s.ops) {
      switch (op.kind) {
        case K::Restart: d.Restart(); break;
        case K::Add:
          for (int i = 0; i < op.count; ++i) d.Add(op.value);
          break;
        case K::Wait: AdvanceS(op.count); break;
        case K::Stable: EXPECT_TRUE(d.IsStable()); break;
        case K::Unstable: EXPECT_FALSE(d.IsStable()); break;
      }
    }
  }
  EXPECT_TRUE(log_.WaitFor("LLD 2 ThermalDetector: temperature is unstable"));
  EXPECT_TRUE(log_.WaitFor("LLD 2 ThermalDetector: temperature is stable"));
  EXPECT_TRUE(log_.WaitFor("LLD 2 Thermal Detector: cleared unstable temperature"));
}

// The algorithm feeds its detector while the pump is off at the master, and an unstable
// temperature keeps the quiet period from counting.
TEST_F(Thermal, UnstableTemperatureBlocksTheQuietPeriod) {
  CLldAlgorithm alg;
  alg.SetAtMaster(true);
  alg.SetNozzle(false, CZemTime(0));
  alg.SetEnergize(false);
  // 6000 s is more than the 5400 s of idle time a quiet period needs, so time alone cannot fail
  // the check below.
  AdvanceS(6000);
  auto feed = [&](double v, int n) {
    for (int i = 0; i < n; ++i) alg.AddReading(v, GetClassContinueTime());
  };
  feed(1000, 18);
  alg.SetEnergize(true);  // restarts the comparison
  alg.SetEnergize(false);
  // These 12 are used up as the skipped readings. The six of 1300 then differ from the reference
  // of 1000 by 300, over the limit of 110.
  feed(1000, 12);
  feed(1300, 6);
  EXPECT_FALSE(alg.Thermal().StableFlag());
  EXPECT_FALSE(alg.QuietPeriodOk());
  // While energized the readings do not reach it.
  alg.SetEnergize(true);
  // After the restart, 18 readings of 1300 would make a full set that differs by 0 from the last
  // one and would turn the flag stable.
  feed(1300, 18);
  EXPECT_FALSE(alg.Thermal().StableFlag());
}

// One line of a quiet-period script.
struct QuietOp {
  // Ok and NotOk call QuietPeriodOk, which can itself detect a quiet period; Known and Unknown ask
  // for one already detected. The order of checks in a script therefore matters.
  enum Kind { NozzleOn, NozzleOff, CommDown, Wait, Ok, NotOk, Known, Unknown } kind;
  std::int64_t seconds = 0;
};

struct QuietScript {
  const char* name;
  std::vector<QuietOp> ops;
  const char* logged;  // a record the script must produce, or null
};

using Q = QuietOp;

// Where a nozzle lift or the line going down must detect, Known comes straight after it, before an
// Ok could do the detecting. In the fourth script 3000 + 3000 s would exceed 5400, but the lift in
// between starts the idle time afresh.
std::vector<QuietScript> QuietScripts() {
  // 28 * 86400 s.
  constexpr std::int64_t k28Days = 2419200;
  return {
      {"found by the test check after 5400 s without dispensing",
       {{Q::NozzleOff}, {Q::Wait, 5400}, {Q::NotOk}, {Q::Wait, 1}, {Q::Ok}, {Q::Known}},
       "LLD Quiet Period detected (3)"},
      {"found when a nozzle is lifted after a long idle time",
       {{Q::NozzleOff}, {Q::Wait, 5401}, {Q::NozzleOn}, {Q::Known}, {Q::Ok}},
       "LLD Quiet Period detected (1)"},
      {"found when the pump line goes down after a long idle time",
       {{Q::NozzleOff}, {Q::Wait, 5401}, {Q::CommDown}, {Q::Known}},
       "LLD Quiet Period detected (2)"},
      {"a short idle time is no quiet period",
       {{Q::NozzleOff}, {Q::Wait, 3000}, {Q::NozzleOn}, {Q::NozzleOff}, {Q::Wait, 3000}, {Q::NotOk}, {Q::Unknown}},
       nullptr},
      {"kept for 28 days, forgotten one second later",
       // Dispensing from the detection on, so nothing detects a new one.
       {{Q::NozzleOff}, {Q::Wait, 5401}, {Q::Ok}, {Q::NozzleOn}, {Q::Wait, k28Days}, {Q::Ok}, {Q::Wait, 1},
        {Q::NotOk}, {Q::Unknown}},
       "LLD Quiet Period cleared"},
  };
}

class Quiet : public LldTest {};

TEST_F(Quiet, Scripts) {
  for (const QuietScript& s : QuietScripts()) {
    SCOPED_TRACE(s.name);
    CLldAlgorithm alg;
    alg.SetAtMaster(true);
    alg.SetEnergize(false);
    for (const QuietOp& op : s.ops) {
      switch (op.kind) {
        case Q::NozzleOn: alg.SetNozzle(true, CZemTime(0)); break;
        case Q::NozzleOff: alg.SetNozzle(false, CZemTime(0)); break;
        case Q::CommDown: alg.CommunicationDown(); break;
        case Q::Wait: AdvanceS(op.seconds); break;
        case Q::Ok: EXPECT_TRUE(alg.QuietPeriodOk()); break;
        case Q::NotOk: EXPECT_FALSE(alg.QuietPeriodOk()); break;
        case Q::Known: EXPECT_TRUE(alg.QuietKnown()); break;
        case Q::Unknown: EXPECT_FALSE(alg.QuietKnown()); break;
      }
    }
    // The number at the end of a detection record tells which of the three ways found it.
    if (s.logged) {
      EXPECT_TRUE(log_.WaitFor(s.logged));
    }
  }
}

}  // namespace
}  // namespace zem::lld::test
