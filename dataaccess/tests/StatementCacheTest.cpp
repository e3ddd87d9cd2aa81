// Kept prepared statements: repeated texts are not compiled again, the builders of the
// cursor's writes give one text per table and columns, a schema change (of this or
// another connection) is seen, and new database files are private to the system's user.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "dataaccess/DaoObject.h"
#include "dataaccess/StatementCache.h"
#include "dataaccess/StatementRewrite.h"
#include "dataaccess/tests/DaoTestSupport.h"
#include "tests/support/TestDatabase.h"

namespace zem::dao {
namespace {

using test::EngineDbPath;
using test::kEngineDb;
using test::RawExec;
using test::RawScalar;

class KeptStatements : public test::EngineDbTest {
 protected:
  void SetUp() override {
    OpenEngineDb(
        "CREATE TABLE tb_k (id integer PRIMARY KEY, a integer, b text, ts bigint DEFAULT 0);"
        "INSERT INTO tb_k (a, b) VALUES (1, 'one'), (2, 'two');");
  }
  std::uint64_t Prepares() { return dao_.Sqlite().Statements().Prepares(); }
  std::string Fields() {
    std::string f;
    EXPECT_EQ(dao_.get_FieldList(&f), S_OK);
    return f;
  }
};

TEST_F(KeptStatements, ARepeatedTextIsCompiledOnlyUntilItIsKept) {
  const std::uint64_t start = Prepares();
  for (int round = 0; round < 4; ++round) {
    ASSERT_EQ(dao_.Execute("SELECT id, a, b FROM tb_k ORDER BY id"), S_OK);
    std::int32_t count = 0;
    ASSERT_EQ(dao_.get_RecordCount(&count), S_OK);
    EXPECT_EQ(count, 2);
    std::string b;
    ASSERT_EQ(dao_.MoveLast(), S_OK);
    ASSERT_EQ(dao_.get_ValueString("b", &b), S_OK);
    EXPECT_EQ(b, "two");
  }
  // The first use compiles a one-off statement, the second a kept one, later uses none.
  EXPECT_EQ(Prepares() - start, 2u);
  EXPECT_EQ(dao_.Sqlite().Statements().Size(), 1u);

  // Texts used once are not kept; the cache stays small however many texts repeat.
  for (int i = 0; i < 40; ++i) ASSERT_EQ(dao_.Execute("SELECT " + std::to_string(i)), S_OK);
  EXPECT_EQ(dao_.Sqlite().Statements().Size(), 1u);
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 40; ++i) ASSERT_EQ(dao_.Execute("SELECT a + " + std::to_string(i) + " FROM tb_k"), S_OK);
  }
  EXPECT_LE(dao_.Sqlite().Statements().Size(), StatementCache::kCapacity);

  // Close drops them; the texts work again on the next connection.
  ASSERT_EQ(dao_.Close(), S_OK);
  EXPECT_EQ(dao_.Sqlite().Statements().Size(), 0u);
  ASSERT_EQ(dao_.Open(kEngineDb, "", ""), S_OK);
  ASSERT_EQ(dao_.Execute("SELECT id, a, b FROM tb_k ORDER BY id"), S_OK);
  EXPECT_EQ(Fields(), "id;a;b;");
}

// A kept "SELECT *" shows the columns the table has now, whichever connection changed it,
// and a kept text whose table is gone fails as a new text would: logged and written to
// the error file.
TEST_F(KeptStatements, SchemaChangesAreSeen) {
  const std::string query = "SELECT * FROM tb_k WHERE id = 1";
  for (int i = 0; i < 3; ++i) ASSERT_EQ(dao_.Execute(query), S_OK);
  EXPECT_EQ(Fields(), "id;a;b;ts;");

  ASSERT_EQ(dao_.Execute("ALTER TABLE tb_k ADD COLUMN c integer DEFAULT 7"), S_OK);
  ASSERT_EQ(dao_.Execute(query), S_OK);
  EXPECT_EQ(Fields(), "id;a;b;ts;c;");
  std::int32_t c = 0;
  ASSERT_EQ(dao_.get_ValueInteger("c", &c), S_OK);
  EXPECT_EQ(c, 7);

  RawExec(EngineDbPath(), "ALTER TABLE tb_k ADD COLUMN d text DEFAULT 'dd'");  // another connection
  ASSERT_EQ(dao_.Execute(query), S_OK);
  EXPECT_EQ(Fields(), "id;a;b;ts;c;d;");
  std::string d;
  ASSERT_EQ(dao_.get_ValueString("d", &d), S_OK);
  EXPECT_EQ(d, "dd");

  test::LogCapture log;
  RawExec(EngineDbPath(), "DROP TABLE tb_k");
  EXPECT_EQ(dao_.Execute(query), E_FAIL);
  EXPECT_EQ(log.Count("dataaccess: SQL ERROR: text=[no such table: tb_k], SQL=[" + query + "]"), 1);
  std::ifstream errors(*zem::os::MapPath("\\dataaccess-errors.txt"), std::ios::binary);
  EXPECT_TRUE(errors.good());

  // The same text on a new table of that name runs again.
  RawExec(EngineDbPath(), "CREATE TABLE tb_k (id integer PRIMARY KEY, z text); INSERT INTO tb_k VALUES (1, 'zz');");
  ASSERT_EQ(dao_.Execute(query), S_OK);
  EXPECT_EQ(Fields(), "id;z;");
}

