// The configuration loader through CMD_INIT on a temporary system.db: lines of one to
// three segments, bad ids, the tb_lldetector form, tb_vorn signals, policy rows present
// and absent, an empty tb_stp, and DataAccess failing its creation or Open.
#include "pumpline/tests/ManagerTestSupport.h"

namespace zem::vorn::test {
namespace {

using ConfigurationTest = ManagerTest;

TEST_F(ConfigurationTest, LinesOfOneToThreeSegmentsWithTheirPoliciesAndOffSignals) {
  // The collector has to exist before CMD_INIT, which writes the messages checked below.
  zem::test::LogCollector log;
  Stp(1, 1, 1, kLimA, 0, true);
  Stp(2, 2, 2, kLimA, 1);
  Stp(3, 2, 3, kLimB, 0, true);
  Stp(4, 3, 1, kLimB, 1);
  Stp(5, 3, 2, kLimB, 2, true);
  Stp(6, 3, 3, kLimB, 3, true);
  Stp(7, 3, 9, 0, 0);  // no LIM address: not a controlled segment
  Policy(2, 1, 500);
  Policy(3, 18, 0);
  OffSignal("Y", 16);
  OffSignal("Y", 21);
  OffSignal("Y", 22);
  OffSignal("N", 20);
  ASSERT_EQ(Manager().Start(CMD_INIT), S_OK);
  EXPECT_EQ(Manager().State(), kInitialised);

  std::int32_t n = 0;
  ASSERT_EQ(Manager().get_NumberOfLines(&n), S_OK);
  EXPECT_EQ(n, 3);
  EXPECT_EQ(Describe(*Manager().LineById(1)), (std::vector<std::string>{"T1 501000:0 master"}));
  EXPECT_EQ(Describe(*Manager().LineById(2)), (std::vector<std::string>{"T2 501000:1", "T3 502000:0 master"}));
  EXPECT_EQ(Describe(*Manager().LineById(3)),
            (std::vector<std::string>{"T1 502000:1", "T2 502000:2 master", "T3 502000:3"}))
      << "the first row with a leak detector names the master";
  EXPECT_EQ(JobModeOf(1), kJobBaseStp);
  EXPECT_EQ(JobModeOf(2), kJobAlternateVolume);
  EXPECT_EQ(JobModeOf(3), kJobOldestDelivery);
  // Rows 1 to 6 name these tanks twice each, yet each is listed once. Tank 9 is missing because
  // its only row was skipped.
  EXPECT_EQ(Manager().TankIds(), (std::vector<std::int32_t>{1, 2, 3}));
  // Of the three signals marked "Y" only 16 and 21 are taken; 22 is not, and 20 is marked "N".
  EXPECT_EQ(Manager().OffSignals(), (std::vector<std::uint32_t>{16, 21}));
  for (const char* text : {"vornd: line 1 base stp policy", "vornd: line 2 alternate with 500.00 vol. policy",
                           "vornd: line 3 the oldest delivery policy", "vornd: tank off on signal 16",
                           "vornd: tank off on signal 21",
                           "vornd: line 2, register stp segment on tank 3 LIM 502000:0 LLD yes"})
    EXPECT_TRUE(log.WaitFor(text)) << text;
  EXPECT_EQ(log.Count("vornd: tank off on signal 22"), 0);
  EXPECT_EQ(log.Count("vornd: line 1 base stp policy"), 1) << "once per line and load";

  // IsTankMaster and IsTankActive answer in any state.
  std::int32_t v = -1;
  EXPECT_EQ(Manager().get_IsTankMaster(3, &v), S_OK);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(Manager().get_IsTankMaster(9, &v), S_OK);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(Manager().get_IsTankActive(1, &v), S_OK);
  EXPECT_EQ(v, 0);
}

TEST_F(ConfigurationTest, BadIdsAreLoggedAndSkipped) {
  zem::test::LogCollector log;
  Stp(1, 0, 1, kLimA, 0);
  Stp(2, -3, 1, kLimA, 1);
  Stp(3, 4, 0, kLimA, 2);
  Stp(4, 4, 5, kLimA, 3);
  Stp(5, 6, -2, kLimB, 0);
  ASSERT_EQ(Manager().Start(CMD_INIT), S_OK);
  for (const char* text : {"vornd: wrong line id: 0 - ignored entry", "vornd: wrong line id: -3 - ignored entry",
                           "vornd: wrong tank id: 0 - ignored entry", "vornd: wrong tank id: -2 - ignored entry"}) {
    EXPECT_TRUE(log.WaitFor(text)) << text;
    EXPECT_EQ(log.PriorityOf(text), LOG_PRI_WARNING);
  }
  std::int32_t n = 0;
  Manager().get_NumberOfLines(&n);
  EXPECT_EQ(n, 2) << "lines 4 and 6; only a reload drops a line without segments";
  EXPECT_EQ(Describe(*Manager().LineById(4)), (std::vector<std::string>{"T5 501000:3"}));
  EXPECT_TRUE(Manager().LineById(6)->Segments().empty());
  // The rows are unchanged and row 5 is read again, but a line that gets no segment from the
  // reload is dropped, which takes the count from 2 to 1.
  ASSERT_EQ(Manager().Reload(), S_OK);
  Manager().get_NumberOfLines(&n);
  EXPECT_EQ(n, 1);
}

TEST_F(ConfigurationTest, TheLineLeakDetectorFormOnADatabaseWithoutTbStp) {
  zem::test::LogCollector log;
  // With tb_stp gone the loader takes its rows from tb_lldetector instead.
  db_->Exec("DROP TABLE tb_stp");
  // lld_id is the line, lld_lineid the tank in this form.
  db_->Exec("INSERT INTO tb_lldetector (lld_id, lld_lineid, lld_lim, lld_limline, lld_probe) VALUES (7, 2, " +
            std::to_string(kLimA) + ", 1, 1), (8, 3, " + std::to_string(kLimB) + ", 0, 0), (9, 1, 0, 0, 0)");
  ASSERT_EQ(Manager().Start(CMD_INIT), S_OK);
  std::int32_t n = 0;
  Manager().get_NumberOfLines(&n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(Describe(*Manager().LineById(7)), (std::vector<std::string>{"T2 501000:1 master"}));
  EXPECT_EQ(Describe(*Manager().LineById(8)), (std::vector<std::string>{"T3 502000:0"}));
}

TEST_F(ConfigurationTest, AnEmptyTbStpLeavesNoLines) {
  zem::test::LogCollector log;
  // A table that is there but empty is a valid configuration: init succeeds, and only a warning
  // tells of it.
  ASSERT_EQ(Manager().Start(CMD_INIT), S_OK);
  ASSERT_TRUE(log.WaitFor("vornd: no controlable segment(s) found. please configure"));
  EXPECT_EQ(log.PriorityOf("vornd: no controlable segment(s) found. please configure"), LOG_PRI_WARNING);
  // Starting from -1 shows that the getter really wrote the 0.
  std::int32_t n = -1;
  Manager().get_NumberOfLines(&n);
  EXPECT_EQ(n, 0);
}

TEST_F(ConfigurationTest, DataAccessThatCannotBeMadeOpenedOrReadFailsInitAndReload) {
  // One good row gives the later failures a line that they could wrongly take away.
  Stp(1, 1, 1, kLimA, 0, true);
  // Open fails with its own code: CMD_INIT and Reload return it, nothing changes.
  ASSERT_TRUE(zem::test::RegisterModules(root_, {"test_fake_failing_dataaccess"}));
  root_.WriteFile("fail-dataaccess.txt", "Open 0 0x80030005\n");
  // The cast is needed because the literal is unsigned, while a failing HRESULT is negative.
  EXPECT_EQ(Manager().Start(CMD_INIT), static_cast<HRESULT>(0x80030005));
  EXPECT_EQ(Manager().State(), kNotInitialised);
  // An empty file lets the calls through again, so the same manager can initialise after its
  // failed attempt.
  root_.WriteFile("fail-dataaccess.txt", "");
  ASSERT_EQ(Manager().Start(CMD_INIT), S_OK);
  root_.WriteFile("fail-dataaccess.txt", "Open 0 0x80030005\n");
  EXPECT_EQ(Manager().Reload(), static_cast<HRESULT>(0x80030005));
  // Reload reads everything before it marks a line stale, so the segment and its master are still
  // there.
  EXPECT_EQ(Describe(*Manager().LineById(1)), (std::vector<std::string>{"T1 501000:0 master"}));
  EXPECT_EQ(Manager().State(), kInitialised);

  // An object without its cursor or row cannot read the rows: E_FAIL, not an empty
  // configuration that would take the lines away.
  for (const char* missing : {"IRSKX", "IROWKX"}) {
    SCOPED_TRACE(missing);
    root_.WriteFile("fail-dataaccess.txt", std::string("GetInterface 0 0x80004002 ") + missing + "\n");
    // The fake answers 0x80004002, which is E_NOINTERFACE, but the loader reports E_FAIL; unlike
    // the code from Open, this one is not passed on.
    EXPECT_EQ(Manager().Reload(), E_FAIL);
    EXPECT_EQ(Describe(*Manager().LineById(1)), (std::vector<std::string>{"T1 501000:0 master"}));
  }

  // No DataAccess class at all: E_FAIL.
  ASSERT_EQ(Manager().Stop(CMD_FINI), S_OK);
  zem::os::RegKey classes(zem::os::Hive::ClassesRoot);
  // Without its class registration the object cannot be created at all, so the failure comes
  // before any Open.
  ASSERT_EQ(classes.DeleteKey("DataAccess.DAOKX"), ERROR_SUCCESS);
  EXPECT_EQ(Manager().Start(CMD_INIT), E_FAIL);
  EXPECT_EQ(Manager().State(), kNotInitialised);
}

}  // namespace
}  // namespace zem::vorn::test
