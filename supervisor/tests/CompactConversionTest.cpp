// The compaction and the conversion of the compact format. The compact engine and back
// end do not exist here, so the conversion of a real compact file ends at its open; its
// table order and table copy run on SQLite files standing in for both databases.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/com/Activation.h"
#include "platform/os/Files.h"
#include "supervisor/CompactConversion.h"
#include "supervisor/DatabaseFiles.h"
#include "supervisor/tests/DatabaseFixture.h"

namespace {

using namespace zem::supervisor;
using namespace zem::supervisor::test;
using zem::test::ReadFile;

// Runs the compact-format code of the supervisor on files in a temporary root and checks return
// codes, log lines and the files left behind. The engine test swaps in a fake through the factory
// in care_, while the conversion tests call the whole conversion, its finishing step, the table
// ordering and the row copy one by one. The fixture puts COM initialisation round each test body.
// An OpenSet local to a body is therefore destroyed before CoUninitialize runs in TearDown, and a
// new test should keep its sets local for the same reason.
class CompactConversionTest : public DatabaseFixture {
 protected:
  void SetUp() override {
    DatabaseFixture::SetUp();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);  // as the callers do
  }
  void TearDown() override {
    CoUninitialize();
    DatabaseFixture::TearDown();
  }
  // A DAOKX object opened on a console path, with its three interfaces.
  OpenSet Open(const std::string& path) {
    // A failed create or open is recorded, but the set is still returned, so the test goes on and
    // later checks may fail as well.
    OpenSet set;
    EXPECT_EQ(set.db.Create(), S_OK);
    EXPECT_EQ(set.db.Open(path), S_OK);
    return set;
  }
};

// Writes no file and only notes its two connection strings. The code under test owns each engine
// and may destroy it, so the notes go to a vector of the test, which must outlive the engine.
class FakeCompactEngine final : public CompactEngine {
 public:
  explicit FakeCompactEngine(std::vector<std::string>* calls, HRESULT result) : calls_(calls), result_(result) {}
  HRESULT Compact(const std::string& from, const std::string& to) override {
    calls_->push_back(from + "|" + to);
    return result_;
  }

 private:
  std::vector<std::string>* calls_;
  HRESULT result_;
};

TEST_F(CompactConversionTest, CompactionThroughTheEngineObject) {
  EXPECT_EQ(CompactDatabaseFile(care_, "\\Disk\\a.db", "\\Disk\\b.db", nullptr), 0);  // no engine here
  EXPECT_TRUE(Logged(log_.Take(), "DB Backup:can not create DB engine object", 3));

  std::vector<std::string> calls;
  HRESULT result = S_OK;
  // Both locals are captured by reference, but the engine copies the result when it is made. A
  // change to result therefore reaches the next engine the factory makes, not one that already
  // exists.
  care_.compactEngine = [&] { return std::make_unique<FakeCompactEngine>(&calls, result); };
  // The fake engine never touches the disk, so the absence of b.db after the call shows that
  // CompactDatabaseFile itself removed the old destination.
  root_->WriteFile("Disk/b.db", "a stale destination");
  // Cleared here so that the periods compared below are those of the next call alone, in the order
  // they were set.
  wdtDriver_->Clear();
  const std::string empty;
  EXPECT_EQ(CompactDatabaseFile(care_, "\\Disk\\a.db", "\\Disk\\b.db", &empty), 1);
  EXPECT_FALSE(std::filesystem::exists(Host("Disk/b.db")));
  EXPECT_EQ(wdtDriver_->Periods(), (std::vector<std::string>{"S120", "S40"}));
  // The next engine reports failure, which must come back as 0 where success gave 1.
  result = E_FAIL;
  EXPECT_EQ(CompactDatabaseFile(care_, "\\Disk\\a.db", "\\Disk\\b.db", nullptr), 0);
  // A non-null password pointer adds a Password part to the destination string, and a null one
  // leaves it out. The source string carries none in either case. Two entries also mean one engine
  // call for each compaction, with no retry after E_FAIL.
  EXPECT_EQ(calls, (std::vector<std::string>{"Data Source=\\Disk\\a.db|Data Source=\\Disk\\b.db;Password=",
                                             "Data Source=\\Disk\\a.db|Data Source=\\Disk\\b.db"}));
}