// AddNew/Update inserts, cursor updates and deletes: one text per table and columns,
// the values and the stamp bound, so a repeated write compiles nothing new.
TEST_F(KeptStatements, CursorWritesRepeatTheirTexts) {
  ASSERT_EQ(dao_.Execute("SELECT * FROM tb_k WHERE id = 0"), S_OK);
  std::string firstInsert;
  std::uint64_t afterSecond = 0;
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(dao_.AddNew(), S_OK);
    ASSERT_EQ(dao_.put_ValueInteger("a", 100 + i), S_OK);
    const std::string b = "new " + std::to_string(i);
    ASSERT_EQ(dao_.put_ValueString("b", &b), S_OK);
    const std::uint64_t before = CurrentStamp();
    ASSERT_EQ(dao_.Update(), S_OK) << i;
    std::int32_t a = 0;
    ASSERT_EQ(dao_.get_ValueInteger("a", &a), S_OK);  // the row read back
    EXPECT_EQ(a, 100 + i);
    const std::string where = " FROM tb_k WHERE a = " + std::to_string(100 + i);
    EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT b" + where), b);
    EXPECT_GE(std::stoull(RawScalar(EngineDbPath(), "SELECT ts" + where)), before);  // stamped
    if (i == 0) firstInsert = dao_.Sqlite().LastWriteStatement();
    EXPECT_EQ(dao_.Sqlite().LastWriteStatement(), firstInsert);
    if (i == 1) afterSecond = Prepares();
  }
  EXPECT_EQ(firstInsert, "INSERT INTO tb_k (\"a\",\"b\") values (?,?)");
  EXPECT_EQ(Prepares(), afterSecond);  // the insert and the read back were kept

  // Cursor updates of two rows: the same text, values bound.
  std::string firstUpdate;
  for (int id : {1, 2, 1, 2}) {
    ASSERT_EQ(dao_.Execute("SELECT id, a, b FROM tb_k WHERE id = " + std::to_string(id)), S_OK);
    const std::string b = "upd " + std::to_string(id);
    ASSERT_EQ(dao_.put_ValueString("b", &b), S_OK);
    ASSERT_EQ(dao_.Update(), S_OK);
    if (firstUpdate.empty()) firstUpdate = dao_.Sqlite().LastWriteStatement();
    EXPECT_EQ(dao_.Sqlite().LastWriteStatement(), firstUpdate);
    EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT b FROM tb_k WHERE id = " + std::to_string(id)), b);
  }
  EXPECT_EQ(firstUpdate, "UPDATE tb_k SET \"b\"=? WHERE \"id\" IS ? AND \"a\" IS ? AND \"b\" IS ?");

  std::string firstDelete;
  for (int a = 100; a < 104; ++a) {
    ASSERT_EQ(dao_.Execute("SELECT id, a FROM tb_k WHERE a = " + std::to_string(a)), S_OK);
    ASSERT_EQ(dao_.Delete(), S_OK);
    if (firstDelete.empty()) firstDelete = dao_.Sqlite().LastWriteStatement();
    EXPECT_EQ(dao_.Sqlite().LastWriteStatement(), firstDelete);
  }
  EXPECT_EQ(firstDelete, "DELETE FROM tb_k WHERE \"id\" IS ? AND \"a\" IS ?");
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT count(*) FROM tb_k"), "2");
}

