// The sales attribution model without COM: scripts of pump statuses, transactions, LIM
// states and ticks on one site, the tanks' totalisers and states after them, and the
// records logged on the way. Timers run on the manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/NaN.h"
#include "platform/os/Clock.h"
#include "sales/SalesConfig.h"
#include "sales/SalesModel.h"
#include "tests/support/LogCollector.h"
#include "tests/support/TempRoot.h"

namespace zem::sales {
namespace {

constexpr std::int32_t kLimA = 0x500;  // tanks 1 (channel 0) and 2 (channel 1) on line 1
constexpr std::int32_t kLimB = 0x501;  // tank 3 (channel 0) on line 2

// Tanks 1 and 2 form manifold group 5 (main tank 1), tank 3 stands alone on line 2, tank 4
// has no pump. Pump 1: hose 1 on line 1, hose 2 on line 2 (meter factor 1.25). Pump 2:
// hose 1 blends line 1 (meter 1) and line 2 (meter 2), 40 % on meter 1. Pump 3: hose 1
// names line 9, which no STP has.
class SalesModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.SetTickCount(1000);
    Fresh();
  }
  // A new site with the configuration above.
  void Fresh() {
    site_ = std::make_unique<cSite>();
    BuildModel(*site_, {{1, 5}, {2, 5}, {3, 0}, {4, 0}},
               {{1, 1, kLimA, 0}, {2, 1, kLimA, 1}, {3, 2, kLimB, 0}},
               {{1, 1, 1, 0, 1.0, 1.0, 1.0}, {1, 2, 2, 0, 1.25, 1.0, 1.0}, {2, 1, 1, 2, 1.0, 1.0, 0.4},
                {3, 1, 9, 0, 1.0, 1.0, 1.0}});
  }

  // One command a line:
  //   ps P S H HS          pump status        tr P H V1 V2 T1 T2 [MAX]   pump transaction
  //   tt T V TOT [MAX]     tank transaction   ts T S                     tank status
  //   lim ID S R0 R1 R2 R3 LIM state          open / close               group buffer
  //   tick [MS]            advance, then tick mode M / proto M           site / protocol mode
  void Run(const std::string& script) {
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line, ';');) {
      std::istringstream in(line);
      std::string op;
      in >> op;
      const auto num = [&in] {
        std::string s;
        in >> s;
        return s.empty() ? kNaN : s == "nan" ? kNaN : std::stod(s);
      };
      const auto i = [&num] { return static_cast<std::int32_t>(num()); };
      if (op == "ps") {
        const std::int32_t p = i(), s = i(), h = i(), hs = i();
        site_->PumpStatus(p, s, h, hs);
      } else if (op == "tr") {
        const std::int32_t p = i(), h = i();
        const double v1 = num(), v2 = num(), t1 = num(), t2 = num(), max = num();
        site_->PumpTransaction(p, h, v1, v2, t1, t2, max);
      } else if (op == "tt") {
        const std::int32_t t = i();
        const double v = num(), tot = num(), max = num();
        site_->TankTransaction(t, v, tot, max);
      } else if (op == "ts") {
        const std::int32_t t = i(), s = i();
        site_->TankStatus(t, s);
      } else if (op == "lim") {
        const std::int32_t id = i(), s = i();
        const int relay[4] = {i(), i(), i(), i()};
        site_->LimState(id, s, relay);
      } else if (op == "open") {
        site_->GroupOpen();
      } else if (op == "close") {
        site_->GroupClose();
      } else if (op == "tick") {
        const double ms = num();
        if (!std::isnan(ms)) clock_.AdvanceMs(static_cast<std::int64_t>(ms));
        site_->Tick();
      } else if (op == "mode") {
        site_->SetSiteMode(i());
      } else if (op == "proto") {
        site_->SetProtocolMode(i());
      } else if (!op.empty()) {
        ADD_FAILURE() << "bad script command " << line;
      }
    }
  }
  // "1:<totalizer>/<compensated> 2:… 3:…"
  std::string Totals() const {
    std::string out;
    for (int id = 1; id <= 3; ++id) {
      const cTank* t = site_->FindTank(id);
      char buf[64];
      std::snprintf(buf, sizeof buf, "%s%d:%g/%g", id > 1 ? " " : "", id, t->totalizer, t->totalizerComp);
      out += buf;
    }
    return out;
  }
  int State(int tank) const { return site_->FindTank(tank)->state; }
  int Group(int tank) const { return site_->FindTank(tank)->groupStatus; }
  bool Logged(const std::string& text) {
    return log_.WaitForPrefix(text, nullptr, std::chrono::seconds(5));
  }

  zem::test::TempRoot root_;
  zem::os::ManualClock clock_;
  zem::os::ScopedClockSource scoped_{clock_};
  zem::test::LogCollector log_;
  std::unique_ptr<cSite> site_;
};

