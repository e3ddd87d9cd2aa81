// The tank list from a real database: visibility and the id list, a reload that keeps,
// appends and removes tanks, the groups, the set-up errors (each tank logged and left
// out while the others run) and a failing DataAccess call.
#include <fstream>

#include "tanks/tests/TankDbTestSupport.h"

namespace zem::tanks::test {
namespace {

// Seeds tank and group rows, runs LoadTanksConfiguration on the manager from Own, and compares the
// result with the rows. Several tests then change rows with Exec and load again on the same
// manager, so the second load meets the tanks and groups of the first. Two results are kept apart:
// the ids vector names the rows that were read, ListIds the tanks that run, so an id may be in the
// first and missing from the second. Tanks and groups are reached by list position, under
// TankListLock; a ComPtr taken before a reload keeps the old object alive for the checks after it.
class TankListLoadTest : public TankDbFixture {};

TEST_F(TankListLoadTest, VisibilityByExactYesAndEveryRowInTheIdList) {
  // Only a capital Y counts, though trailing blanks do no harm: tank 4 is listed, while "y" and
  // "yes" are not. Tank 5 is seeded with N and then set to NULL, so it stands for a column without
  // a value.
  const std::vector<std::pair<int, const char*>> rows = {{1, "Y"}, {2, "y"}, {3, "yes"}, {4, "Y  "}, {5, "N"}};
  for (const auto& [id, visible] : rows) Seed({.id = id, .probe = 0x561000 + id, .visible = visible});
  Seed({.id = 0, .probe = 0x561777});  // visible, but id 0 makes no tank
  db_->Exec("UPDATE tb_tankex SET tnk_visible = NULL WHERE tnk_id = 5");
  CTankManager& m = Own();
  std::vector<std::int32_t> ids;
  EXPECT_EQ(m.LoadTanksConfiguration(ids), S_OK);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(ListIds(m), (std::vector<std::int32_t>{1, 4}));
  CTankManager::TankListLock lock(m);
  // Index 1 is the second listed tank, not tank 1 or 2: with 2 and 3 hidden it is tank 4, whose
  // probe address is 0x561000 + 4.
  EXPECT_EQ(m.TankAt(1).ProbeAddress(), 0x561004u);
  EXPECT_EQ(m.TankAt(1).Setup().name, "Tank 4");
}

TEST_F(TankListLoadTest, AReloadKeepsAppendsAndRemovesTanks) {
  for (int id : {1, 2, 3}) Seed({.id = id, .probe = 0x561000 + id});
  CTankManager& m = Own();
  std::vector<std::int32_t> ids;
  ASSERT_EQ(m.LoadTanksConfiguration(ids), S_OK);
  // These references outlive the reload, so the address of tank 1 can be compared and Released can
  // still be asked of tank 2 after it has left the list.
  com::ComPtr<CTank> first, second;
  {
    CTankManager::TankListLock lock(m);
    first = &m.TankAt(0);
    second = &m.TankAt(1);
  }
  db_->Exec("UPDATE tb_tankex SET tnk_visible = 'N' WHERE tnk_id = 2;"
            "UPDATE tb_tankex SET tnk_name = 'Renamed' WHERE tnk_id = 1");
  // Tank 5 is seeded before tank 4, yet both expected lists have 4 first: the order follows the
  // ids, not the order of insertion.
  Seed({.id = 5, .probe = 0x561005});
  Seed({.id = 4, .probe = 0x561004});
  ids.clear();
  ASSERT_EQ(m.LoadTanksConfiguration(ids), S_OK);
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3, 4, 5}));
  EXPECT_EQ(ListIds(m), (std::vector<std::int32_t>{1, 3, 4, 5}));
  CTankManager::TankListLock lock(m);
  EXPECT_EQ(&m.TankAt(0), first.get());  // reloaded in place
  EXPECT_EQ(first->Setup().name, "Renamed");
  EXPECT_FALSE(first->Released());
  EXPECT_TRUE(second->Released());
  // -1 is the answer for an id that is not in the list.
  EXPECT_EQ(m.FindTankIndexById(2), -1);
}