// New rows in a loop: each row has the columns its own setters named, in their order,
// whatever the rows before it had (the engine takes the last row's columns up again).
TEST_F(KeptStatements, NewRowsInALoopHaveTheirOwnColumns) {
  struct NewRow {
    std::vector<std::pair<const char*, const char*>> cells;  // column, text (nullptr: NULL)
    const char* fields;
    const char* storedB;  // b as stored afterwards; nullptr: NULL
  };
  const NewRow rows[] = {
      {{{"a", "11"}, {"b", "x"}}, "a;b;", "x"},
      {{{"a", "12"}, {"b", "y"}}, "a;b;", "y"},
      {{{"b", "z"}, {"a", "13"}}, "b;a;", "z"},
      {{{"a", "14"}}, "a;", nullptr},
      {{{"a", "15"}, {"b", nullptr}}, "a;b;", nullptr},
      {{{"a", "16"}, {"b", "w"}}, "a;b;", "w"},
  };
  ASSERT_EQ(dao_.Execute("SELECT * FROM tb_k WHERE id = 0"), S_OK);
  for (const NewRow& row : rows) {
    ASSERT_EQ(dao_.AddNew(), S_OK);
    for (const auto& [column, text] : row.cells) {
      const std::string value = text ? text : "";
      ASSERT_EQ(dao_.put_ValueString(column, text ? &value : nullptr), S_OK);
    }
    EXPECT_EQ(Fields(), row.fields);
    std::string a;
    ASSERT_EQ(dao_.get_ValueString("a", &a), S_OK);
    ASSERT_EQ(dao_.Update(), S_OK) << a;
    const std::string b = RawScalar(EngineDbPath(), "SELECT coalesce(b, '<NULL>') FROM tb_k WHERE a = " + a);
    EXPECT_EQ(b, row.storedB ? row.storedB : "<NULL>") << a;
  }
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT count(*) FROM tb_k"), "8");
}

// An insert that fails leaves its INSERT as the remembered query, logs it and keeps the
// table; the next new row is written and read back as if it had not happened.
TEST_F(KeptStatements, FailedInsertIsRememberedAndTheNextOneWritten) {
  RawExec(EngineDbPath(), "CREATE TABLE tb_u (id integer PRIMARY KEY, a integer NOT NULL UNIQUE, ts bigint DEFAULT 0)");
  test::LogCapture log;
  ASSERT_EQ(dao_.Execute("SELECT * FROM tb_u WHERE id = 0"), S_OK);
  for (const auto& [a, fails] : {std::pair{1, false}, std::pair{1, true}, std::pair{2, false}}) {
    ASSERT_EQ(dao_.AddNew(), S_OK);
    ASSERT_EQ(dao_.put_ValueInteger("a", a), S_OK);
    ASSERT_EQ(dao_.Update(), fails ? E_FAIL : S_OK) << a;
    EXPECT_EQ(dao_.Sqlite().TableName(), "tb_u");
    std::int32_t read = -1;
    if (fails) {
      EXPECT_EQ(dao_.Sqlite().LastQuery(), "INSERT INTO tb_u (ts,\"a\") values (?,?)");
      EXPECT_EQ(log.Count("dataaccess: Update error: x80004005 [INSERT INTO tb_u (\"a\") values (?)]"), 1);
      EXPECT_EQ(dao_.get_ValueInteger("a", &read), DB_S_NORESULT);
    } else {
      EXPECT_EQ(dao_.Sqlite().LastQuery(), "SELECT * FROM tb_u WHERE ROWID = ?");
      ASSERT_EQ(dao_.get_ValueInteger("a", &read), S_OK);
      EXPECT_EQ(read, a);
    }
  }
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT group_concat(a) FROM tb_u"), "1,2");
}