struct ScriptCase {
  const char* name;
  const char* script;
  const char* totals;
  const char* logged;  // a record that begins so, or empty
};

TEST_F(SalesModelTest, ScriptsAttributeToTheRightTank) {
  const ScriptCase cases[] = {
      {"one running STP", "tick; lim 1281 0 1 0 0 0; ps 1 0 2 1; tr 1 2 10 0 nan nan", "1:0/0 2:0/0 3:10/8", ""},
      {"running STP of a member books into the main tank too",
       "tick; lim 1280 0 0 1 0 0; ps 1 0 1 1; tr 1 1 10 0 nan nan", "1:10/10 2:10/10 3:0/0", ""},
      {"two running STPs make the lifted hose ambiguous", "tick; lim 1280 0 1 1 0 0; ps 1 0 1 1; tr 1 1 10 0 nan nan",
       "1:0/0 2:0/0 3:0/0", "Sales: ambiguous transaction at line 1, 10.000000,10.000000"},
      {"no candidate and two running STPs", "tick; lim 1280 0 1 1 0 0; tr 1 1 10 0 nan nan", "1:0/0 2:0/0 3:0/0",
       "Sales: unknown transaction at line 1, 10.000000,10.000000 -1"},
      {"relays unknown: the line's STPs agree on nothing", "tick; ps 1 0 1 1; tr 1 1 10 0 nan nan",
       "1:0/0 2:0/0 3:0/0", "Sales: ambiguous transaction at line 1"},
      {"totaliser roll-over books the difference",
       "tick; lim 1281 0 1 0 0 0; ps 1 0 2 1; tr 1 2 5 0 9999990 nan 10000000; tr 1 2 29 0 20 nan",
       "1:0/0 2:0/0 3:35/28", ""},
      {"a jump above 1000 books the vend volume", "tick; lim 1281 0 1 0 0 0; tr 1 2 5 0 1000 nan; tr 1 2 7 0 5000 nan",
       "1:0/0 2:0/0 3:12/9.6", ""},
      {"in site mode 1 the jump is booked", "mode 1; tick; lim 1281 0 1 0 0 0; tr 1 2 5 0 1000 nan; tr 1 2 7 0 5000 nan",
       "1:0/0 2:0/0 3:4005/3204", ""},
      {"blend over two lines", "tick; lim 1280 0 1 0 0 0; lim 1281 0 1 0 0 0; tr 2 1 6 4 nan nan",
       "1:6/6 2:0/0 3:4/4", ""},
      {"one volume split by the hose ratio", "tick; lim 1280 0 1 0 0 0; lim 1281 0 1 0 0 0; tr 2 1 10 0 nan nan",
       "1:4/4 2:0/0 3:6/6", ""},
      {"unknown pump", "tr 9 1 10 0 nan nan", "1:0/0 2:0/0 3:0/0",
       "Sales: Unknown transaction from pump: 9 nozzle: 1 values: 10.000 : 0.000 ltr  [10.000 : 0.000]"},
      {"hose without line", "tick; tr 3 1 10 0 nan nan", "1:0/0 2:0/0 3:0/0",
       "ignored transaction from pump: 3 nozzle: 1 values: 10.000 ltr : 0.000 ltr"},
      {"tank-level feed", "tt 3 10 nan; tt 3 5 100; tt 3 9 112", "1:0/0 2:0/0 3:27/24", ""},
      {"unknown tank", "tt 8 1 nan", "1:0/0 2:0/0 3:0/0", "Sales: Unknown transaction 8 sale=1.000000 total="},
      {"group close runs the buffer in order", "open; tt 3 10 nan; tt 3 5 nan; close", "1:0/0 2:0/0 3:15/13.3333", ""},
      {"group open loses the buffer", "open; tt 3 10 nan; open; close", "1:0/0 2:0/0 3:0/0",
       "Sales: group transaction lose for tank 3"},
  };
  for (const ScriptCase& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    log_.Clear();
    Run(c.script);
    EXPECT_EQ(Totals(), c.totals);
    if (*c.logged) {
      EXPECT_TRUE(Logged(c.logged)) << c.logged;
    }
  }
}

