// The DAOKX object through its typed members on real SQLite files: calling order, result
// codes, value conventions, writing rows back, locking and the error file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <thread>

#include "dataaccess/DaoObject.h"
#include "dataaccess/StatementRewrite.h"
#include "dataaccess/tests/DaoTestSupport.h"
#include "platform/os/NamedMutex.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TestDatabase.h"

namespace zem::dao {
namespace {

using test::EngineDbPath;
using test::kEngineDb;
using test::RawExec;
using test::RawScalar;

// Engine behaviour on a small database of the test's own tables.
class Engine : public test::EngineDbTest {
 protected:
  void SetUp() override {
    OpenEngineDb(
        "CREATE TABLE tb_x (id integer PRIMARY KEY AUTOINCREMENT, a integer, b text, r real, d datetime, "
        "big bigint, ts bigint DEFAULT 0);"
        "INSERT INTO tb_x (a, b, r, d, big) VALUES (1, 'one  ', 1.5, '2024-02-29 13:45:06', 1234567890123);"
        "INSERT INTO tb_x (a, b, r, d, big) VALUES (2, 'two', NULL, NULL, NULL);"
        "INSERT INTO tb_x (a, b, r, d, big) VALUES (3, NULL, 3.25, '0000-00-00 00:00:00', 0);");
  }
  std::int32_t Int(const char* col) {
    std::int32_t v = -999;
    EXPECT_EQ(dao_.get_ValueInteger(col, &v), S_OK) << col;
    return v;
  }
  std::string Str(const char* col) {
    std::string v = "<untouched>";
    EXPECT_EQ(dao_.get_ValueString(col, &v), S_OK) << col;
    return v;
  }
};

TEST_F(Engine, CallingOrderAndCursor) {
  ASSERT_EQ(dao_.Execute("SELECT id, a, b FROM tb_x ORDER BY id"), S_OK);
  EXPECT_EQ(Int("a"), 1);  // the first row is current without MoveFirst
  std::string fields;
  EXPECT_EQ(dao_.get_FieldList(&fields), S_OK);
  EXPECT_EQ(fields, "id;a;b;");
  std::int32_t count = 0;
  EXPECT_EQ(dao_.get_RecordCount(&count), S_OK);
  EXPECT_EQ(count, 3);
  ASSERT_EQ(dao_.MoveFirst(), S_OK);
  std::vector<std::int32_t> seen;
  HRESULT hr = S_OK;
  while (hr == S_OK) {
    seen.push_back(Int("a"));
    hr = dao_.MoveNext();
  }
  EXPECT_EQ(hr, DB_S_ENDOFROWSET);
  EXPECT_EQ(seen, (std::vector<std::int32_t>{1, 2, 3}));
  EXPECT_EQ(Int("a"), 3);  // the cursor stays on the last row
  EXPECT_EQ(dao_.MoveNext(), DB_S_ENDOFROWSET);
  EXPECT_EQ(dao_.MovePrevious(), S_OK);
  EXPECT_EQ(dao_.MovePrevious(), S_OK);
  EXPECT_EQ(dao_.MovePrevious(), DB_S_ENDOFROWSET);
  EXPECT_EQ(Int("a"), 1);
  EXPECT_EQ(dao_.MoveLast(), S_OK);
  EXPECT_EQ(Int("a"), 3);
  EXPECT_EQ(dao_.Close(), S_OK);
  // A closed object can be opened again.
  ASSERT_EQ(dao_.Open(kEngineDb, "", ""), S_OK);
  EXPECT_EQ(dao_.Execute("SELECT a FROM tb_x WHERE a = 2"), S_OK);
  EXPECT_EQ(Int("a"), 2);
}

TEST_F(Engine, NoResultAndStatementWithoutRows) {
  ASSERT_EQ(dao_.Execute("SELECT * FROM tb_x WHERE a = 99"), S_OK);
  EXPECT_EQ(dao_.MoveFirst(), DB_S_NORESULT);
  EXPECT_EQ(dao_.MoveLast(), DB_S_NORESULT);
  EXPECT_EQ(dao_.MoveNext(), DB_S_NORESULT);
  EXPECT_EQ(dao_.MovePrevious(), DB_S_NORESULT);
  std::int32_t i = 7;
  double d = 7;
  std::string s = "untouched";
  std::int64_t big = 7;
  TDazDateTime t{7, 7, 7, 7, 7, 7};
  DaoVariant v;
  v.kind = DaoVariant::Kind::I4;
  EXPECT_EQ(dao_.get_ValueInteger("a", &i), DB_S_NORESULT);
  EXPECT_EQ(dao_.get_ValueDouble("r", &d), DB_S_NORESULT);
  EXPECT_EQ(dao_.get_ValueString("b", &s), DB_S_NORESULT);
  EXPECT_EQ(dao_.get_ValueBigInteger("big", &big), DB_S_NORESULT);
  EXPECT_EQ(dao_.M_GetValueDateTime("d", &t), DB_S_NORESULT);
  EXPECT_EQ(dao_.get_Value("a", &v), DB_S_NORESULT);
  EXPECT_EQ(i, 7);
  EXPECT_EQ(d, 7);
  EXPECT_EQ(s, "untouched");
  EXPECT_EQ(big, 7);
  EXPECT_EQ(t.m_year, 7);
  EXPECT_EQ(v.kind, DaoVariant::Kind::I4);
  std::int32_t count = -1;
  EXPECT_EQ(dao_.get_RecordCount(&count), S_OK);
  EXPECT_EQ(count, 0);
  // A write gives S_OK and no rows either.
  EXPECT_EQ(dao_.Execute("DELETE FROM tb_x WHERE a = 99"), S_OK);
  EXPECT_EQ(dao_.MoveFirst(), DB_S_NORESULT);
  EXPECT_EQ(dao_.Execute(std::nullopt), E_INVALIDARG);
}

TEST_F(Engine, ValuesAndNullConventions) {
  ASSERT_EQ(dao_.Execute("SELECT * FROM tb_x ORDER BY id"), S_OK);
  EXPECT_EQ(Str("b"), "one");  // trailing blanks removed
  double r = 0;
  EXPECT_EQ(dao_.get_ValueDouble("r", &r), S_OK);
  EXPECT_EQ(r, 1.5);
  double date = 0;
  EXPECT_EQ(dao_.get_ValueDouble("d", &date), S_OK);
  double want = 0;
  ASSERT_TRUE(OleDateFromFields(2024, 2, 29, 13, 45, 6, &want));
  EXPECT_DOUBLE_EQ(date, want);
  TDazDateTime t;
  EXPECT_EQ(dao_.M_GetValueDateTime("d", &t), S_OK);
  EXPECT_EQ(t.m_year, 2024);
  EXPECT_EQ(t.m_mon, 2);
  EXPECT_EQ(t.m_mday, 29);
  EXPECT_EQ(t.m_hour, 13);
  EXPECT_EQ(t.m_min, 45);
  EXPECT_EQ(t.m_sec, 6);
  DaoVariant v;
  EXPECT_EQ(dao_.get_ValueDateTime("d", &v), S_OK);
  EXPECT_EQ(v.kind, DaoVariant::Kind::Date);
  EXPECT_DOUBLE_EQ(v.r8, want);
  std::int64_t big = 0;
  EXPECT_EQ(dao_.get_ValueBigInteger("big", &big), S_OK);
  EXPECT_EQ(big, 1234567890123);
  EXPECT_EQ(dao_.get_Value("big", &v), S_OK);  // bigint columns come as text
  EXPECT_EQ(v.kind, DaoVariant::Kind::Text);
  EXPECT_EQ(v.text, "1234567890123");
  EXPECT_EQ(dao_.get_Value("a", &v), S_OK);
  EXPECT_EQ(v.kind, DaoVariant::Kind::I4);
  EXPECT_EQ(v.i4, 1);
  EXPECT_EQ(dao_.get_Value("r", &v), S_OK);
  EXPECT_EQ(v.kind, DaoVariant::Kind::R8);
  std::uint8_t tiny = 0;
  EXPECT_EQ(dao_.get_ValueTinyInteger("a", &tiny), S_OK);
  EXPECT_EQ(tiny, 1);

  // Row 2: NULLs.
  ASSERT_EQ(dao_.MoveNext(), S_OK);
  EXPECT_EQ(dao_.get_ValueDouble("r", &r), S_OK);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(r), 0xFFF8000000000000ULL);
  EXPECT_EQ(dao_.get_ValueBigInteger("big", &big), S_OK);
  EXPECT_EQ(big, 0);
  for (auto getter : {&DaoObject::get_Value, &DaoObject::get_ValueIntegerVB, &DaoObject::get_ValueDoubleVB,
                      &DaoObject::get_ValueDateTime}) {
    DaoVariant e;
    e.kind = DaoVariant::Kind::I4;
    EXPECT_EQ((dao_.*getter)("d", &e), S_OK);
    EXPECT_EQ(e.kind, DaoVariant::Kind::Empty);
  }
  EXPECT_EQ(dao_.M_GetValueDateTime("d", &t), S_OK);
  EXPECT_EQ(t.m_year, 0);
  EXPECT_EQ(t.m_sec, 0);

