// The DataAccess session against the real DataAccess on a temporary system.db: the rows
// of a query, a database that is not there, and (through the failing stand-in) an
// interface that the object does not hand out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "common/DataAccessSession.h"
#include "platform/os/Registry.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"

namespace zem {
namespace {

class DataAccessSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<test::TempRoot>();
    os::CloseRegistryStore();
    db_ = std::make_unique<test::TestDatabase>(*root_);
  }
  void TearDown() override {
    os::CloseRegistryStore();
    db_.reset();
    root_.reset();
  }
  void Register(const std::vector<std::string>& modules) {
    ASSERT_TRUE(test::RegisterModules(*root_, modules));
  }
  // The alm_id of every row of the current query, walked with Next.
  static std::vector<std::int32_t> Ids(DataAccessSession& db, HRESULT first) {
    std::vector<std::int32_t> ids;
    for (HRESULT hr = first; hr == S_OK; hr = db.Next()) {
      std::int32_t id = 0;
      EXPECT_EQ(db.Row()->get_ValueInteger(com::Bstr("alm_id"), &id), S_OK);
      ids.push_back(id);
    }
    return ids;
  }

  std::unique_ptr<test::TempRoot> root_;
  std::unique_ptr<test::TestDatabase> db_;
};

TEST_F(DataAccessSessionTest, QueriesTheSystemDatabaseRowByRow) {
  Register({"DataAccess"});
  db_->Exec("INSERT INTO tb_alarm (alm_id, alm_state) VALUES (7, 1), (3, 1), (5, 2)");
  DataAccessSession db;
  ASSERT_EQ(db.CreateAndOpen(), S_OK);
  EXPECT_TRUE(db.IsOpen());
  EXPECT_EQ(Ids(db, db.Query("SELECT alm_id FROM tb_alarm WHERE alm_state = 1 ORDER BY alm_id")),
            (std::vector<std::int32_t>{3, 7}));
  // No row is not a failure; a statement that fails is not an empty result.
  EXPECT_EQ(db.Query("SELECT alm_id FROM tb_alarm WHERE alm_state = 9"), S_FALSE);
  EXPECT_TRUE(FAILED(db.Query("SELECT alm_id FROM tb_no_such_table")));

  ASSERT_EQ(db.Execute("UPDATE tb_alarm SET alm_state = 1 WHERE alm_id = 5"), S_OK);
  EXPECT_EQ(db_->Scalar("SELECT COUNT(*) FROM tb_alarm WHERE alm_state = 1"), "3");
  EXPECT_EQ(db.Close(), S_OK);
  EXPECT_FALSE(db.IsOpen());
  EXPECT_EQ(db.Close(), S_OK);  // nothing open: nothing to close
}

TEST_F(DataAccessSessionTest, AMovedSessionKeepsItsDatabaseAndTheSourceClosesNothing) {
  Register({"DataAccess"});
  db_->Exec("INSERT INTO tb_alarm (alm_id, alm_state) VALUES (4, 1)");
  DataAccessSession first;
  ASSERT_EQ(first.CreateAndOpen(), S_OK);
  DataAccessSession moved(std::move(first));
  EXPECT_FALSE(first.IsOpen());
  EXPECT_EQ(first.Close(), S_OK);
  ASSERT_TRUE(moved.IsOpen());
  EXPECT_EQ(Ids(moved, moved.Query("SELECT alm_id FROM tb_alarm")), (std::vector<std::int32_t>{4}));

  DataAccessSession assigned;
  assigned = std::move(moved);
  EXPECT_FALSE(moved.IsOpen());
  EXPECT_EQ(Ids(assigned, assigned.Query("SELECT alm_id FROM tb_alarm")), (std::vector<std::int32_t>{4}));
}

// A database that is not there does not open, and nothing is read from it.
TEST_F(DataAccessSessionTest, AMissingDatabaseFailsToOpen) {
  Register({"DataAccess"});
  std::filesystem::remove_all(root_->path() / "Disk/ZEM/Db");
  const std::string missingFile = "\\Disk\\ZEM\\Tmp\\none.db";
  root_->MakeDir("Disk/ZEM/Tmp");
  struct Case {
    const char* what;
    HRESULT (*open)(DataAccessSession&, const std::string&);
    std::string file;
  } cases[] = {
      {"the system database without its folder", [](DataAccessSession& s, const std::string&) { return s.Open(); },
       ""},
      {"a table of a file that does not exist",
       [](DataAccessSession& s, const std::string& f) { return s.OpenTable("tb_alarm", f); }, missingFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataAccessSession db;
    ASSERT_EQ(db.Create(), S_OK);
    EXPECT_TRUE(FAILED(c.open(db, c.file)));
    EXPECT_FALSE(db.IsOpen());
    EXPECT_TRUE(FAILED(db.Query("SELECT alm_id FROM tb_alarm")));
  }
  EXPECT_FALSE(std::filesystem::exists(root_->path() / "Disk/ZEM/Db/system.db"));
  EXPECT_FALSE(std::filesystem::exists(root_->path() / "Disk/ZEM/Tmp/none.db"));  // OpenTable makes none
}

TEST_F(DataAccessSessionTest, WithoutDataAccessEveryStepFails) {
  DataAccessSession db;
  EXPECT_EQ(db.Create(), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(db.Object(), nullptr);
  EXPECT_EQ(db.Open(), E_POINTER);
  EXPECT_EQ(db.Execute("SELECT 1"), E_POINTER);
  EXPECT_EQ(db.Query("SELECT 1"), E_POINTER);
  EXPECT_EQ(db.Next(), E_POINTER);
  EXPECT_EQ(db.CreateAndOpen(), REGDB_E_CLASSNOTREG);
}

// The interface that was not had stays empty and its failure is the step's; the other
// one is still taken.
TEST_F(DataAccessSessionTest, AnInterfaceNotHandedOutLeavesOnlyItsPointerEmpty) {
  Register({"DataAccess", "test_fake_failing_dataaccess"});
  constexpr HRESULT kCode = static_cast<HRESULT>(0x80040E14);
  for (const char* failing : {"IRSKX", "IROWKX"}) {
    SCOPED_TRACE(failing);
    root_->WriteFile("fail-dataaccess.txt", std::string("GetInterface 0 0x80040E14 ") + failing + "\n");
    DataAccessSession db;
    ASSERT_EQ(db.CreateObject(), S_OK);
    EXPECT_EQ(db.TakeInterfaces(), kCode);
    const bool cursorFails = std::string(failing) == "IRSKX";
    EXPECT_EQ(db.Cursor() == nullptr, cursorFails);
    EXPECT_EQ(db.Row() == nullptr, !cursorFails);
  }
}

}  // namespace
}  // namespace zem