TEST_F(SalesModelTest, TankLevelFeedReportsDataTypeOne) {
  Run("tt 3 10 nan");
  cSite::TankData d;
  ASSERT_TRUE(site_->TakeNextChange(&d));
  EXPECT_EQ(d.id, 3);
  EXPECT_TRUE(d.data);
  EXPECT_EQ(d.dataType, 1);
  EXPECT_EQ(d.sale, 10);
  EXPECT_FALSE(site_->TakeNextChange(&d) && d.id == 3 && d.data);
}

TEST_F(SalesModelTest, GroupBufferRunsWhenFullBeforeKeepingTheNext) {
  Run("open");
  for (int n = 0; n < 101; ++n) Run("tt 3 1 nan");
  EXPECT_EQ(site_->GroupBuffer().size(), 101u);
  Run("tt 3 1 nan");
  EXPECT_EQ(site_->FindTank(3)->totalizer, 101);
  EXPECT_EQ(site_->GroupBuffer().size(), 1u);
  EXPECT_TRUE(site_->GroupIsOpen());
}

TEST_F(SalesModelTest, HoseIdleWithoutTransactionKeepsItsLineActiveFor120s) {
  Run("tick; lim 1281 0 1 0 0 0; ps 1 0 2 1");
  EXPECT_EQ(State(3), kStateActive);
  EXPECT_EQ(Group(3), kStateActive);
  Run("ps 1 0 2 0; tick 119000");
  EXPECT_EQ(State(3), kStateActive);
  Run("tick 2000");
  EXPECT_EQ(State(3), kStateIdle);
  EXPECT_EQ(Group(3), kStateIdle);
}

TEST_F(SalesModelTest, TransactionAfterTheHoseWentIdleEndsTheLineAtTheNextTick) {
  Run("tick; lim 1281 0 1 0 0 0; ps 1 0 2 1; ps 1 0 2 0; tr 1 2 3 0 nan nan");
  EXPECT_EQ(State(3), kStateActive);
  Run("tick");
  EXPECT_EQ(State(3), kStateIdle);
}

TEST_F(SalesModelTest, ManifoldMainStaysActiveWhileAConnectedMemberIsBusy) {
  Run("tick");
  EXPECT_EQ(Group(1), kStateIdle);
  Run("ts 1 1; ts 2 1");
  EXPECT_EQ(Group(1), kStateActive);
  Run("ts 1 0");
  EXPECT_EQ(Group(1), kStateActive);
  Run("ts 2 0");
  EXPECT_EQ(Group(1), kStateIdle);
  EXPECT_EQ(Group(2), kStateUnknown);  // a member's own status is not kept
}