  // Row 3: a NULL text reads "", a NULL integer 0, an all-zero date 0.0 and VT_EMPTY.
  ASSERT_EQ(dao_.MoveNext(), S_OK);
  EXPECT_EQ(Str("b"), "");
  EXPECT_EQ(dao_.get_ValueDouble("d", &date), S_OK);
  EXPECT_EQ(date, 0.0);
  EXPECT_EQ(dao_.get_ValueDateTime("d", &v), S_OK);
  EXPECT_EQ(v.kind, DaoVariant::Kind::Empty);
  ASSERT_EQ(dao_.Execute("SELECT NULL AS n"), S_OK);
  EXPECT_EQ(Int("n"), 0);

  // Value is typed by the current row's value, not by whatever the last row held.
  ASSERT_EQ(dao_.Execute("SELECT CASE WHEN a < 3 THEN a END AS v FROM tb_x ORDER BY a"), S_OK);
  EXPECT_EQ(dao_.get_Value("v", &v), S_OK);
  EXPECT_EQ(v.kind, DaoVariant::Kind::I4);
  EXPECT_EQ(v.i4, 1);
  // A failed date read is reported, and the value is left as the caller passed it.
  v.kind = DaoVariant::Kind::I4;
  EXPECT_EQ(dao_.get_ValueDateTime("nope", &v), E_FAIL);
  EXPECT_EQ(v.kind, DaoVariant::Kind::I4);