// The row an AddNew/Update inserted is read back by Update: it shows the columns the
// database filled, a cursor Update writes it, and a statement run before it was looked at
// replaces it.
TEST_F(KeptStatements, InsertedRowIsReadBack) {
  ASSERT_EQ(dao_.Execute("SELECT * FROM tb_k WHERE id = 0"), S_OK);
  ASSERT_EQ(dao_.AddNew(), S_OK);
  ASSERT_EQ(dao_.put_ValueInteger("a", 7), S_OK);
  ASSERT_EQ(dao_.Update(), S_OK);
  std::int32_t count = 0, id = 0;
  ASSERT_EQ(dao_.get_RecordCount(&count), S_OK);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(Fields(), "id;a;b;ts;");
  ASSERT_EQ(dao_.get_ValueInteger("id", &id), S_OK);
  EXPECT_EQ(id, 3);  // the key the database gave
  std::int64_t ts = 0;
  ASSERT_EQ(dao_.get_ValueBigInteger("ts", &ts), S_OK);
  EXPECT_GT(ts, 0);
  const std::string seven = "seven";
  ASSERT_EQ(dao_.put_ValueString("b", &seven), S_OK);
  ASSERT_EQ(dao_.Update(), S_OK);
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT b FROM tb_k WHERE id = 3"), "seven");

  // Written, not looked at, then replaced by another statement.
  ASSERT_EQ(dao_.AddNew(), S_OK);
  ASSERT_EQ(dao_.put_ValueInteger("a", 8), S_OK);
  ASSERT_EQ(dao_.Update(), S_OK);
  ASSERT_EQ(dao_.Execute("SELECT b FROM tb_k WHERE a = 7"), S_OK);
  EXPECT_EQ(Fields(), "b;");
  std::string b;
  ASSERT_EQ(dao_.get_ValueString("b", &b), S_OK);
  EXPECT_EQ(b, "seven");

  // Directly after the insert, a cursor Update of the new row.
  ASSERT_EQ(dao_.Execute("SELECT * FROM tb_k WHERE id = 0"), S_OK);
  ASSERT_EQ(dao_.AddNew(), S_OK);
  ASSERT_EQ(dao_.put_ValueInteger("a", 9), S_OK);
  ASSERT_EQ(dao_.Update(), S_OK);
  const std::string nine = "nine";
  ASSERT_EQ(dao_.put_ValueString("b", &nine), S_OK);
  ASSERT_EQ(dao_.Update(), S_OK);
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT b FROM tb_k WHERE a = 9"), "nine");
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT count(*) FROM tb_k"), "5");

  // Closed after the insert: nothing is left to read.
  ASSERT_EQ(dao_.AddNew(), S_OK);
  ASSERT_EQ(dao_.put_ValueInteger("a", 10), S_OK);
  ASSERT_EQ(dao_.Update(), S_OK);
  ASSERT_EQ(dao_.Close(), S_OK);
  ASSERT_EQ(dao_.get_RecordCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(dao_.MoveFirst(), DB_S_NORESULT);
}

// The key of a table is read at every write: a table that another connection made anew
// without a key (two equal rows now) gets the first matching row updated, not both.
TEST_F(KeptStatements, KeyOfATableMadeAnewIsSeen) {
  RawExec(EngineDbPath(), "CREATE TABLE tb_p (k integer PRIMARY KEY, v text); INSERT INTO tb_p VALUES (1, 'x');");
  const std::string y = "y", z = "z";
  for (int i = 0; i < 3; ++i) {  // the key has been read and its statement kept
    ASSERT_EQ(dao_.Execute("SELECT k, v FROM tb_p WHERE k = 1"), S_OK);
    ASSERT_EQ(dao_.put_ValueString("v", i % 2 ? &y : &z), S_OK);
    ASSERT_EQ(dao_.Update(), S_OK);
  }
  RawExec(EngineDbPath(), "DROP TABLE tb_p; CREATE TABLE tb_p (k integer, v text); INSERT INTO tb_p VALUES (1, 'x'), (1, 'x');");
  ASSERT_EQ(dao_.Execute("SELECT k, v FROM tb_p WHERE k = 1"), S_OK);
  ASSERT_EQ(dao_.put_ValueString("v", &y), S_OK);
  dao_.Update();
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT count(*) FROM tb_p WHERE v = 'y'"), "1");
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT count(*) FROM tb_p WHERE v = 'x'"), "1");
}

mode_t ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// Database files that DataAccess creates, and those the build makes, are 0600; an
// existing file keeps its mode.
// Kept statements handed out together and given back in any order stay kept, also when
// the cache drops others meanwhile; none is finalised while out, none is left behind.
TEST(StatementCacheAlone, KeptStatementsGivenBackInAnyOrderStayKept) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  {
    StatementCache cache;
    const auto use = [&](const std::string& text) {  // acquired, stepped, given back
      sqlite3_stmt* st = nullptr;
      ASSERT_EQ(cache.Acquire(db, text, &st), SQLITE_OK);
      EXPECT_EQ(sqlite3_step(st), SQLITE_ROW);
      cache.Release(st, true);
    };
    const auto acquireKept = [&](const std::string& text) {
      sqlite3_stmt* st = nullptr;
      bool kept = false;
      EXPECT_EQ(cache.Acquire(db, text, &st, &kept), SQLITE_OK);
      EXPECT_TRUE(kept) << text;
      return st;
    };
    for (const char* text : {"SELECT 1", "SELECT 2", "SELECT 1", "SELECT 2"}) use(text);
    ASSERT_EQ(cache.Size(), 2u);
    const std::uint64_t prepares = cache.Prepares();
    for (bool inOrder : {false, true}) {
      sqlite3_stmt* one = acquireKept("SELECT 1");
      sqlite3_stmt* two = acquireKept("SELECT 2");
      cache.Release(inOrder ? two : one, true);
      cache.Release(inOrder ? one : two, true);
    }
    EXPECT_EQ(cache.Prepares(), prepares);

    // Out while more texts than the cache holds come and go (pushing one another out).
    sqlite3_stmt* one = acquireKept("SELECT 1");
    for (int i = 0; i < 2 * static_cast<int>(StatementCache::kCapacity); ++i) {
      use("SELECT " + std::to_string(100 + i));
      use("SELECT " + std::to_string(100 + i));
    }
    EXPECT_LE(cache.Size(), StatementCache::kCapacity);
    ASSERT_EQ(sqlite3_step(one), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(one, 0), 1);
    cache.Release(one, true);
    EXPECT_EQ(acquireKept("SELECT 1"), one);
    cache.Release(one, false);  // finalised, its entry gone
    sqlite3_stmt* again = nullptr;
    bool kept = true;
    ASSERT_EQ(cache.Acquire(db, "SELECT 1", &again, &kept), SQLITE_OK);
    EXPECT_FALSE(kept);
    cache.Release(again, true);

    // One dropped while the last entry (kept last) is out: that one is still found.
    for (const char* text : {"SELECT 3", "SELECT 3", "SELECT 4", "SELECT 4"}) use(text);
    sqlite3_stmt* three = acquireKept("SELECT 3");
    sqlite3_stmt* four = acquireKept("SELECT 4");
    const std::size_t size = cache.Size();
    cache.Release(three, false);
    cache.Release(four, true);
    EXPECT_EQ(cache.Size(), size - 1);
    EXPECT_EQ(acquireKept("SELECT 4"), four);
    cache.Release(four, true);
  }
  EXPECT_EQ(sqlite3_close(db), SQLITE_OK);  // every statement finalised
}

