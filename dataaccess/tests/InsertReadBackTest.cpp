// The row that AddNew/Update inserts is read back inside Update: until the next statement
// the getters give that row as it was stored, whatever another connection does to it, and
// Update itself sends the INSERT and then the SELECT of the row by its row id.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <utility>
#include <vector>

#include "dataaccess/DaoObject.h"
#include "dataaccess/tests/DaoTestSupport.h"

namespace zem::dao {
namespace {

using test::EngineDbPath;
using test::RawExec;
using test::RawScalar;

// A table whose highest key is 41 (so every new row gets 42 while the rows above 41 are
// cleared in between), and a second connection on the same file.
class NewRowReadBack : public test::EngineDbTest {
 protected:
  static constexpr std::int32_t kAssignedKey = 42;
  void SetUp() override {
    OpenEngineDb(
        "CREATE TABLE tb_n (id integer PRIMARY KEY, a integer, ts bigint DEFAULT 0);"
        "INSERT INTO tb_n (id, a) VALUES (41, 0);");
    ASSERT_EQ(other_.Open(test::kEngineDb, "", ""), S_OK);
    ASSERT_EQ(dao_.Execute("SELECT * FROM tb_n WHERE id = 0"), S_OK);  // names the table
  }
  void InsertRow(std::int32_t a) {
    ASSERT_EQ(dao_.AddNew(), S_OK);
    ASSERT_EQ(dao_.M_SetValueInteger("a", a), S_OK);
    ASSERT_EQ(dao_.Update(), S_OK);
  }
  DaoObject other_;
};

// The statements a connection starts, as SQLite reports them.
class StatementTrace {
 public:
  explicit StatementTrace(sqlite3* db) : db_(db) { sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &Record, this); }
  ~StatementTrace() { sqlite3_trace_v2(db_, 0, nullptr, nullptr); }
  StatementTrace(const StatementTrace&) = delete;
  StatementTrace& operator=(const StatementTrace&) = delete;
  std::vector<std::string> Take() { return std::exchange(seen_, {}); }

 private:
  static int Record(unsigned, void* self, void*, void* text) {
    static_cast<StatementTrace*>(self)->seen_.emplace_back(static_cast<const char*>(text));
    return 0;
  }
  sqlite3* db_;
  std::vector<std::string> seen_;
};

// The second connection writes between Update and the first read; the reads give the row
// as inserted. The cases run in turn on one recordset, so the later ones are its second
// and third inserts (with the kept statements).
TEST_F(NewRowReadBack, ReadsGiveTheInsertedRowWhateverAnotherConnectionDoes) {
  enum class Read { ValueOfA, Key, RecordCount };
  struct Case {
    const char* otherStatement;
    const char* effect;  // a query on the file, and what it gives after the other statement
    const char* effectGives;
    Read read;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"UPDATE tb_n SET a = 5 WHERE id = 42", "SELECT a FROM tb_n WHERE id = 42", "5", Read::ValueOfA, 1},
      {"DELETE FROM tb_n WHERE id = 42", "SELECT count(*) FROM tb_n", "1", Read::Key, kAssignedKey},
      {"DELETE FROM tb_n WHERE id = 42", "SELECT count(*) FROM tb_n", "1", Read::RecordCount, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.otherStatement);
    InsertRow(1);
    ASSERT_EQ(other_.Execute(c.otherStatement), S_OK);
    ASSERT_EQ(RawScalar(EngineDbPath(), c.effect), c.effectGives);
    std::int32_t value = -1;
    HRESULT hr = E_UNEXPECTED;
    switch (c.read) {
      case Read::ValueOfA: hr = dao_.get_ValueInteger("a", &value); break;
      case Read::Key: hr = dao_.get_ValueInteger("id", &value); break;
      case Read::RecordCount: hr = dao_.get_RecordCount(&value); break;
    }
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(value, c.expected);
    RawExec(EngineDbPath(), "DELETE FROM tb_n WHERE id > 41");
  }
}

// Update sends the INSERT and then the read-back, for the first insert of a recordset and
// for those after it; reading the row afterwards sends nothing.
TEST_F(NewRowReadBack, UpdateSendsTheInsertThenTheReadBack) {
  StatementTrace trace(dao_.Sqlite().Handle());
  for (std::int32_t a = 1; a <= 3; ++a) {
    ASSERT_EQ(dao_.AddNew(), S_OK);
    ASSERT_EQ(dao_.M_SetValueInteger("a", a), S_OK);
    trace.Take();
    ASSERT_EQ(dao_.Update(), S_OK);
    EXPECT_EQ(trace.Take(), (std::vector<std::string>{"INSERT INTO tb_n (ts,\"a\") values (?,?)",
                                                      "SELECT * FROM tb_n WHERE ROWID = ?"}))
        << a;
    std::int32_t id = 0, read = 0, count = 0;
    ASSERT_EQ(dao_.get_ValueInteger("id", &id), S_OK);
    ASSERT_EQ(dao_.get_ValueInteger("a", &read), S_OK);
    ASSERT_EQ(dao_.get_RecordCount(&count), S_OK);
    EXPECT_EQ(id, kAssignedKey + a - 1);
    EXPECT_EQ(read, a);
    EXPECT_EQ(count, 1);
    EXPECT_TRUE(trace.Take().empty()) << a;
  }
}

// New rows in a loop: each read-back shows the table's columns as they are now (another
// connection adds one midway), and each new row has only the columns its setters named.
TEST_F(NewRowReadBack, EachNewRowAndItsReadBackHaveTheirOwnColumns) {
  const auto fields = [this] {
    std::string f;
    EXPECT_EQ(dao_.get_FieldList(&f), S_OK);
    return f;
  };
  for (std::int32_t a = 1; a <= 5; ++a) {
    if (a == 4) RawExec(EngineDbPath(), "ALTER TABLE tb_n ADD COLUMN c integer DEFAULT 7");
    ASSERT_EQ(dao_.AddNew(), S_OK);
    EXPECT_EQ(fields(), "") << a;
    ASSERT_EQ(dao_.M_SetValueInteger("a", a), S_OK);
    EXPECT_EQ(fields(), "a;") << a;
    ASSERT_EQ(dao_.Update(), S_OK);
    EXPECT_EQ(fields(), a < 4 ? "id;a;ts;" : "id;a;ts;c;") << a;
    std::int32_t read = 0;
    ASSERT_EQ(dao_.get_ValueInteger("a", &read), S_OK);
    EXPECT_EQ(read, a);
    if (a >= 4) {
      ASSERT_EQ(dao_.get_ValueInteger("c", &read), S_OK);
      EXPECT_EQ(read, 7);
    }
  }
}

// An insert that failed dropped its row: Update called again fails as well and writes
// nothing (no row of default values), until AddNew starts a new row.
TEST_F(NewRowReadBack, UpdateAgainAfterAFailedInsertWritesNothing) {
  RawExec(EngineDbPath(), "CREATE UNIQUE INDEX tb_n_a ON tb_n (a)");
  ASSERT_EQ(dao_.AddNew(), S_OK);
  ASSERT_EQ(dao_.M_SetValueInteger("a", 0), S_OK);  // row 41 has it
  ASSERT_EQ(dao_.Update(), E_FAIL);
  EXPECT_EQ(dao_.Update(), E_FAIL);
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT count(*) FROM tb_n"), "1");
  InsertRow(1);
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT group_concat(a) FROM tb_n"), "0,1");
}

}  // namespace
}  // namespace zem::dao