  // Missing columns fail and leave the value alone; names are case-sensitive.
  ASSERT_EQ(dao_.Execute("SELECT a AS Tnk_Id FROM tb_x"), S_OK);
  std::int32_t i = 42;
  std::string s = "untouched";
  EXPECT_EQ(dao_.get_ValueInteger("tnk_id", &i), E_FAIL);
  EXPECT_EQ(dao_.get_ValueString(nullptr, &s), E_FAIL);
  EXPECT_EQ(i, 42);
  EXPECT_EQ(s, "untouched");
  EXPECT_EQ(dao_.get_ValueInteger("Tnk_Id", &i), S_OK);
  EXPECT_EQ(dao_.get_ValueInteger("Tnk_Id", nullptr), E_POINTER);
  std::uint16_t type = 0;
  EXPECT_EQ(dao_.M_GetFieldType("Tnk_Id", &type), E_NOTIMPL);
  EXPECT_EQ(dao_.CancelUpdate(), E_NOTIMPL);
}

TEST_F(Engine, TextConversionsMatchSqlite) {
  ASSERT_EQ(dao_.Execute("SELECT 12.3 AS a, CAST(12.3 AS REAL) * 1e20 AS b, 0.1 + 0.2 AS c, -0.0 AS d, "
                         "CAST(12.3000001907349 AS REAL) AS e, 'x' || 12.5 AS f, 1e300*1e10 AS g, "
                         "' 42abc' AS h, '-9999999999' AS i, '1.5e3xyz' AS j"),
            S_OK);
  for (const char* col : {"a", "b", "c", "d", "e", "g"}) {
    // The text form equals SQLite's own rendering of the same value.
    EXPECT_EQ(Str(col), RawScalar(EngineDbPath(), std::string("SELECT CAST(") +
                                                      (col[0] == 'a'   ? "12.3"
                                                       : col[0] == 'b' ? "CAST(12.3 AS REAL) * 1e20"
                                                       : col[0] == 'c' ? "0.1 + 0.2"
                                                       : col[0] == 'd' ? "-0.0"
                                                       : col[0] == 'e' ? "CAST(12.3000001907349 AS REAL)"
                                                                       : "1e300*1e10") +
                                                      " AS TEXT)"))
        << col;
  }
  EXPECT_EQ(Str("f"), "x12.5");
  EXPECT_EQ(Int("h"), 42);
  EXPECT_EQ(Int("i"), INT32_MIN);  // saturated like the platform's string-to-long
  double j = 0;
  EXPECT_EQ(dao_.get_ValueDouble("j", &j), S_OK);
  EXPECT_EQ(j, 1500.0);
  EXPECT_EQ(Int("a"), 12);
}

TEST_F(Engine, AddNewUpdateInsertsAndReadsTheRowBack) {
  ASSERT_EQ(dao_.Execute("SELECT * FROM tb_x WHERE id = 0"), S_OK);
  ASSERT_EQ(dao_.AddNew(), S_OK);
  ASSERT_EQ(dao_.M_SetValueInteger("a", 10), S_OK);
  ASSERT_EQ(dao_.M_SetValueString("b", nullptr), S_OK);
  ASSERT_EQ(dao_.M_SetValueDouble("r", std::nan("")), S_OK);
  const std::uint64_t before = CurrentStamp();
  ASSERT_EQ(dao_.Update(), S_OK);
  EXPECT_EQ(dao_.Sqlite().LastWriteStatement(), "INSERT INTO tb_x (\"a\",\"b\",\"r\") values (?,NULL,NULL)");
  const std::int32_t id = Int("id");  // the automatic key, read back
  EXPECT_EQ(id, 4);
  EXPECT_EQ(Int("a"), 10);
  const std::string where = " FROM tb_x WHERE id = " + std::to_string(id);
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT b IS NULL AND r IS NULL" + where), "1");
  EXPECT_GE(std::stoull(RawScalar(EngineDbPath(), "SELECT ts" + where)), before);
  // A second Update changes the same row.
  ASSERT_EQ(dao_.M_SetValueInteger("a", 11), S_OK);
  ASSERT_EQ(dao_.Update(), S_OK);
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT a" + where), "11");
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT count(*) FROM tb_x"), "4");
}

TEST_F(Engine, UpdateSetsChangedColumnsAndStamp) {
  ASSERT_EQ(dao_.Execute("SELECT * FROM tb_x WHERE a = 2"), S_OK);
  const std::string date = "2025-01-02 03:04:05";
  ASSERT_EQ(dao_.M_SetValueString("b", &date), S_OK);
  TDazDateTime none{9999, 9999, 0, 0, 0, 0};
  ASSERT_EQ(dao_.M_SetValueDateTime("d", &none), S_OK);
  ASSERT_EQ(dao_.M_SetValueDouble("r", 0.1), S_OK);
  ASSERT_EQ(dao_.Update(), S_OK);
  EXPECT_EQ(Str("b"), date);  // reloaded
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT d IS NULL AND r = 0.1 FROM tb_x WHERE a = 2"), "1");
  EXPECT_NE(RawScalar(EngineDbPath(), "SELECT ts FROM tb_x WHERE a = 2"), "0");
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT ts FROM tb_x WHERE a = 1"), "0");  // other rows untouched
  // A date through ValueDateTime and ValueDouble on a datetime column.
  double ole = 0;
  ASSERT_TRUE(OleDateFromFields(2001, 12, 31, 23, 59, 58, &ole));
  DaoVariant v;
  v.kind = DaoVariant::Kind::Date;
  v.r8 = ole;
  ASSERT_EQ(dao_.put_ValueDateTime("d", v), S_OK);
  v.kind = DaoVariant::Kind::I4;
  EXPECT_EQ(dao_.put_ValueDateTime("d", v), E_FAIL);
  ASSERT_EQ(dao_.Update(), S_OK);
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT d FROM tb_x WHERE a = 2"), "2001-12-31 23:59:58");
  ASSERT_EQ(dao_.M_SetValueDouble("d", ole + 1.0), S_OK);
  ASSERT_EQ(dao_.Update(), S_OK);
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT d FROM tb_x WHERE a = 2"), "2002-01-01 23:59:58");
  // No record: the current local time.
  ASSERT_EQ(dao_.M_SetValueDateTime("d", nullptr), S_OK);
  ASSERT_EQ(dao_.Update(), S_OK);
  TDazDateTime now;
  ASSERT_EQ(dao_.M_GetValueDateTime("d", &now), S_OK);
  EXPECT_GE(now.m_year, 2024);
  EXPECT_GE(now.m_mon, 1);
}

// Another writer changed the row after it was loaded: Update does not overwrite it and
// reports that nothing was written; the re-run query shows the other writer's row.
TEST_F(Engine, UpdateOfARowChangedMeanwhileFails) {
  ASSERT_EQ(dao_.Execute("SELECT * FROM tb_x WHERE a = 1"), S_OK);
  RawExec(EngineDbPath(), "UPDATE tb_x SET b = 'theirs' WHERE a = 1");
  const std::string mine = "mine";
  ASSERT_EQ(dao_.M_SetValueString("b", &mine), S_OK);
  EXPECT_EQ(dao_.Update(), E_FAIL);
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT b FROM tb_x WHERE a = 1"), "theirs");
  EXPECT_EQ(Str("b"), "theirs");
  // A row deleted meanwhile: the refreshed result has no row there any more.
  ASSERT_EQ(dao_.Execute("SELECT * FROM tb_x WHERE a = 3"), S_OK);
  RawExec(EngineDbPath(), "DELETE FROM tb_x WHERE a = 3");
  ASSERT_EQ(dao_.M_SetValueInteger("a", 30), S_OK);
  EXPECT_EQ(dao_.Update(), E_FAIL);
  EXPECT_EQ(dao_.MoveFirst(), DB_S_NORESULT);
}

TEST_F(Engine, DeleteRemovesOnlyTheCurrentRow) {
  RawExec(EngineDbPath(), "UPDATE tb_x SET b = 'same'");
  ASSERT_EQ(dao_.Execute("SELECT b, a FROM tb_x ORDER BY a"), S_OK);  // first column equal in every row
  ASSERT_EQ(dao_.MoveNext(), S_OK);
  ASSERT_EQ(dao_.Delete(), S_OK);
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT group_concat(a) FROM (SELECT a FROM tb_x ORDER BY a)"), "1,3");
  EXPECT_EQ(dao_.MoveFirst(), DB_S_NORESULT);  // afterwards no rows are loaded
  EXPECT_EQ(dao_.Delete(), E_FAIL);
  // Without a key in the result, the first row matching every loaded column goes.
  RawExec(EngineDbPath(), "CREATE TABLE tb_nokey (v text, ts bigint); INSERT INTO tb_nokey VALUES ('x', 0), ('x', 0)");
  ASSERT_EQ(dao_.Execute("SELECT * FROM tb_nokey"), S_OK);
  ASSERT_EQ(dao_.Delete(), S_OK);
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT count(*) FROM tb_nokey"), "1");
}

TEST_F(Engine, ExecuteStampsUpdatesAndInserts) {
  const std::uint64_t before = CurrentStamp();
  ASSERT_EQ(dao_.Execute("update tb_x set a = 5 where a = 1"), S_OK);
  ASSERT_EQ(dao_.Execute("INSERT INTO tb_x (a) VALUES (6)"), S_OK);
  for (const char* a : {"5", "6"}) {
    const std::uint64_t ts = std::stoull(RawScalar(EngineDbPath(), std::string("SELECT ts FROM tb_x WHERE a = ") + a));
    EXPECT_GE(ts, before) << a;
    EXPECT_LE(ts, CurrentStamp()) << a;
  }
  ASSERT_EQ(dao_.put_UpdateMode(0), S_OK);
  ASSERT_EQ(dao_.Execute("UPDATE tb_x SET a = 7, ts = 17 WHERE a = 5"), S_OK);
  ASSERT_EQ(dao_.Execute("INSERT INTO tb_x (a, ts) VALUES (8, 18)"), S_OK);
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT group_concat(ts) FROM tb_x WHERE a IN (7, 8)"), "17,18");
  int mode = -1;
  EXPECT_EQ(dao_.get_UpdateMode(&mode), S_OK);
  EXPECT_EQ(mode, 0);
  // A table without ts cannot take a stamped statement: an SQL error, not a silent write.
  ASSERT_EQ(dao_.put_UpdateMode(1), S_OK);
  RawExec(EngineDbPath(), "CREATE TABLE tb_plain (v integer)");
  EXPECT_EQ(dao_.Execute("INSERT INTO tb_plain (v) VALUES (1)"), E_FAIL);
}

TEST_F(Engine, TransactionsCommitAndRollBack) {
  std::uint32_t level = 77;
  ASSERT_EQ(dao_.BeginTransaction(0, &level), S_OK);
  EXPECT_EQ(level, 77u);  // not written on SQLite
  ASSERT_EQ(dao_.Execute("INSERT INTO tb_x (a) VALUES (100)"), S_OK);
  ASSERT_EQ(dao_.RollbackTransaction(0), S_OK);
  ASSERT_EQ(dao_.BeginTransaction(0, &level), S_OK);
  ASSERT_EQ(dao_.Execute("INSERT INTO tb_x (a) VALUES (101)"), S_OK);
  ASSERT_EQ(dao_.CommitTransaction(0, 0), S_OK);
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT group_concat(a) FROM tb_x WHERE a >= 100"), "101");
}

TEST_F(Engine, FailedPrepareWritesThePrivateErrorFile) {
  test::LogCapture log;
  const std::string bad = "SELEC * FROM tb_x WHERE b = 'ü'";
  EXPECT_EQ(dao_.Execute(bad), E_FAIL);
  const auto file = *zem::os::MapPath("\\dataaccess-errors.txt");
  std::ifstream in(file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string want = u"SELEC * FROM tb_x WHERE b = '\u00fc'\r\n";
  std::string wantBytes;
  for (char16_t u : want) {
    wantBytes += static_cast<char>(u & 0xFF);
    wantBytes += static_cast<char>(u >> 8);
  }
  EXPECT_EQ(bytes, wantBytes);
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(log.Count("dataaccess: SQL ERROR: text=["), 1);
  // The next failure replaces the content.
  EXPECT_EQ(dao_.Execute("NOPE"), E_FAIL);
  std::ifstream again(file, std::ios::binary);
  const std::string second((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  EXPECT_EQ(second, std::string("N\0O\0P\0E\0\r\0\n\0", 12));
}

TEST_F(Engine, OpenDefaultsAndOpenTable) {
  DaoObject sys;
  EXPECT_EQ(sys.Open("", "", ""), S_OK);  // "\Disk\ZEM\Db\system.db", created when missing
  EXPECT_TRUE(std::filesystem::exists(root_.path() / "Disk/ZEM/Db/system.db"));
  EXPECT_EQ(sys.Sqlite().MutexName(), "MtxDAOKXSQLite__Disk_ZEM_Db_system.db_1");
  DaoObject table;
  EXPECT_EQ(table.OpenTable("tb_x", "\\Disk\\ZEM\\Db\\missing.db", "", ""), E_FAIL);
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "Disk/ZEM/Db/missing.db"));
  ASSERT_EQ(table.OpenTable("tb_x", kEngineDb, "", ""), S_OK);
  // One statement lock per file, however it was opened or spelled.
  EXPECT_EQ(table.Sqlite().MutexName(), dao_.Sqlite().MutexName());
  EXPECT_EQ(SqliteEngine::StatementMutexName("/Disk/ZEM/Db/engine.db"), dao_.Sqlite().MutexName());
  EXPECT_EQ(SqliteEngine::StatementMutexName("Disk\\ZEM\\Db\\engine.db"), dao_.Sqlite().MutexName());
  ASSERT_EQ(table.AddNew(), S_OK);
  ASSERT_EQ(table.put_ValueInteger("a", 50), S_OK);
  ASSERT_EQ(table.Update(), S_OK);
  std::int32_t id = 0;
  ASSERT_EQ(table.get_ValueInteger("id", &id), S_OK);
  ASSERT_EQ(table.put_ValueInteger("a", 51), S_OK);
  ASSERT_EQ(table.Update(), S_OK);
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT a FROM tb_x WHERE id = " + std::to_string(id)), "51");
  EXPECT_EQ(sys.Open("\\Disk\\..\\escape.db", "", ""), E_FAIL);
}

TEST_F(Engine, CompactBackEndIsAbsent) {
  root_.WriteFile("Disk/ZEM/Init/SQLCE.DBE", "");
  test::LogCapture log;
  DaoObject a, b;
  int engine = -1;
  EXPECT_EQ(a.get_DatabaseEngine(&engine), S_OK);
  EXPECT_EQ(engine, 0);
  EXPECT_EQ(a.Open(kEngineDb, "", ""), S_OK);
  EXPECT_EQ(log.Count("SQLCE.DBE ignored"), 1);  // once per process, only this test makes the marker
  ASSERT_EQ(b.put_DatabaseEngine(1), S_OK);
  EXPECT_EQ(b.Open(kEngineDb, "", ""), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(b.Execute("SELECT 1"), E_FAIL);
  EXPECT_EQ(b.MoveFirst(), E_FAIL);
  EXPECT_EQ(a.UpgradeDbFile("\\Disk\\a.sdf", "\\Disk\\b.sdf"), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(log.Count("dataaccess: DB upgrade file (Result=x80040154, code=0)"), 1);
}

// A statement that cannot get the statement lock in time fails and does not run.
TEST_F(Engine, LockTimeoutFailsTheStatement) {
  dao_.Sqlite().timing().mutexWaitMs = 100;
  std::atomic<bool> held{false}, done{false};
  std::thread holder([&] {
    zem::os::NamedMutex m(dao_.Sqlite().MutexName());
    ASSERT_EQ(m.Wait(1000), zem::os::MutexWait::Acquired);
    held = true;
    while (!done) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m.Release();
  });
  while (!held) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  test::LogCapture log;
  EXPECT_EQ(dao_.Execute("INSERT INTO tb_x (a) VALUES (200)"), E_FAIL);
  done = true;
  holder.join();
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT count(*) FROM tb_x WHERE a = 200"), "0");
  EXPECT_EQ(log.Count("dataaccess: mutex error: x102"), 1);
  EXPECT_EQ(dao_.Execute("INSERT INTO tb_x (a) VALUES (200)"), S_OK);  // released properly
}

// While a statement waits for another connection's write lock it does not hold the
// statement lock, so that connection's own statements (its COMMIT) can run.
TEST_F(Engine, BusyWaitLeavesTheStatementLockFree) {
  DaoObject other;
  ASSERT_EQ(other.Open(kEngineDb, "", ""), S_OK);
  ASSERT_EQ(other.BeginTransaction(0, nullptr), S_OK);
  ASSERT_EQ(other.Execute("INSERT INTO tb_x (a) VALUES (300)"), S_OK);  // holds the write lock
  dao_.Sqlite().timing().busyTimeoutMs = 5000;
  std::atomic<HRESULT> result{E_UNEXPECTED};
  std::thread writer([&] { result = dao_.Execute("INSERT INTO tb_x (a) VALUES (301)"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(other.CommitTransaction(0, 0), S_OK);  // needs the statement lock
  writer.join();
  EXPECT_EQ(result.load(), S_OK);
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT count(*) FROM tb_x WHERE a IN (300, 301)"), "2");
}

// Busy beyond SQLite's own wait: one pause (not holding the lock), then E_FAIL.
TEST_F(Engine, BusyBeyondTheTimeoutFailsAfterOnePause) {
  auto& t = dao_.Sqlite().timing();
  t.busyTimeoutMs = 50;
  t.busyPauseMs = 200;
  ASSERT_EQ(dao_.Execute("SELECT * FROM tb_x"), S_OK);  // schema known: the step is what waits
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open(EngineDbPath().c_str(), &raw), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(raw, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  test::LogCapture log;
  // The pause is taken without the statement lock: another thread gets it meanwhile.
  std::atomic<bool> gotLock{false};
  std::thread probe([&, name = dao_.Sqlite().MutexName()] {
    std::this_thread::sleep_for(std::chrono::milliseconds(90));
    zem::os::NamedMutex m(name);
    if (m.Wait(0) == zem::os::MutexWait::Acquired) {
      gotLock = true;
      m.Release();
    }
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(dao_.Execute("SELECT * FROM tb_x"), E_FAIL);
  const auto took = std::chrono::steady_clock::now() - start;
  probe.join();
  EXPECT_TRUE(gotLock.load());
  EXPECT_GE(took, std::chrono::milliseconds(240));
  EXPECT_EQ(log.Count("dataaccess: rowset busy: SQL=[SELECT * FROM tb_x]"), 1);
  // A statement whose preparation finds the database locked waits the same way and is
  // not taken for a faulty statement.
  DaoObject fresh;
  fresh.Sqlite().timing() = t;
  ASSERT_EQ(fresh.Open(kEngineDb, "", ""), S_OK);
  EXPECT_EQ(fresh.Execute("SELECT * FROM tb_x"), E_FAIL);
  EXPECT_EQ(log.Count("dataaccess: rowset busy: SQL=[SELECT * FROM tb_x]"), 2);
  EXPECT_EQ(log.Count("SQL ERROR"), 0);
  EXPECT_FALSE(std::filesystem::exists(*zem::os::MapPath("\\dataaccess-errors.txt")));
  sqlite3_exec(raw, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(raw);
  EXPECT_EQ(dao_.Execute("SELECT * FROM tb_x"), S_OK);
}

TEST_F(Engine, SettersWithoutACurrentRowFail) {
  ASSERT_EQ(dao_.Execute("SELECT * FROM tb_x WHERE a = 99"), S_OK);
  EXPECT_EQ(dao_.M_SetValueInteger("a", 1), E_FAIL);
  EXPECT_EQ(dao_.M_SetValueInteger(nullptr, 1), E_POINTER);
  EXPECT_EQ(dao_.Update(), E_FAIL);
  // A column the result does not have is added to the row and written by Update.
  ASSERT_EQ(dao_.Execute("SELECT id, a FROM tb_x WHERE a = 1"), S_OK);
  const std::string text = "added";
  ASSERT_EQ(dao_.M_SetValueString("b", &text), S_OK);
  ASSERT_EQ(dao_.Update(), S_OK);
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT b FROM tb_x WHERE a = 1"), "added");
}

// put_Value converts by the column's type; an absent column fails.
TEST_F(Engine, PutValueByColumnType) {
  ASSERT_EQ(dao_.Execute("SELECT * FROM tb_x WHERE id = 1"), S_OK);
  std::vector<DaoVariant::Kind> asked;
  auto convert = [&](DaoVariant::Kind k, DaoVariant* out) {
    asked.push_back(k);
    out->kind = k;
    out->i4 = 9;
    out->r8 = 2.5;
    out->text = "t";
    return S_OK;
  };
  EXPECT_EQ(dao_.put_Value("a", false, convert), S_OK);
  EXPECT_EQ(dao_.put_Value("r", false, convert), S_OK);
  EXPECT_EQ(dao_.put_Value("b", false, convert), S_OK);
  EXPECT_EQ(dao_.put_Value("big", true, convert), S_OK);
  EXPECT_EQ(dao_.put_Value("nope", false, convert), E_FAIL);
  EXPECT_EQ(dao_.put_Value(nullptr, false, convert), E_POINTER);
  EXPECT_EQ(asked, (std::vector<DaoVariant::Kind>{DaoVariant::Kind::I4, DaoVariant::Kind::R8, DaoVariant::Kind::Text}));
  ASSERT_EQ(dao_.Update(), S_OK);
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT a || '|' || r || '|' || b || '|' || (big IS NULL) FROM tb_x WHERE id = 1"),
            "9|2.5|t|1");
  EXPECT_EQ(dao_.put_ValueIntegerVB("a", DaoVariant{}), E_NOTIMPL);
  EXPECT_EQ(dao_.put_ValueDoubleVB("a", DaoVariant{}), E_NOTIMPL);
}

// ---- System tables -----------------------------------------------------------------------

class SystemTables : public ::testing::Test {
 protected:
  zem::test::TempRoot root_;
  zem::test::TestDatabase db_{root_};
};

// A REAL column whose text form ("12.3000001907349") matches no stored value used to
// make Update find no row and still answer S_OK: the alarm's end was lost.
TEST_F(SystemTables, AlarmEndOnARowWithFloatColumnsIsWritten) {
  db_.Exec("INSERT INTO tb_alarm (alm_state, alm_signal, alm_object, alm_objectid, alm_objectsubid, alm_overstep, "
           "alm_threshold) VALUES (1, 5, 2, 1, 0, " +
           std::to_string(static_cast<double>(12.3f)) + ", " + "CAST(12.3 AS REAL) / 3)");
  db_.Exec("UPDATE tb_alarm SET alm_overstep = " + std::string("CAST(") + "12.300000190734863" + " AS REAL)");
  DaoObject dao;
  ASSERT_EQ(dao.Open("", "", ""), S_OK);
  ASSERT_EQ(dao.Execute("SELECT * FROM tb_alarm WHERE alm_state < '2'"), S_OK);
  std::string shown;
  ASSERT_EQ(dao.get_ValueString("alm_overstep", &shown), S_OK);
  EXPECT_EQ(shown, "12.3000001907349");
  ASSERT_EQ(dao.put_ValueInteger("alm_state", 2), S_OK);
  DaoVariant ends;
  ends.kind = DaoVariant::Kind::Date;
  ASSERT_TRUE(OleDateFromFields(2026, 12, 16, 10, 0, 0, &ends.r8));
  ASSERT_EQ(dao.put_ValueDateTime("alm_ends", ends), S_OK);
  ASSERT_EQ(dao.put_ValueBigInteger("alm_ends_ct", 133000000000000000LL), S_OK);
  // Written; the re-run query no longer finds the ended alarm.
  ASSERT_EQ(dao.Update(), DB_S_NORESULT);
  EXPECT_EQ(db_.Scalar("SELECT alm_state || ' ' || alm_ends || ' ' || alm_ends_ct FROM tb_alarm"),
            "2 2026-12-16 10:00:00 133000000000000000");
  EXPECT_EQ(db_.Scalar("SELECT alm_overstep = CAST(12.300000190734863 AS REAL) FROM tb_alarm"), "1");
  // The stored double reads back exactly.
  ASSERT_EQ(dao.Execute("SELECT * FROM tb_alarm"), S_OK);
  double overstep = 0;
  ASSERT_EQ(dao.get_ValueDouble("alm_overstep", &overstep), S_OK);
  EXPECT_EQ(overstep, static_cast<double>(12.3f));
  double threshold = 0;
  ASSERT_EQ(dao.get_ValueDouble("alm_threshold", &threshold), S_OK);
  EXPECT_EQ(threshold, 12.3 / 3);
  // Acknowledge it as well through a second object.
  DaoObject ack;
  ASSERT_EQ(ack.Open("", "", ""), S_OK);
  ASSERT_EQ(ack.Execute("SELECT * FROM tb_alarm WHERE alm_id = '1'"), S_OK);
  ASSERT_EQ(ack.put_ValueInteger("alm_state", 3), S_OK);
  ASSERT_EQ(ack.Update(), S_OK);
  EXPECT_EQ(db_.Scalar("SELECT alm_state FROM tb_alarm"), "3");
}

TEST_F(SystemTables, DeliveryRowThroughOpenTable) {
  DaoObject dao;
  ASSERT_EQ(dao.OpenTable("tb_delivery", "\\Disk\\ZEM\\Db\\system.db", "", ""), S_OK);
  ASSERT_EQ(dao.AddNew(), S_OK);
  ASSERT_EQ(dao.put_ValueInteger("dry_tankid", 3), S_OK);
  ASSERT_EQ(dao.put_ValueDouble("dry_tref", 15.25), S_OK);
  ASSERT_EQ(dao.Update(), S_OK);
  std::int32_t id = 0;
  ASSERT_EQ(dao.get_ValueInteger("dry_id", &id), S_OK);
  EXPECT_EQ(id, 1);
  ASSERT_EQ(dao.put_ValueInteger("dry_state", 2), S_OK);
  ASSERT_EQ(dao.Update(), S_OK);
  EXPECT_EQ(db_.Scalar("SELECT dry_tankid || ' ' || dry_tref || ' ' || dry_state || ' ' || (ts > 0) FROM tb_delivery"),
            "3 15.25 2 1");
}

}  // namespace
}  // namespace zem::dao

namespace zem::dao {
namespace {

// Two processes writing one file at the same time: every row and every increment arrives.
TEST(TwoProcesses, WriteTheSameFileWithNothingLost) {
  zem::test::TempRoot root;
  root.MakeDir("Disk/ZEM/Db");
  RawExec(EngineDbPath(),
          "CREATE TABLE tb_w (id integer PRIMARY KEY AUTOINCREMENT, writer integer, seq integer, r real, ts bigint);"
          "CREATE TABLE tb_count (id integer PRIMARY KEY, n integer, ts bigint);"
          "INSERT INTO tb_count VALUES (1, 0, 0);");
  constexpr int kRows = 150;
  zem::test::ChildProcess a("dataaccess_test_writer", {kEngineDb, "1", std::to_string(kRows)});
  zem::test::ChildProcess b("dataaccess_test_writer", {kEngineDb, "2", std::to_string(kRows)});
  EXPECT_EQ(a.Wait(std::chrono::seconds(60)), 0);
  EXPECT_EQ(b.Wait(std::chrono::seconds(60)), 0);
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT count(*) FROM tb_w"), std::to_string(2 * kRows));
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT count(DISTINCT writer || '/' || seq) FROM tb_w"),
            std::to_string(2 * kRows));
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT n FROM tb_count"), std::to_string(2 * kRows));
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT count(*) FROM tb_w WHERE ts > 0 AND r = seq + 0.1"),
            std::to_string(2 * kRows));
}

}  // namespace
}  // namespace zem::dao

namespace zem::dao {
namespace {

// The table that Update, AddNew and Delete write is the one after "from ", also when a
// long column list puts it past the hundredth character.
TEST_F(Engine, TableNameOfALongQuery) {
  RawExec(EngineDbPath(), "CREATE TABLE tb_other (id integer PRIMARY KEY, b text, ts bigint); "
                          "INSERT INTO tb_other VALUES (1, 'other', 0)");
  std::string columns = "id, a, b";
  while (columns.size() < 120) columns += ", a AS a" + std::to_string(columns.size());
  for (const char* from : {" from ", " FROM "}) {
    ASSERT_EQ(dao_.Execute("SELECT * FROM tb_other"), S_OK);
    ASSERT_EQ(dao_.Execute("select " + columns + from + "tb_x where a = 1"), S_OK) << from;
    EXPECT_EQ(dao_.Sqlite().TableName(), "tb_x") << from;
    const std::string text = std::string("long") + from;
    ASSERT_EQ(dao_.M_SetValueString("b", &text), S_OK);
    ASSERT_EQ(dao_.Update(), S_OK) << from;
    EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT b FROM tb_x WHERE a = 1"), text);
  }
  EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT b FROM tb_other"), "other");
}

// A name that the result has twice (a join's key column) is always the first of them,
// whatever column was read before.
TEST_F(Engine, DuplicateColumnNameIsTheFirst) {
  RawExec(EngineDbPath(),
          "CREATE TABLE tb_ex (id integer PRIMARY KEY, e text, ts bigint); INSERT INTO tb_ex VALUES (1, 'ex', 0)");
  ASSERT_EQ(dao_.Execute("SELECT * FROM tb_x LEFT JOIN tb_ex ON tb_ex.id = tb_x.id ORDER BY tb_x.id"), S_OK);
  ASSERT_EQ(dao_.MoveNext(), S_OK);  // row 2 has no tb_ex row: the second id is NULL
  for (const char* before : {"a", "e", "ts", "id"}) {
    std::string ignored;
    ASSERT_EQ(dao_.get_ValueString(before, &ignored), S_OK) << before;
    EXPECT_EQ(Int("id"), 2) << "after " << before;
  }
}

// The getters answer the same whether a column is read in the result's order (their
// quick path) or out of it, read twice, or named twice by a join: every value, NULL,
// conversion and result code, on every row, after setters changed the row, added a
// column to it, and on a row an AddNew/Update inserted.
TEST_F(Engine, GettersAnswerTheSameInAnyOrder) {
  RawExec(EngineDbPath(),
          "CREATE TABLE tb_ex (id integer PRIMARY KEY, e text, ts bigint); INSERT INTO tb_ex VALUES (1, 'ex', 0);"
          "INSERT INTO tb_x (a, b, r, d, big) VALUES (5000000000, ' 42abc', -7.75, '2024-13-45 99:00:00', "
          "'12x');"
          "INSERT INTO tb_x (a, b, r, d, big) VALUES (-5000000000, x'41420043', 1e300, 45000.5, -3.5)");
  test::LogCapture log;
  const auto read = [&](int getter, const char* col) {
    std::string s = "-";
    std::int32_t i = -1;
    double d = -1;
    const HRESULT hr = getter == 0 ? dao_.get_ValueInteger(col, &i)
                       : getter == 1 ? dao_.get_ValueDouble(col, &d)
                                     : dao_.get_ValueString(col, &s);
    char text[64];
    std::snprintf(text, sizeof text, "%x:%d:%016llx:", static_cast<unsigned>(hr), i,
                  static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(d)));
    return text + s;
  };
  const auto columns = [&] {
    std::string fields;
    EXPECT_EQ(dao_.get_FieldList(&fields), S_OK);
    std::vector<std::string> names;
    for (std::size_t at = 0, semi; (semi = fields.find(';', at)) != std::string::npos; at = semi + 1) {
      names.push_back(fields.substr(at, semi - at));
    }
    names.push_back("nope");  // and one the result lacks
    return names;
  };
  // Each getter over the columns in order, then in reverse, then each column twice: the
  // answers of the last two equal the first's, and so do the error lines they log.
  const auto sameInAnyOrder = [&](const std::string& where) {
    const std::vector<std::string> names = columns();
    const std::size_t n = names.size();
    for (int getter = 0; getter < 3; ++getter) {
      const int errorsBefore = log.Count("error: x");
      std::vector<std::string> inOrder, reversed(n), twice;
      for (const std::string& c : names) inOrder.push_back(read(getter, c.c_str()));
      const int errorsInOrder = log.Count("error: x") - errorsBefore;
      for (std::size_t k = n; k-- > 0;) reversed[k] = read(getter, names[k].c_str());
      for (const std::string& c : names) {
        twice.push_back(read(getter, c.c_str()));
        EXPECT_EQ(read(getter, c.c_str()), twice.back()) << where << " getter " << getter << " " << c;
      }
      EXPECT_EQ(reversed, inOrder) << where << " getter " << getter;
      EXPECT_EQ(twice, inOrder) << where << " getter " << getter;
      EXPECT_EQ(log.Count("error: x") - errorsBefore, 4 * errorsInOrder) << where << " getter " << getter;
    }
  };

  ASSERT_EQ(dao_.Execute("SELECT * FROM tb_x LEFT JOIN tb_ex ON tb_ex.id = tb_x.id ORDER BY tb_x.id"), S_OK);
  for (int row = 1; row <= 5; ++row) {
    sameInAnyOrder("row " + std::to_string(row));
    EXPECT_EQ(dao_.MoveNext(), row < 5 ? S_OK : DB_S_ENDOFROWSET);
  }
  sameInAnyOrder("past the last row");
  ASSERT_EQ(dao_.MovePrevious(), S_OK);
  const std::string text = "7 ";
  ASSERT_EQ(dao_.M_SetValueString("a", &text), S_OK);
  ASSERT_EQ(dao_.M_SetValueString("b", nullptr), S_OK);
  ASSERT_EQ(dao_.M_SetValueDouble("r", 2.5), S_OK);
  ASSERT_EQ(dao_.M_SetValueInteger("added", 9), S_OK);
  sameInAnyOrder("changed and widened row");
  ASSERT_EQ(dao_.Execute("SELECT * FROM tb_x WHERE id = 0"), S_OK);
  for (int round = 0; round < 3; ++round) {  // the later rounds take up the columns of the first
    ASSERT_EQ(dao_.AddNew(), S_OK);
    ASSERT_EQ(dao_.M_SetValueString("b", &text), S_OK);
    ASSERT_EQ(dao_.M_SetValueInteger("a", round), S_OK);
    sameInAnyOrder("new row " + std::to_string(round));
    ASSERT_EQ(dao_.Update(), S_OK);
  }
  sameInAnyOrder("inserted row");
  ASSERT_EQ(dao_.M_SetValueDouble("r", 0.125), S_OK);
  ASSERT_EQ(dao_.Update(), S_OK);
  sameInAnyOrder("updated row");
  ASSERT_EQ(dao_.Execute("SELECT * FROM tb_x WHERE id = 0"), S_OK);
  sameInAnyOrder("no row");
}

// The statements that the cursor's Update builds and the stamp each mode gives `ts`:
// after Open the loaded ts is always assigned (the current time while UpdateMode is 1,
// else its own value); after OpenTable the stamp leads the SET list whatever UpdateMode says.
TEST_F(Engine, CursorUpdateStatementsAndStamps) {
  const auto ts = [](const std::string& where) {
    return std::stoull(RawScalar(EngineDbPath(), "SELECT ts FROM tb_x WHERE " + where));
  };
  const std::uint64_t before = CurrentStamp();
  ASSERT_EQ(dao_.Execute("SELECT id, a, ts FROM tb_x WHERE id = 2"), S_OK);
  ASSERT_EQ(dao_.M_SetValueInteger("a", 20), S_OK);
  ASSERT_EQ(dao_.Update(), S_OK);
  EXPECT_EQ(dao_.Sqlite().LastWriteStatement(),
            "UPDATE tb_x SET \"a\"=?, \"ts\"=? WHERE \"id\" IS ? AND \"a\" IS ? AND \"ts\" IS ?");
  const std::uint64_t stamped = ts("id = 2");
  EXPECT_GE(stamped, before);
  EXPECT_LE(stamped, CurrentStamp());
  for (int mode : {0, 2}) {
    ASSERT_EQ(dao_.put_UpdateMode(mode), S_OK);
    ASSERT_EQ(dao_.M_SetValueInteger("a", 20 + mode + 1), S_OK);
    ASSERT_EQ(dao_.Update(), S_OK) << mode;
    EXPECT_EQ(RawScalar(EngineDbPath(), "SELECT a FROM tb_x WHERE id = 2"), std::to_string(20 + mode + 1));
    EXPECT_EQ(ts("id = 2"), stamped) << mode;  // written with its own value
  }
  // Nothing changed and no ts in the result: no statement at all.
  ASSERT_EQ(dao_.Execute("SELECT id, a FROM tb_x WHERE id = 1"), S_OK);
  ASSERT_EQ(dao_.Update(), S_OK);

  DaoObject table;
  ASSERT_EQ(table.put_UpdateMode(0), S_OK);
  ASSERT_EQ(table.OpenTable("tb_x", kEngineDb, "", ""), S_OK);
  ASSERT_EQ(table.AddNew(), S_OK);
  ASSERT_EQ(table.put_ValueInteger("a", 50), S_OK);
  ASSERT_EQ(table.Update(), S_OK);
  EXPECT_EQ(table.Sqlite().LastWriteStatement(), "INSERT INTO tb_x (\"a\") values (?)");
  EXPECT_EQ(ts("a = 50"), 0u);  // UpdateMode 0: the INSERT is not stamped, the default stays
  ASSERT_EQ(table.put_ValueInteger("a", 51), S_OK);
  const std::uint64_t beforeTable = CurrentStamp();
  ASSERT_EQ(table.Update(), S_OK);
  EXPECT_EQ(table.Sqlite().LastWriteStatement().rfind("UPDATE tb_x SET ts=?, \"a\"=? WHERE \"id\" IS ? AND ", 0), 0u);
  EXPECT_GE(ts("a = 51"), beforeTable);
}

}  // namespace
}  // namespace zem::dao
