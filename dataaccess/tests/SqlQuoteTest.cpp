// The quoting helper for outside text in statements, checked against the real parser.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "common/sql/SqlQuote.h"
#include "dataaccess/DaoObject.h"
#include "dataaccess/tests/DaoTestSupport.h"

namespace zem::dao {
namespace {

using zem::sql::Format;
using zem::sql::Identifier;
using zem::sql::LikePattern;
using zem::sql::Literal;

// Builds statements with Literal, Identifier, LikePattern and Format, runs them through dao_ on an
// engine database and compares what comes back with the C++ value. SetUp creates tb_q for each
// test, so the fixed ids don't collide. Rules that need no parser, such as NULL for a null
// pointer, are checked on the returned text alone.
class SqlQuote : public test::EngineDbTest {
 protected:
  void SetUp() override {
    OpenEngineDb();
    ASSERT_EQ(dao_.Execute("CREATE TABLE tb_q (id integer PRIMARY KEY, t text, r real, ts bigint)"), S_OK);
  }
};

TEST_F(SqlQuote, HostileTextStaysOneValue) {
  const std::string texts[] = {"plain", "it's", "''", "'); DROP TABLE tb_q; --", "a\"b", "back\\slash", "",
                               "trailing  ", "line\nbreak", "ünï😀"};
  int id = 0;
  for (const std::string& t : texts) {
    ++id;
    ASSERT_EQ(dao_.Execute(Format("INSERT INTO tb_q (id, t) VALUES (?, ?)", {Literal(id), Literal(t)})), S_OK) << t;
    ASSERT_EQ(dao_.Execute("SELECT t FROM tb_q WHERE t = " + Literal(t)), S_OK) << t;
    std::int32_t n = 0;
    dao_.get_RecordCount(&n);
    EXPECT_EQ(n, 1) << t;
    std::string back;
    dao_.Sqlite().GetString("t", &back, false);
    EXPECT_EQ(back, t);
  }
  // Had one of the texts ended its literal and run as SQL, the table would be gone or the count
  // would differ from the ten inserts.
  ASSERT_EQ(dao_.Execute("SELECT count(*) AS n FROM tb_q"), S_OK);
  std::int32_t n = 0;
  dao_.get_ValueInteger("n", &n);
  EXPECT_EQ(n, id);
  // The explicit length 10 carries the bytes after the NUL into the string; without it the
  // constructor would stop at "a" and test nothing.
  EXPECT_EQ(Literal(std::string("a\0' OR 1=1", 10)), "'a'");  // nothing after a NUL
  EXPECT_EQ(Literal(static_cast<const char*>(nullptr)), "NULL");
  EXPECT_EQ(Literal(std::optional<int>()), "NULL");
}

TEST_F(SqlQuote, NumbersAreExact) {
  // The float 12.3f widens to a double slightly different from 12.3, so rounded digits would fail.
  // 100.0 and 0.0 must keep a real form, or typeof would report integer.
  const double values[] = {12.3, static_cast<float>(12.3f), 0.1, 1e-300, -2.5e20, 100.0, 0.0};
  for (double v : values) {
    ASSERT_EQ(dao_.Execute("SELECT " + Literal(v) + " AS v, typeof(" + Literal(v) + ") AS k"), S_OK);
    double back = 0;
    dao_.get_ValueDouble("v", &back);
    EXPECT_EQ(back, v) << Literal(v);
    std::string kind;
    dao_.get_ValueString("k", &kind);
    EXPECT_EQ(kind, "real") << Literal(v);
  }
  EXPECT_EQ(Literal(std::numeric_limits<double>::quiet_NaN()), "NULL");
  EXPECT_EQ(Literal(std::int64_t{-9223372036854775807LL - 1}), "-9223372036854775808");
}

TEST_F(SqlQuote, IdentifiersPatternsAndFormat) {
  ASSERT_EQ(dao_.Execute("CREATE TABLE " + Identifier("we\"ird name") + " (" + Identifier("select") + " integer)"), S_OK);
  EXPECT_EQ(dao_.Execute("SELECT " + Identifier("select") + " FROM " + Identifier("we\"ird name")), S_OK);
  ASSERT_EQ(dao_.Execute("INSERT INTO tb_q (id, t) VALUES (100, 'a%b')"), S_OK);
  ASSERT_EQ(dao_.Execute("INSERT INTO tb_q (id, t) VALUES (101, 'axb')"), S_OK);
  // Unescaped, a%b would match both rows and give 2. SQLite has no default escape character, so
  // the ESCAPE clause is needed.
  ASSERT_EQ(dao_.Execute("SELECT id FROM tb_q WHERE t LIKE " + Literal(LikePattern("a%b")) + " ESCAPE '\\'"), S_OK);
  std::int32_t n = 0;
  dao_.get_RecordCount(&n);
  EXPECT_EQ(n, 1);
  // The question mark inside quotes is text and uses up no value.
  EXPECT_EQ(Format("a = ? AND b = '?'", {Literal("x")}), "a = 'x' AND b = '?'");
  EXPECT_THROW(Format("a = ? AND b = ?", {Literal("x")}), std::invalid_argument);
  EXPECT_THROW(Format("a = 1", {Literal("x")}), std::invalid_argument);
}

}  // namespace
}  // namespace zem::dao
