// The statistical leak test parameters of tb_leakdetect on a real system.db.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "zov/LeakTestParams.h"
#include "zov/tests/ZovTestSupport.h"

namespace zem::zov::test {
namespace {

class LeakTestParamsTest : public ZovDatabaseTest {
 protected:
  // Flags come before time and wday here, while the CLeakTestParams initializers below end with
  // confirm and flags.
  void Row(int object, int tank, int type, int rate, int howOften, int noSeldom, int flags, int time, int wday) {
    Exec("INSERT INTO tb_leakdetect (ldp_object, ldp_objectid, ldp_type, ldp_rate, ldp_howoften, ldp_noseldom,"
         " ldp_flags, ldp_time, ldp_wday) VALUES (" +
         std::to_string(object) + ", " + std::to_string(tank) + ", " + std::to_string(type) + ", " +
         std::to_string(rate) + ", " + std::to_string(howOften) + ", " + std::to_string(noSeldom) + ", " +
         std::to_string(flags) + ", " + std::to_string(time) + ", " + std::to_string(wday) + ")");
  }
};

TEST_F(LeakTestParamsTest, ATankWithoutARowHasNoParametersAndTheDefaultsAreTheNoRowValues) {
  CLeakTestTable table;
  EXPECT_EQ(table.Load(), S_OK);
  EXPECT_EQ(table.GetCount(), 0);
  EXPECT_EQ(table.ParamsOf(5), nullptr);
  // A default-constructed object stands for a tank without a row, for which ParamsOf gives
  // nullptr.
  const CLeakTestParams none;
  // This is 14 times 86400, the only default here that is not zero or false.
  EXPECT_EQ(none.howOften, 1209600u);
  EXPECT_EQ(none.noSeldom, 0u);
  EXPECT_EQ(none.time, 0u);
  EXPECT_EQ(none.wday, 0);
  EXPECT_FALSE(none.confirm);
  EXPECT_EQ(none.flags, 0);
}

TEST_F(LeakTestParamsTest, OnlyStatisticalTankRowsOfRateTwoAreTaken) {
  // The flags value 3 has both bits set: confirm follows bit 2, and flags keeps the whole number.
  Row(1, 5, 3, 2, 86400, 3600, 3, 7200, 2);    // every value
  Row(1, 6, 3, 2, 0, 0, 1, 3600, 0);           // LC mode only
  Row(1, 7, 3, 2, 0, 0, 2, 0, 7);              // confirm only
  Row(2, 8, 3, 2, 1, 1, 1, 1, 1);              // a line, not a tank
  Row(1, 9, 1, 2, 1, 1, 1, 1, 1);              // the timed test
  Row(1, 10, 3, 1, 1, 1, 1, 1, 1);             // another rate
  Row(1, 11, 3, 2, 100, 0, 0, 0, 0);           // two rows of one tank: the later wins
  Row(1, 11, 3, 2, 200, 50, 0, 0, 0);
  CLeakTestTable table;
  ASSERT_EQ(table.Load(), S_OK);

  struct Expect {
    int tank;
    // Empty when the tank's row must be filtered out and ParamsOf must give nullptr.
    std::optional<CLeakTestParams> params;
  };
  const std::vector<Expect> expected = {
      {5, CLeakTestParams{86400, 3600, 7200, 2, true, 3}}, {6, CLeakTestParams{0, 0, 3600, 0, false, 1}},
      {7, CLeakTestParams{0, 0, 0, 7, true, 2}},           {8, std::nullopt},
      {9, std::nullopt},                                   {10, std::nullopt},
      {11, CLeakTestParams{200, 50, 0, 0, false, 0}},
  };
  // Eight rows go in; tanks 8, 9 and 10 are filtered out and the two rows of tank 11 share one
  // item, which leaves four.
  EXPECT_EQ(table.GetCount(), 4);
  for (const Expect& e : expected) {
    SCOPED_TRACE("tank " + std::to_string(e.tank));
    const CLeakTestParams* p = table.ParamsOf(e.tank);
    // A mismatch ends the test here, before the comparisons below could dereference a null
    // pointer.
    ASSERT_EQ(p != nullptr, e.params.has_value());
    if (!p) continue;
    EXPECT_EQ(p->howOften, e.params->howOften);
    EXPECT_EQ(p->noSeldom, e.params->noSeldom);
    EXPECT_EQ(p->time, e.params->time);
    EXPECT_EQ(p->wday, e.params->wday);
    EXPECT_EQ(p->confirm, e.params->confirm);
    EXPECT_EQ(p->flags, e.params->flags);
  }
}

TEST_F(LeakTestParamsTest, AReloadDropsVanishedTanksAndAFailedOneKeepsEveryItem) {
  Row(1, 5, 3, 2, 86400, 0, 0, 0, 0);
  Row(1, 6, 3, 2, 43200, 0, 0, 0, 0);
  CLeakTestTable table;
  ASSERT_EQ(table.Load(), S_OK);
  // Kept across both reloads to show that a known tank's item is updated in place rather than
  // replaced.
  const CLeakTestParams* five = table.ParamsOf(5);
  ASSERT_NE(five, nullptr);

  Exec("DELETE FROM tb_leakdetect WHERE ldp_objectid = 6");
  // No WHERE is needed, as only tank 5's row is left.
  Exec("UPDATE tb_leakdetect SET ldp_howoften = 600");
  // The cursor fails after the first row: the load fails and changes nothing.
  Fail("MoveNext", 1);
  EXPECT_EQ(table.Load(), kInjected);
  // Tank 6 is still found although its row is gone, and tank 5 still has 86400 although its row
  // now says 600: a load that fails part way applies not even the rows it has read.
  ASSERT_NE(table.ParamsOf(6), nullptr);
  EXPECT_EQ(table.ParamsOf(5)->howOften, 86400u);

  NoFailure();
  EXPECT_EQ(table.Load(), S_OK);
  EXPECT_EQ(table.ParamsOf(6), nullptr);
  EXPECT_EQ(table.ParamsOf(5), five);  // the same item, refreshed
  // Reading through the old pointer shows the new value.
  EXPECT_EQ(five->howOften, 600u);
}

}  // namespace
}  // namespace zem::zov::test