TEST_F(SalesModelTest, RelaysDecideWhichTanksOfAnActiveLineAreBusy) {
  // Relays unknown: every tank of the active line is active.
  Run("tick; ps 1 0 1 1");
  EXPECT_EQ(State(1), kStateActive);
  EXPECT_EQ(State(2), kStateActive);
  // Relays known: only the tank of the running STP.
  Fresh();
  Run("tick; lim 1280 0 1 0 0 0; ps 1 0 1 1");
  EXPECT_EQ(State(1), kStateActive);
  EXPECT_EQ(State(2), kStateIdle);
  // The LIM lost: its STPs back to unknown.
  Run("lim 1280 -1 0 0 0 0");
  for (const auto& s : site_->Stps()) {
    if (s->pnetId == kLimA) {
      EXPECT_EQ(s->state, kStateUnknown);
    }
  }
}

TEST_F(SalesModelTest, UnreachableTankTurnsIdleAfter600s) {
  Run("tick 599000");
  EXPECT_EQ(State(4), kStateUnknown);
  Run("tick 2000");
  EXPECT_EQ(State(4), kStateIdle);
}

TEST_F(SalesModelTest, TankLevelProtocolIgnoresLineStatesUntilAPumpTransactionArrives) {
  Run("tick; proto 1; lim 1281 0 1 0 0 0; ps 1 0 2 1");
  EXPECT_EQ(State(3), kStateIdle);
  EXPECT_EQ(site_->FindTank(3)->feedMode, 1);
  Run("tr 1 2 4 0 nan nan; ps 1 0 2 0; tick 121000; ps 1 0 2 1");
  EXPECT_EQ(site_->FindTank(3)->feedMode, 0);
  EXPECT_EQ(State(3), kStateActive);
}

TEST_F(SalesModelTest, SiteModeOneEndsAfter900sAndMarksTheMainTanks) {
  Run("mode 1; tick");
  cSite::TankData d;
  while (site_->TakeNextChange(&d)) {
  }
  Run("tick 899000");
  EXPECT_EQ(site_->SiteMode(), kSiteModeRestored);
  EXPECT_EQ(site_->ReportedStatus(*site_->FindTank(3)), 1);
  Run("tick 2000");
  EXPECT_EQ(site_->SiteMode(), kSiteModeNormal);
  std::vector<std::int32_t> marked;
  while (site_->TakeNextChange(&d))
    if (d.status) marked.push_back(d.id);
  EXPECT_EQ(marked, (std::vector<std::int32_t>{1, 3, 4}));  // main tanks only
  EXPECT_EQ(site_->ReportedStatus(*site_->FindTank(3)), 0);
}

TEST_F(SalesModelTest, RestoredPumpLinkIdlesTheFirstHoseAfter900s) {
  Run("tick; ps 1 2 0 0");
  EXPECT_EQ(site_->FindHose(1, 1)->state, kHoseLinkRestored);
  Run("tick 899000");
  EXPECT_EQ(site_->FindHose(1, 1)->state, kHoseLinkRestored);
  Run("tick 2000");
  EXPECT_EQ(site_->FindHose(1, 1)->state, kStateIdle);
  EXPECT_EQ(site_->FindHose(1, 2)->state, kStateIdle);
  Run("ps 1 1 0 0");
  EXPECT_EQ(site_->FindHose(1, 2)->state, kHoseLinkLost);
}

TEST_F(SalesModelTest, HoseOffsetsChangeTheLineFactorOfItsTanks) {
  EXPECT_DOUBLE_EQ(site_->FindTank(3)->compFactor, (1.25 + 1.0) / 2);  // pump 1 hose 2 and pump 2 hose 1
  ASSERT_TRUE(site_->ChangeHoseOffsets(1, 2, -0.5, 0.0));
  EXPECT_DOUBLE_EQ(site_->FindHose(1, 2)->meter1.factor, 0.5);
  EXPECT_DOUBLE_EQ(site_->FindTank(3)->compFactor, (0.5 + 1.0) / 2);
  EXPECT_FALSE(site_->ChangeHoseOffsets(7, 7, 0, 0));
}

}  // namespace
}  // namespace zem::sales
