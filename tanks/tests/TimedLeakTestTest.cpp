// The timed leak test on a live tank: requests and their refusals, the start gate, the
// rows read back, the verdict's priority orders, the events 24 and 25, the store
// failures, a test across a restart and a wall-clock change during a test.
#include "tanks/tests/TimedLeakTestSupport.h"

namespace zem::tanks::test {
namespace {

constexpr double kHalf = 15000.0;  // half the seeded tank's capacity

class TimedLeakTestTest : public TimedLeakTestFixture {
 protected:
  // Types 1 and 2 of one hour at 40 % and 45 %, no delays.
  CTankManager& Ready(int delaySeconds = 0, double threshold1 = 0.37854118) {
    SeedTank({{1, 40.0}, {2, 45.0}}, delaySeconds, threshold1);
    CTankManager& m = StartManager();
    clock_->AdvanceMs(1000);
    Probe(m, kHalf);
    return m;
  }
  // Runs a requested test from its start to its end at these volumes; the start's time.
  ZEMTIME_CZEMTIME RunTest(CTankManager& m, double startVolume, double endVolume, int minutes = 60) {
    MinuteStep(m);
    const ZEMTIME_CZEMTIME started = GetClassZEMTime();
    EXPECT_NE(Status(m) & kStatusTestRunning, 0u);
    Minutes(m, minutes - 1, startVolume);
    Minutes(m, 1, endVolume);
    return started;
  }
};

TEST_F(TimedLeakTestTest, ATimedTestStoresItsStartRowAndItsVerdict) {
  CTankManager& m = Ready();
  ASSERT_EQ(Client(m)->RunTimedLeakTest(1), S_OK);
  EXPECT_EQ(Events("NewTankTLTRequest"), (std::vector<std::string>{"NewTankTLTRequest 1 1"}));
  MinuteStep(m);
  const ZEMTIME_CZEMTIME started = GetClassZEMTime();
  EXPECT_EQ(Report("rpt_leak_status || ':' || rpt_ends_ct || ':' || rpt_type || ':' || rpt_rate"), "7:0:1:2");
  EXPECT_EQ(Report("rpt_occurs_ct"), std::to_string(started.system.Value()));
  EXPECT_DOUBLE_EQ(ReportValue("rpt_bgn_tnk_volume_pc"), 0.5);
  EXPECT_DOUBLE_EQ(ReportValue("rpt_bgn_wtr_level"), 0.0);
  EXPECT_EQ(Report("coalesce(rpt_end_prd_level, 'null') || coalesce(rpt_leak_volume, 'null')"), "nullnull");
  EXPECT_EQ(Alarms(), "24:1:4");
  EXPECT_EQ(Events("NewTankTLTRequest"), (std::vector<std::string>{"NewTankTLTRequest 1 1"}));
  Minutes(m, 59, kHalf);
  EXPECT_NE(Status(m) & kStatusTestRunning, 0u);
  Minutes(m, 1, kHalf - 0.3);
  EXPECT_EQ(Status(m) & kStatusTestRunning, 0u);
  const std::string rowId = Report("rpt_id");
  EXPECT_EQ(Report("rpt_leak_status || ':' || rpt_ends_ct"),
            "0:" + std::to_string(started.system.Value() + 3600ull * kZemTimeUnitsPerSecond));
  EXPECT_NEAR(ReportValue("rpt_leak_volume"), 0.3, 1e-6);
  EXPECT_DOUBLE_EQ(ReportValue("rpt_bgn_wtr_level"), 0.0);  // kept from the start
  EXPECT_DOUBLE_EQ(ReportValue("rpt_end_wtr_level"), 0.0);
  EXPECT_NEAR(ReportValue("rpt_end_tnk_volume_pc"), (kHalf - 0.3) / 30000.0, 1e-9);
  EXPECT_DOUBLE_EQ(ReportValue("rpt_leak_threshold"), 0.37854118);
  EXPECT_EQ(Alarms(), "24:2:4");
  std::vector<std::string> events = Events("New");
  std::erase_if(events, [](const std::string& e) { return e.rfind("NewData", 0) == 0; });
  EXPECT_EQ(events, (std::vector<std::string>{"NewReport 1 16 " + rowId, "NewTankTLTRequest 1 0"}));
  for (int record : {23, 24, 25}) EXPECT_EQ(Records(record).size(), 1u) << record;
  EXPECT_NE(Records(25)[0].find(";1;15.000000;"), std::string::npos) << Records(25)[0];
}

}  // namespace
}  // namespace zem::tanks::test
