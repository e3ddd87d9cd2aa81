// The pass as a sequence of states: its wait time-outs, what ends it early, and the
// table list of a pass that was stopped.
#include "archive/tests/ArchiveTestSupport.h"

namespace zem::archive::test {
namespace {

class PassTest : public ArchiveFixture {};

TEST_F(PassTest, APassRunsTheStatesInOrderOneTablePerStepAndThenRests) {
  CArchiveKeeper& k = Keeper();
  std::vector<std::int32_t> states;
  std::size_t tableSteps = 0;
  for (int i = 0; i < 200; ++i) {
    k.Step();
    states.push_back(k.State());
    if (k.State() == kStateTable) {
      ++tableSteps;
      EXPECT_EQ(k.WaitTimeout(), ShortTiming().stepMs);
    }
    if (k.State() == kStateCreate) break;
  }
  ASSERT_EQ(states.back(), kStateCreate);
  EXPECT_EQ((std::vector<std::int32_t>(states.begin(), states.begin() + 3)),
            (std::vector<std::int32_t>{kStateOpen, kStateTables, kStatePrune}));
  const std::string tables =
      LiveValue("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name <> 'sqlite_sequence'").value_or("");
  // The prune step enters the table state, each table takes one step of its own, and the
  // step that finds none left closes the pass.
  EXPECT_EQ(std::to_string(tableSteps - 1), tables);
  EXPECT_EQ(k.WaitTimeout(), ShortTiming().restMs);
}

TEST_F(PassTest, AnOlderSchemaIsNeitherArchivedNorPruned) {
  Live("UPDATE tb_version SET db_version = 356;"
       "INSERT INTO tb_alarm (alm_id, alm_state, alm_occurs) VALUES (1, 2, datetime('now', 'localtime', '-5 years'))");
  ASSERT_TRUE(RunPass(10));
  EXPECT_EQ(ArchiveValue("SELECT count(*) FROM sqlite_master"), "0");
  EXPECT_EQ(LiveValue("SELECT count(*) FROM tb_alarm"), "1");
}

TEST_F(PassTest, WithoutDataAccessThePassRestsAtOnce) {
  zem::test::TempRoot bare;  // nothing registered
  zem::os::CloseRegistryStore();
  CArchiveKeeper k(ShortTiming(), KeeperPaths::Installation());
  k.Step();
  EXPECT_EQ(k.State(), kStateRest);
  k.Step();
  EXPECT_EQ(k.State(), kStateCreate);
  EXPECT_EQ(k.WaitTimeout(), ShortTiming().restMs);
  zem::os::CloseRegistryStore();
}

TEST_F(PassTest, AStoppedTableStaysFirstAndTheExitFreesTheList) {
  CArchiveKeeper& k = Keeper();
  bool stop = false;
  k.SetStopProbe([&] { return stop; });
  while (k.State() != kStateTable) k.Step();
  k.Step();  // the first table
  const std::size_t left = k.PendingTables().size();
  const std::string next = k.PendingTables().front();
  stop = true;
  k.Step();
  EXPECT_EQ(k.State(), kStateTable);
  EXPECT_EQ(k.PendingTables().size(), left);
  EXPECT_EQ(k.PendingTables().front(), next);
  k.Exit();
  EXPECT_TRUE(k.PendingTables().empty());
  // A later pass lists every table again.
  stop = false;
  k.Step();
  while (k.State() != kStateTable) k.Step();
  EXPECT_EQ(k.PendingTables().size(), left + 1);
}

}  // namespace
}  // namespace zem::archive::test