TEST(DatabaseFiles, NewFilesArePrivate) {
  zem::test::TempRoot root;
  root.MakeDir("Disk/ZEM/Db");
  {
    DaoObject dao;
    ASSERT_EQ(dao.Open("\\Disk\\ZEM\\Db\\fresh.db", "", ""), S_OK);
    ASSERT_EQ(dao.Execute("CREATE TABLE tb_f (id integer PRIMARY KEY)"), S_OK);
  }
  EXPECT_EQ(ModeOf(*zem::os::MapPath("\\Disk\\ZEM\\Db\\fresh.db")), 0600u);

  const auto shared = *zem::os::MapPath("\\Disk\\ZEM\\Db\\shared.db");
  RawExec(shared, "CREATE TABLE tb_s (id integer, ts bigint)");
  ASSERT_EQ(::chmod(shared.c_str(), 0640), 0);
  {
    DaoObject dao;
    ASSERT_EQ(dao.Open("\\Disk\\ZEM\\Db\\shared.db", "", ""), S_OK);
    ASSERT_EQ(dao.Execute("INSERT INTO tb_s VALUES (1)"), S_OK);
  }
  EXPECT_EQ(ModeOf(shared), 0640u);

  EXPECT_EQ(ModeOf(zem::test::BuiltSystemDb()), 0600u);
  EXPECT_EQ(ModeOf(zem::test::BuiltArchiveDb()), 0600u);
}

// The rollback journal, the WAL and the shared-memory file of a database that DataAccess
// created are private as well.
TEST(DatabaseFiles, JournalsOfANewDatabaseArePrivate) {
  zem::test::TempRoot root;
  root.MakeDir("Disk/ZEM/Db");
  const std::string file = *zem::os::MapPath("\\Disk\\ZEM\\Db\\fresh.db");
  DaoObject dao;
  ASSERT_EQ(dao.Open("\\Disk\\ZEM\\Db\\fresh.db", "", ""), S_OK);
  ASSERT_EQ(dao.Execute("CREATE TABLE tb_f (id integer PRIMARY KEY, v text, ts bigint)"), S_OK);
  std::uint32_t level = 0;
  ASSERT_EQ(dao.BeginTransaction(0, &level), S_OK);
  ASSERT_EQ(dao.Execute("INSERT INTO tb_f (v) VALUES (zeroblob(100000))"), S_OK);
  EXPECT_EQ(ModeOf(file + "-journal"), 0600u);  // exists while the transaction is open
  ASSERT_EQ(dao.CommitTransaction(0, 0), S_OK);

  ASSERT_EQ(dao.Execute("PRAGMA journal_mode = WAL"), S_OK);
  ASSERT_EQ(dao.Execute("INSERT INTO tb_f (v) VALUES ('w')"), S_OK);
  EXPECT_EQ(ModeOf(file + "-wal"), 0600u);
  EXPECT_EQ(ModeOf(file + "-shm"), 0600u);
  EXPECT_EQ(ModeOf(file), 0600u);
}

}  // namespace
}  // namespace zem::dao
