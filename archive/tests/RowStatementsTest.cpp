// The statements that write a row: names quoted, values as given, the key list.
#include "archive/RowStatements.h"

#include <gtest/gtest.h>

namespace zem::archive::test {
namespace {

const ColumnList kColumns{{"id", "integer", ""}, {"od\"d", "nchar(9)", ""}, {"lid", "integer", ""}, {"ts", "bigint", "0"}};

TEST(RowStatementsTest, InsertUpdateAndWhereQuoteNamesAndTakeTheLiterals) {
  const RowValues row{"7", "'it''s'", "NULL", "12"};
  EXPECT_EQ(BuildInsert("tb_\"x", kColumns, row),
            "INSERT INTO \"tb_\"\"x\" (\"id\",\"od\"\"d\",\"lid\",\"ts\") VALUES (7,'it''s',NULL,12);");
  EXPECT_EQ(BuildWhere(kColumns, row, {"id", "lid"}), "WHERE \"id\" = 7 AND \"lid\" IS NULL;");
  EXPECT_EQ(BuildWhere(kColumns, row, {"ts", "id"}), "WHERE \"id\" = 7;");
  EXPECT_EQ(BuildUpdate("t", kColumns, row, {"id"}),
            "UPDATE \"t\" SET \"id\" = 7, \"od\"\"d\" = 'it''s', \"lid\" = NULL, \"ts\" = 12 WHERE \"id\" = 7;");
  // A key the row does not have finds no row at all.
  EXPECT_EQ(BuildWhere(kColumns, row, {"missing"}), std::nullopt);
  EXPECT_EQ(BuildUpdate("t", kColumns, row, {"ts"}), std::nullopt);
}

TEST(RowStatementsTest, RowsAreEqualOnlyWithTheSameValueOfTheSameKind) {
  const RowValues row{"7", "'a'", "NULL", "12"};
  struct Case {
    RowValues other;
    bool equal;
  } cases[] = {
      {{"7", "'a'", "NULL", "12"}, true},
      {{"7", "'A'", "NULL", "12"}, false},     // texts by content
      {{"7", "'a'", "''", "12"}, false},       // an empty text is not NULL
      {{"7.0", "'a'", "NULL", "12"}, false},   // a double is not an integer
      {{"7", "'a'", "NULL", "13"}, false},     // the stamp counts
      {{"7", "'a'", "NULL"}, false},           // a column short
  };
  for (const Case& c : cases) EXPECT_EQ(RowsEqual(kColumns, row, c.other), c.equal) << c.other[1];
  EXPECT_TRUE(TableColumn({"d", "DateTime", ""}).IsDate());
  EXPECT_FALSE(TableColumn({"d", "datetime2", ""}).IsDate());
}

}  // namespace
}  // namespace zem::archive::test