TEST_F(CompactConversionTest, FilesThatCannotBeConvertedGiveTheirCodes) {
  db_->InstallTemplate();
  root_->WriteFile("Disk/old.sdf", "compact format bytes, not SQLite");
  struct Case {
    const char* path;
    std::uint32_t result;
    const char* end;
  } cases[] = {
      {"\\Disk\\ZEM\\Db\\system.db", kConvertAlreadySqlite, "ConvertCompactToLite: END, RESULT=x7001, rows TT:0 errors:0"},
      {"\\Disk\\old.sdf", kConvertOpen, "ConvertCompactToLite: END, RESULT=x80047003, rows TT:0 errors:0"},
      {"\\Disk\\missing.sdf", kConvertExclusive, "ConvertCompactToLite: END, RESULT=x80047004, rows TT:0 errors:0"},
      {"", kConvertExclusive, "ConvertCompactToLite: END, RESULT=x80047004, rows TT:0 errors:0"},
  };
  // Taken before the loop, so the comparison afterwards covers all four attempts together.
  const std::string live = ReadFile(db_->path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(ConvertCompactToLite(care_, c.path), c.result);
    EXPECT_TRUE(Logged(log_.Take(), c.end, 6));
    // No attempt may leave a work file: "-sqlite" is the new database being built, "-sqlce" the
    // old one set aside by the finish.
    EXPECT_FALSE(std::filesystem::exists(HostPath(std::string(c.path) + "-sqlite")));
    EXPECT_FALSE(std::filesystem::exists(HostPath(std::string(c.path) + "-sqlce")));
  }
  EXPECT_EQ(ReadFile(db_->path()), live);
  EXPECT_EQ(ReadFile(Host("Disk/old.sdf")), "compact format bytes, not SQLite");
  ConvertCompactToLite(care_, "\\Disk\\missing.sdf");
  // The loop has already taken its own records, so the one match belongs to the single call above.
  EXPECT_EQ(TextsWith(log_.Take(), "ConvertCompactToLite:PreparePaths pPathCompact='\\Disk\\missing.sdf' error:2").size(),
            1u);

  // The same old.sdf gave kConvertOpen while the template was there. Getting the template code now
  // shows that the template is copied before the compact file is opened.
  std::filesystem::remove(Host("Disk/ZEM/Init/system.___"));
  EXPECT_EQ(ConvertCompactToLite(care_, "\\Disk\\old.sdf"), kConvertTemplateCopy);
}

TEST_F(CompactConversionTest, TheFinishKeepsTheOldFileAndPutsItBackWhenTheCopyFails) {
  root_->WriteFile("Disk/conv.sdf", "old compact file");
  root_->WriteFile("Disk/conv.sdf-sqlite", "new sqlite file");
  EXPECT_EQ(FinishConversion("\\Disk\\conv.sdf", "\\Disk\\conv.sdf-sqlite"), kConvertDone);
  EXPECT_EQ(ReadFile(Host("Disk/conv.sdf")), "new sqlite file");
  EXPECT_EQ(ReadFile(Host("Disk/conv.sdf-sqlce")), "old compact file");
  EXPECT_FALSE(std::filesystem::exists(Host("Disk/conv.sdf-sqlite")));

  // No new file to copy: the database is not left missing under its name.
  std::filesystem::remove(Host("Disk/conv.sdf-sqlce"));
  // The first finish used up the "-sqlite" file, so the next call moves the old file aside and
  // then has nothing to copy.
  root_->WriteFile("Disk/conv.sdf", "old compact file");
  EXPECT_EQ(FinishConversion("\\Disk\\conv.sdf", "\\Disk\\conv.sdf-sqlite"), kConvertFinalCopy);
  EXPECT_EQ(ReadFile(Host("Disk/conv.sdf")), "old compact file");
  // The old file is moved back, not copied, so no "-sqlce" duplicate stays behind.
  EXPECT_FALSE(std::filesystem::exists(Host("Disk/conv.sdf-sqlce")));
}

TEST_F(CompactConversionTest, CopyOrderOfTheTemplate) {
  db_->InstallTemplate();
  OpenSet set = Open(kTemplatePath);
  const std::vector<std::string> order = ListTablesInCopyOrder(set);
  // Sorting is by the stored name, in which upper case comes before lower case, though the names
  // are joined in lower case. sqlite_sequence is left out because SQLite makes that table itself
  // for AUTOINCREMENT.
  const std::string all = db_->Scalar("SELECT group_concat(n, ' ') FROM (SELECT lower(name) AS n FROM sqlite_master "
                                      "WHERE type='table' AND name <> 'sqlite_sequence' ORDER BY name)")
                              .value_or("");
  std::string joined;
  for (const std::string& t : order) joined += (joined.empty() ? "" : " ") + t;
  EXPECT_EQ(joined, all);  // every table once, the referenced ones already first by name
  // Gives the position of a table, or order.size() when it is absent, which is why the last check
  // compares with the size.
  auto at = [&](const char* t) { return std::find(order.begin(), order.end(), t) - order.begin(); };
  EXPECT_LT(at("tb_alarm"), at("tb_remediation"));
  EXPECT_LT(at("tb_strap"), at("tb_strapex"));
  EXPECT_NE(at("tb_schedule_cs"), static_cast<long>(order.size()));
}

