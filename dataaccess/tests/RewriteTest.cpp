// Golden texts of the change-stamp rewrites.
#include <gtest/gtest.h>

#include "dataaccess/StatementRewrite.h"

namespace zem::dao {
namespace {

// Feeds statement texts to RewriteUpdate and RewriteInsert and compares the results byte for byte
// with expected texts. An empty optional means no rewrite. The stamp is passed in as a fixed
// argument, so results don't depend on the clock; only the last test calls CurrentStamp.
constexpr std::uint64_t kStamp = 132000000000000000ULL;

struct Case {
  const char* in;
  const char* out;  // nullptr: unchanged
};

TEST(RewriteUpdate, GoldenTexts) {
  // Leading blanks are dropped, while inner blanks and keyword case stay. The stamp is a quoted
  // text here, unlike in the INSERT cases.
  const Case cases[] = {
      {"UPDATE tb_x SET a=1", "UPDATE tb_x SET  ts='132000000000000000',a=1"},
      {"update tb_x set a=1 where b=2", "update tb_x set  ts='132000000000000000',a=1 where b=2"},
      {"   UPDATE   tb_x   SET a=1", "UPDATE   tb_x   SET  ts='132000000000000000',a=1"},
      {"UPDATE tb_x SET(a)=(1)", nullptr},       // SET not followed by a blank
      {"UPDATE tb_x", nullptr},                  // nothing after the table name
      {"UPDATE tb_x WHERE a=1", nullptr},        // no SET
      {"SELECT * FROM tb_x", nullptr},
      {"UPDATEtb_x SET a=1", nullptr},
  };
  for (const Case& c : cases) {
    const auto r = RewriteUpdate(c.in, 1, 0, kStamp);
    if (c.out) {
      // Stops the test before an empty optional is dereferenced.
      ASSERT_TRUE(r) << c.in;
      EXPECT_EQ(*r, c.out) << c.in;
    } else {
      EXPECT_FALSE(r) << c.in;
    }
  }
}

TEST(RewriteUpdate, ModeZeroAndCompactBackEnd) {
  EXPECT_FALSE(RewriteUpdate("UPDATE tb_x SET a=1", 0, 0, kStamp));
  EXPECT_EQ(*RewriteUpdate("UPDATE tb_x SET a=1", 1, 1, kStamp), "UPDATE tb_x SET  d=NULL, a=1");
  EXPECT_EQ(*RewriteUpdate("UPDATE tb_x SET a=1", 2, 0, kStamp), "UPDATE tb_x SET  ts='132000000000000000',a=1");
}

TEST(RewriteInsert, GoldenTexts) {
  // With a column list, ts and its value go first in both lists. Without one the stamp is appended
  // as the last value, so (1, 2) fits only a table whose third and last column takes it. Here
  // leading blanks survive.
  const Case cases[] = {
      {"INSERT INTO tb_x (a, b) VALUES (1, 2)", "INSERT INTO tb_x (ts,a, b) VALUES (132000000000000000,1, 2)"},
      {"insert into tb_x (a, b) values (1, 2)", "insert into tb_x (ts,a, b) values (132000000000000000,1, 2)"},
      {"INSERT INTO tb_x VALUES (1, 2);", "INSERT INTO tb_x VALUES (1, 2,132000000000000000);"},
      {"INSERT INTO tb_x VALUES (1, 2) ", "INSERT INTO tb_x VALUES (1, 2,132000000000000000)"},
      {"  INSERT INTO tb_x(a) VALUES('x')", "  INSERT INTO tb_x(ts,a) VALUES(132000000000000000,'x')"},
      {"INSERT INTO tb_x (a) SELECT a FROM tb_y", nullptr},
      {"INSERTINTO tb_x VALUES (1)", nullptr},
      {"SELECT 'INSERT INTO t VALUES (1)'", nullptr},
  };
  for (const Case& c : cases) {
    const auto r = RewriteInsert(c.in, 1, kStamp);
    if (c.out) {
      ASSERT_TRUE(r) << c.in;
      EXPECT_EQ(*r, c.out) << c.in;
    } else {
      EXPECT_FALSE(r) << c.in;
    }
  }
  EXPECT_FALSE(RewriteInsert("INSERT INTO tb_x (a) VALUES (1)", 0, kStamp));
}

TEST(RewriteInsert, StampIsTheSystemTime) {
  const std::uint64_t a = CurrentStamp();
  const std::uint64_t b = CurrentStamp();
  // Two calls may return the same stamp, so only a decrease fails.
  EXPECT_GT(a, 0u);
  EXPECT_LE(a, b);
}

}  // namespace
}  // namespace zem::dao
