// The SQL functions and the NOCASE collation on real connections (Open and OpenTable).
#include <gtest/gtest.h>

#include "dataaccess/DaoObject.h"
#include "dataaccess/SqlFunctions.h"
#include "dataaccess/tests/DaoTestSupport.h"

namespace zem::dao {
namespace {

using test::kEngineDb;

class SqlFunctions : public test::EngineDbTest {
 protected:
  void SetUp() override {
    OpenEngineDb();
  }
  // The single value of a one-row SELECT as text, "<NULL>" for NULL.
  std::string Eval(const std::string& expr) {
    EXPECT_EQ(dao_.Execute("SELECT " + expr + " AS v"), S_OK) << expr;
    DaoVariant v;
    EXPECT_EQ(dao_.get_Value("v", &v), S_OK) << expr;
    if (v.kind == DaoVariant::Kind::Empty) return "<NULL>";
    std::string s;
    dao_.Sqlite().GetString("v", &s, false);
    return s;
  }
};

TEST_F(SqlFunctions, SubstringPatindexLen) {
  const std::pair<const char*, const char*> cases[] = {
      {"SUBSTRING('ABCDEF', 2, 3)", "BCD"},
      {"SUBSTRING('ABCDEF', 5, 10)", "EF"},
      {"SUBSTRING(NULL, 1, 2)", "<NULL>"},
      {"SUBSTRING('ABCDEF', 0, 3)", "AB"},
      {"SUBSTRING('ABCDEF', 9, 3)", ""},
      {"SUBSTRING('ABCDEF', 2, -1)", ""},
      {"SUBSTRING('äöüß', 2, 2)", "öü"},
      {"SUBSTRING('a😀b', 2, 2)", "😀"},  // a surrogate pair is two characters
      {"PATINDEX('%CD%', 'ABCDEF')", "3"},
      {"PATINDEX('%cd%', 'ABCDEF')", "0"},
      {"PATINDEX(NULL, 'ABCDEF')", "0"},
      {"PATINDEX('%C%D', 'ABCDEF')", "3"},
      {"PATINDEX('%_%', 'AB_C')", "3"},  // only % has a meaning
      {"PATINDEX('%ö%', 'äöü')", "2"},
      {"LEN('AB  ')", "4"},
      {"LEN(NULL)", "<NULL>"},
      {"LEN('😀')", "2"},
      {"LEN('')", "0"},
  };
  for (const auto& [expr, want] : cases) EXPECT_EQ(Eval(expr), want) << expr;
}

TEST_F(SqlFunctions, NoCaseIgnoresCaseAndTrailingBlanks) {
  EXPECT_EQ(Eval("'abc  ' = 'ABC' COLLATE NOCASE"), "1");
  EXPECT_EQ(Eval("'ÄBC' = 'äbc' COLLATE NOCASE"), "1");
  EXPECT_EQ(Eval("'abc' < 'ABD' COLLATE NOCASE"), "1");
  EXPECT_EQ(Eval("' abc' = 'abc' COLLATE NOCASE"), "0");  // leading blanks count
  EXPECT_EQ(CompareNoCase("abc  ", "ABC"), 0);
  EXPECT_LT(CompareNoCase("ab", "ABC"), 0);
  EXPECT_GT(CompareNoCase("b", "A"), 0);
}

// An index declared COLLATE NOCASE, written through Open and through OpenTable
// connections, stays consistent: both use the same order.
TEST_F(SqlFunctions, SameCollationOnEveryConnection) {
  ASSERT_EQ(dao_.Execute("CREATE TABLE tb_names (id integer PRIMARY KEY, name text COLLATE NOCASE UNIQUE, ts bigint)"),
            S_OK);
  ASSERT_EQ(dao_.Execute("INSERT INTO tb_names (id, name) VALUES (1, 'Zeta  ')"), S_OK);
  DaoObject table;
  ASSERT_EQ(table.OpenTable("tb_names", kEngineDb, "", ""), S_OK);
  EXPECT_EQ(table.Execute("SELECT LEN('ab ') AS n"), S_OK);  // the functions exist here too
  std::int32_t n = 0;
  EXPECT_EQ(table.M_GetValueInteger("n", &n), S_OK);
  EXPECT_EQ(n, 3);
  ASSERT_EQ(table.AddNew(), S_OK);
  const std::string alpha = "alpha";
  table.M_SetValueString("name", &alpha);
  ASSERT_EQ(table.Update(), S_OK);
  ASSERT_EQ(table.AddNew(), S_OK);
  const std::string zeta = "ZETA";  // equal to 'Zeta  ' under NOCASE
  table.M_SetValueString("name", &zeta);
  EXPECT_EQ(table.Update(), E_FAIL);
  ASSERT_EQ(dao_.Execute("PRAGMA integrity_check"), S_OK);
  std::string ok;
  dao_.Sqlite().GetString("integrity_check", &ok);
  EXPECT_EQ(ok, "ok");
  ASSERT_EQ(dao_.Execute("SELECT id FROM tb_names WHERE name = 'ALPHA   '"), S_OK);
  std::int32_t rc = 0;
  dao_.get_RecordCount(&rc);
  EXPECT_EQ(rc, 1);
}

}  // namespace
}  // namespace zem::dao