TEST_F(CompactConversionTest, CopyOrderPutsReferencedTablesFirstAndOnce) {
  const std::string path = "\\Disk\\order.db";
  zem::os::CreatePrivateFile(HostPath(path));
  // The references differ in form on purpose: brackets, quotes, a lower-case keyword, another
  // letter case of the parent's name, a space before the column list and no column list at all.
  // The AUTOINCREMENT table makes SQLite add sqlite_sequence, which must not be listed.
  zem::test::TestDatabase::Exec(HostPath(path),
                                "CREATE TABLE a_child (id integer, p integer REFERENCES [z_parent](id));"
                                "CREATE TABLE B_Child (id integer, p integer references \"Z_Parent\" (id));"
                                "CREATE TABLE c_other (id integer, q integer REFERENCES y_last);"
                                "CREATE TABLE m_seq (id integer PRIMARY KEY AUTOINCREMENT);"
                                "CREATE TABLE y_last (id integer);"
                                "CREATE TABLE z_parent (id integer PRIMARY KEY);");
  OpenSet set = Open(path);
  // By name B_Child comes first and pulls z_parent ahead of itself. a_child then finds its parent
  // already listed, c_other pulls in y_last, and m_seq follows. y_last and z_parent are not
  // repeated when their own turn comes.
  EXPECT_EQ(ListTablesInCopyOrder(set),
            (std::vector<std::string>{"z_parent", "b_child", "a_child", "y_last", "c_other", "m_seq"}));  // by name, upper case first
}

TEST_F(CompactConversionTest, CopyTableLeavesOutNullsAndTheCompactStamp) {
  const std::string oldPath = "\\Disk\\old.db";
  const std::string newPath = "\\Disk\\new.db";
  for (const std::string& p : {oldPath, newPath}) zem::os::CreatePrivateFile(HostPath(p));
  // The space in the table name and the doubled quote in a column name test the quoting of
  // identifiers. Column d has no counterpart in the new table, and the row with id 2 is stored
  // before the row with id 1.
  zem::test::TestDatabase::Exec(HostPath(oldPath),
                                "CREATE TABLE \"tb odd\" (id integer, \"we\"\"ird\" text, d text, txt text);"
                                "INSERT INTO \"tb odd\" VALUES (2, NULL, 'stamp', 'b');"
                                "INSERT INTO \"tb odd\" VALUES (1, 'x', 'stamp', 'it''s');"
                                "INSERT INTO \"tb odd\" VALUES (NULL, NULL, NULL, NULL);");
  zem::test::TestDatabase::Exec(HostPath(newPath),
                                "CREATE TABLE \"tb odd\" (id integer, \"we\"\"ird\" text DEFAULT 'dflt', txt text, "
                                "ts bigint DEFAULT 0);"
                                "INSERT INTO \"tb odd\" (id) VALUES (99);");
  OpenSet oldSet = Open(oldPath);
  OpenSet newSet = Open(newPath);
  newSet.db.Object()->put_UpdateMode(0);
  // The counters are reached through free functions and not through a set, so counts from an
  // earlier copy could otherwise be mixed in.
  ResetConversionCounters();
  CopyTable("tb odd", oldSet, newSet);
  // The row count includes the failed row: three read, of which one could not be written.
  EXPECT_EQ(LastConversionCounters().rows, 3);
  EXPECT_EQ(LastConversionCounters().failed, 1);  // the row of NULLs
  EXPECT_TRUE(Logged(log_.Take(), "ConvertDB: CopyTable: (tb odd), rows:3", 6));
  oldSet.db.Close();
  newSet.db.Close();
  const std::filesystem::path file = HostPath(newPath);
  // Row 2 had NULL in the quoted column. Because the copy leaves that value out, the new table's
  // default 'dflt' applies, where an explicit NULL would have overridden it.
  EXPECT_EQ(zem::test::TestDatabase::Scalar(file, "SELECT group_concat(id || ':' || \"we\"\"ird\" || ':' || txt, ' ') "
                                                  "FROM (SELECT * FROM \"tb odd\" ORDER BY id)"),
            "1:x:it's 2:dflt:b");
  const auto ts1 = std::stoull(*zem::test::TestDatabase::Scalar(file, "SELECT ts FROM \"tb odd\" WHERE id = 1"));
  const auto ts2 = std::stoull(*zem::test::TestDatabase::Scalar(file, "SELECT ts FROM \"tb odd\" WHERE id = 2"));
  EXPECT_GT(ts1, 0u);
  // The stamps rise by one from id 1 to id 2, so the rows were written in id order although the
  // old table received 2 first.
  EXPECT_EQ(ts2, ts1 + 1);
}

}  // namespace
