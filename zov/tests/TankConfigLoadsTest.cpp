// The three loads of a tank's configuration on a real system.db.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "zov/TankConfigLoads.h"
#include "zov/tests/ZovTestSupport.h"

namespace zem::zov::test {
namespace {

using Points = std::vector<std::pair<double, double>>;

// Keeps the order of the points, so the comparisons below check the order as well as the values.
Points Of(const std::vector<LevelVolumePoint>& points) {
  Points out;
  for (const LevelVolumePoint& p : points) out.emplace_back(p.level, p.volume);
  return out;
}

class TankConfigLoadsTest : public ZovDatabaseTest {};

// Nodes 1 and 7 remain. The mark must begin with a capital Y, so 'Yes' counts but 'y', 'N', the
// empty text and NULL do not. Nodes 5 and 6 lack a level or a volume, and the last row belongs to
// tank 3.
TEST_F(TankConfigLoadsTest, CorrectionTableTakesTheTanksVisiblePointsWithValues) {
  Exec("INSERT INTO tb_tctable (tct_tankid, tct_nodeid, tct_level, tct_volume, tct_visible) VALUES"
       " (2, 1, 10, 100, 'Y'), (2, 2, 20, 210, 'N'), (2, 3, 30, 320, 'y'), (2, 4, 40, 430, ''),"
       " (2, 5, NULL, 540, 'Y'), (2, 6, 60, NULL, 'Y'), (2, 7, 70, 760, 'Yes'), (2, 8, 80, 870, NULL),"
       " (3, 1, 15, 150, 'Y')");
  CZovTankRow tank(2);
  ASSERT_EQ(LoadCorrectionTable(tank), S_OK);
  EXPECT_EQ(Of(tank.CorrectionPoints()), (Points{{10, 100}, {70, 760}}));
  // Again: replaced, not added to.
  ASSERT_EQ(LoadCorrectionTable(tank), S_OK);
  EXPECT_EQ(tank.CorrectionPoints().size(), 2u);
  // A failed statement leaves the tank without points.
  Fail("Execute", 1);
  EXPECT_EQ(LoadCorrectionTable(tank), kInjected);
  EXPECT_TRUE(tank.CorrectionPoints().empty());
}

TEST_F(TankConfigLoadsTest, LearnedChartIsTheNewestChartOfTheTank) {
  Exec("INSERT INTO tb_strap (stp_id, stp_tankid, stp_datetime_tc) VALUES (1, 4, 1000), (2, 4, 3000), (3, 4, 2000),"
       " (4, 5, 9000)");
  // Here stp_id names the chart and stp_strapid the point within it. Chart 2 wins by its time
  // 3000, although chart 3 has the higher id; its point without volume is dropped, which leaves
  // (2, 22) and (4, 44).
  Exec("INSERT INTO tb_strapex (stp_id, stp_strapid, stp_level, stp_volume) VALUES"
       " (1, 1, 1, 11), (2, 1, 2, 22), (2, 2, 3, NULL), (2, 3, 4, 44), (3, 1, 5, 55), (4, 1, 6, 66)");
  CZovTankRow tank(4);
  ASSERT_EQ(LoadLearnedChart(tank), S_OK);
  EXPECT_EQ(Of(tank.ChartPoints()), (Points{{2, 22}, {4, 44}}));

  // A tank without a chart ends with none, and no second statement runs.
  CZovTankRow bare(6);
  FailAll({std::string("Execute 2 ") + kInjectedText});
  // Having no chart is a normal answer and not an error, hence S_OK.
  EXPECT_EQ(LoadLearnedChart(bare), S_OK);
  EXPECT_TRUE(bare.ChartPoints().empty());
  // The points' statement failing: the tank's chart is empty.
  EXPECT_EQ(LoadLearnedChart(tank), kInjected);
  EXPECT_TRUE(tank.ChartPoints().empty());
}

// Each chart has one point, so mixing them would give two. Which chart is taken is not checked.
TEST_F(TankConfigLoadsTest, LearnedChartOfTwoEqualNewestTakesTheFirstRead) {
  Exec("INSERT INTO tb_strap (stp_id, stp_tankid, stp_datetime_tc) VALUES (7, 4, 5000), (8, 4, 5000)");
  Exec("INSERT INTO tb_strapex (stp_id, stp_strapid, stp_level, stp_volume) VALUES (7, 1, 1, 10), (8, 1, 2, 20)");
  CZovTankRow tank(4);
  ASSERT_EQ(LoadLearnedChart(tank), S_OK);
  ASSERT_EQ(tank.ChartPoints().size(), 1u);  // one chart, never both
}

TEST_F(TankConfigLoadsTest, PumpLinesAreTheFirstTwoOfTheTank) {
  Exec("INSERT INTO tb_stp (stp_id, stp_line, stp_tank, stp_probe) VALUES (1, 0, 2, 5), (2, 11, 2, 0),"
       " (3, 12, 2, 7), (4, 13, 2, 1), (5, 14, 3, 1)");
  CZovTankRow tank(2);
  ASSERT_EQ(LoadStpLines(tank), S_OK);
  EXPECT_EQ(tank.FirstPumpLine().line, 11);  // the line 0 row left its place free
  EXPECT_FALSE(tank.FirstPumpLine().probe);
  EXPECT_EQ(tank.SecondPumpLine().line, 12);
  EXPECT_TRUE(tank.SecondPumpLine().probe);

  Fail("Execute", 1);
  EXPECT_EQ(LoadStpLines(tank), kInjected);
  EXPECT_EQ(tank.FirstPumpLine().line, 0);
  EXPECT_EQ(tank.SecondPumpLine().line, 0);
}

}  // namespace
}  // namespace zem::zov::test