// The removed member is freed with the list's last reference, before the group is rebuilt
// (the sanitizer build sees a group that still reaches it).
TEST_F(TankListLoadTest, AGroupMemberRemovedOnReloadLeavesTheRebuiltGroup) {
  for (int id : {1, 2, 3}) Seed({.id = id, .probe = 0x561000 + id, .group = 3});
  Group(3);
  CTankManager& m = Own();
  std::vector<std::int32_t> ids;
  ASSERT_EQ(m.LoadTanksConfiguration(ids), S_OK);
  ASSERT_EQ(m.GroupCount(), 1u);
  // Only the group is held, not tank 2. A reference to the tank would keep it alive and hide a
  // group that still points to a freed member.
  com::ComPtr<CTankGroup> old;
  {
    CTankManager::TankListLock lock(m);
    ASSERT_EQ(m.GroupAt(0).MemberCount(), 3);
    old = &m.GroupAt(0);
  }
  db_->Exec("UPDATE tb_tankex SET tnk_visible = 'N' WHERE tnk_id = 2");
  ids.clear();
  ASSERT_EQ(m.LoadTanksConfiguration(ids), S_OK);
  EXPECT_EQ(ListIds(m), (std::vector<std::int32_t>{1, 3}));
  EXPECT_EQ(old->MemberCount(), 0);  // a group that left the list reaches no tank
  CTankManager::TankListLock lock(m);
  ASSERT_EQ(m.GroupCount(), 1u);
  CTankGroup& group = m.GroupAt(0);
  // The comparison means something because old still holds the first group, so its address cannot
  // have been reused for the new one.
  EXPECT_NE(&group, old.get());
  ASSERT_EQ(group.MemberCount(), 2);
  // Members close up after the removal: tank 3 moves from member 2 to member 1, just as it moves
  // to index 1 in the tank list.
  EXPECT_EQ(group.Member(0), &m.TankAt(0));
  EXPECT_EQ(group.Member(1), &m.TankAt(1));
  EXPECT_EQ(m.TankAt(1).Group(), &group);
}

TEST_F(TankListLoadTest, AnEmptyTankQueryLeavesTanksAndGroupsAsTheyWere) {
  Seed({.id = 1, .group = 3});
  Seed({.id = 2, .probe = 0x561002, .group = 3});
  Group(3);
  CTankManager& m = Own();
  std::vector<std::int32_t> ids;
  ASSERT_EQ(m.LoadTanksConfiguration(ids), S_OK);
  // With no tb_tank row the query yields nothing. That is not taken as the removal of every tank,
  // unlike a row that is still there but no longer visible.
  db_->Exec("DELETE FROM tb_tank");
  ids.clear();
  EXPECT_TRUE(SUCCEEDED(m.LoadTanksConfiguration(ids)));
  EXPECT_TRUE(ids.empty());
  EXPECT_EQ(ListIds(m), (std::vector<std::int32_t>{1, 2}));
  EXPECT_EQ(m.GroupCount(), 1u);
}

TEST_F(TankListLoadTest, GroupsFromTheTanksGroupIdsAndTheirRows) {
  for (int id = 1; id <= 3; ++id) Seed({.id = id, .probe = 0x561000 + id, .group = 7});
  Seed({.id = 4, .probe = 0x561004, .group = 8});  // no tb_tgroup row
  for (int id = 10; id < 20; ++id) Seed({.id = id, .probe = 0x562000 + id, .group = 9});  // ten members
  Seed({.id = 30, .probe = 0x563000});
  Group(7, "Petrol pair");
  Group(9);
  CTankManager& m = Own();
  std::vector<std::int32_t> ids;
  EXPECT_EQ(m.LoadTanksConfiguration(ids), S_OK);
  // Three group ids are used, but 8 has no row of its own and makes no group.
  ASSERT_EQ(m.GroupCount(), 2u);
  CTankManager::TankListLock lock(m);
  // The walk from the last tank meets group 9 first; it keeps its first nine members.
  CTankGroup& crowded = m.GroupAt(0);
  EXPECT_EQ(crowded.Id(), 9);
  ASSERT_EQ(crowded.MemberCount(), 9);
  for (int i = 0; i < 9; ++i) {
    // The index must be looked up, since ids and positions part after tank 4: the list runs 1, 2,
    // 3, 4, 10, so tank 10 stands at index 4.
    CTank& member = m.TankAt(static_cast<std::size_t>(m.FindTankIndexById(10 + i)));
    EXPECT_EQ(crowded.Member(i), &member);
    EXPECT_EQ(member.Group(), &crowded);
  }
  // Going down from tank 30, which has no group, the walk passes 19 to 10 (group 9) and 4 (group
  // 8, not made) before tank 3 brings in group 7, hence index 1.
  CTankGroup& group = m.GroupAt(1);
  EXPECT_EQ(group.Id(), 7);
  EXPECT_EQ(group.Name(), "Petrol pair");
  EXPECT_EQ(group.ManifoldType(), 2);
  ASSERT_EQ(group.MemberCount(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(group.Member(i), &m.TankAt(static_cast<std::size_t>(i)));
    EXPECT_EQ(m.TankAt(static_cast<std::size_t>(i)).Group(), &group);
  }
  // The tank without tb_tgroup row and the tenth tank of group 9 run without group.
  for (std::int32_t id : {4, 19, 30}) EXPECT_EQ(m.TankAt(static_cast<std::size_t>(m.FindTankIndexById(id))).Group(), nullptr) << id;
  SyncLog();
  EXPECT_EQ(log_->Count("CTankManager::LoadTanksConfiguration - group doesn't exist 8 in database"), 1);
  EXPECT_EQ(log_->PriorityOf("CTankManager::LoadTanksConfiguration - group doesn't exist 8 in database"), LOG_PRI_ERR);
  EXPECT_EQ(log_->Count("CTankGroup::Initialize 9 - to many tank in manifold group"), 1);
}

TEST_F(TankListLoadTest, EachSetupErrorIsLoggedAndTheTankLeftOut) {
  struct Case {
    SeedTank tank;
    int code;
    const char* own;  // the message before the error line, or nullptr
  };
  // Each entry spoils one part of an otherwise default tank 2. Either missing leak row gives -7,
  // and the last three codes come without a message of their own.
  const std::vector<Case> cases = {
      {{.id = 2, .shape = 4}, -4, "tank 2 unsuppoted shape type 4"},
      {{.id = 2, .shape = -1}, -4, "tank 2 unsuppoted shape type -1"},
      {{.id = 2, .shape = 0, .capacity = 0.0}, -8, "tank 2 incorrect shape data"},
      {{.id = 2, .leak2 = false}, -7, "tank 2 no configuration for static leak detection"},
      {{.id = 2, .leak1 = false}, -7, "tank 2 no configuration for static leak detection"},
      {{.id = 2, .class10 = false}, -9, nullptr},
      {{.id = 2, .class12 = false}, -10, nullptr},
      {{.id = 2, .calibration = "Y"}, -11, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Each case seeds ids 1 to 3 again, so the rows of the case before must go first.
    db_->Exec("DELETE FROM tb_tank; DELETE FROM tb_tankex; DELETE FROM tb_leakdetect; DELETE FROM tb_threshold");
    Seed({.id = 1, .probe = 0x561001});
    SeedTank bad = c.tank;
    bad.probe = 0x561002;
    Seed(bad);
    // A good tank after the bad one shows that the load goes on past the error rather than
    // stopping there.
    Seed({.id = 3, .probe = 0x561003});
    // Without this, lines from an earlier case with the same code would spoil the counts of 1.
    log_->Clear();
    CTankManager& m = Own();
    std::vector<std::int32_t> ids;
    EXPECT_EQ(m.LoadTanksConfiguration(ids), S_OK);
    EXPECT_EQ(ids, (std::vector<std::int32_t>{1, 2, 3}));  // its state stays for a later load
    EXPECT_EQ(ListIds(m), (std::vector<std::int32_t>{1, 3}));
    SyncLog();
    const std::string line = "CTank::LoadSetup id: 2  setup error " + std::to_string(c.code);
    EXPECT_EQ(log_->Count(line), 1);
    EXPECT_EQ(log_->PriorityOf(line), LOG_PRI_ERR);
    if (c.own) {
      EXPECT_EQ(log_->Count(c.own), 1);
      EXPECT_EQ(log_->PriorityOf(c.own), LOG_PRI_ERR);
    }
  }
}

TEST_F(TankListLoadTest, ATankThatTurnsBadOnReloadLeavesTheList) {
  Seed({.id = 1, .probe = 0x561001});
  Seed({.id = 2, .probe = 0x561002});
  CTankManager& m = Own();
  std::vector<std::int32_t> ids;
  ASSERT_EQ(m.LoadTanksConfiguration(ids), S_OK);
  com::ComPtr<CTank> second;
  {
    CTankManager::TankListLock lock(m);
    // Held so that Released can be checked once the list has dropped the tank.
    second = &m.TankAt(1);
  }
  // The tank stays visible; the unsupported shape type alone makes the reload drop it, with the
  // same outcome as hiding it.
  db_->Exec("UPDATE tb_tank SET tnk_shp_type = 4 WHERE tnk_id = 2");
  ASSERT_EQ(m.LoadTanksConfiguration(ids), S_OK);
  EXPECT_EQ(ListIds(m), (std::vector<std::int32_t>{1}));
  EXPECT_TRUE(second->Released());
}

TEST_F(TankListLoadTest, ASiteWithTwoBadTanksStartsWithTheOthers) {
  Seed({.id = 1, .probe = 0x561001});
  Seed({.id = 2, .probe = 0x561002, .class10 = false});
  Seed({.id = 3, .probe = 0x561003, .shape = 4});
  Seed({.id = 4, .probe = 0x561004});
  CTankManager& m = Own();
  // Set-up errors of single tanks do not fail CMD_INIT, in contrast to a failing DataAccess call.
  EXPECT_EQ(m.Start(CMD_INIT), S_OK);
  EXPECT_EQ(ListIds(m), (std::vector<std::int32_t>{1, 4}));
  SyncLog();
  // Tank 2 has only the error line, as -9 brings no message of its own; tank 3 has both.
  EXPECT_EQ(log_->Count("CTank::LoadSetup id: 2  setup error -9"), 1);
  EXPECT_EQ(log_->Count("tank 3 unsuppoted shape type 4"), 1);
  EXPECT_EQ(log_->Count("CTank::LoadSetup id: 3  setup error -4"), 1);
  EXPECT_EQ(m.Stop(CMD_FINI), S_OK);
}

TEST_F(TankListLoadTest, AFailingDataAccessCallEndsTheLoadAndCmdInit) {
  Seed({.id = 1, .probe = 0x561001});
  Seed({.id = 2, .probe = 0x561002});
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"test_fake_failing_dataaccess"}));
  {
    // The inner block closes the stream, so the rule is written out to the file before the load
    // starts.
    std::ofstream rule(root_->path() / "fail-dataaccess.txt");
    rule << "MoveNext 1 0x80004005\n";  // the tank query's first row step
  }
  CTankManager& m = Own();
  std::vector<std::int32_t> ids;
  EXPECT_EQ(m.LoadTanksConfiguration(ids), E_FAIL);
  // The first row's id was noted before the step to the second row failed, so tank 2 is never
  // reached.
  EXPECT_EQ(ids, (std::vector<std::int32_t>{1}));
  SyncLog();
  EXPECT_EQ(log_->TextsStartingWith("TNKU: chance of exception hr=x80004005, ").size(), 1u);
  // Through CMD_INIT: its result, and no tank left.
  EXPECT_EQ(m.Start(CMD_INIT), E_FAIL);
  // The rule is still in force, so the load within CMD_INIT fails too, and tank 1 does not stay
  // behind from a half-read query.
  EXPECT_EQ(ListIds(m), std::vector<std::int32_t>{});
}

}  // namespace
}  // namespace zem::tanks::test
