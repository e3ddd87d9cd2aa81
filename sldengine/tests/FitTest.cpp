/*
 * Checks the least-squares fit on small point sets whose results can be worked out by hand. Most
 * cases add points, run the line fit or the statistics, and read the values directly or through a
 * summary. Others drop extremes or outliers first and check that the valid flags, the count and
 * the later results agree. NaN stands for a value that cannot be computed, so degenerate sets are
 * tested for it explicitly.
 */
#include "sldengine/Fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace zem::sld {
namespace {

// Numbers the points from 0 in the order given, so Points()[i] in the tests is the i-th pair.
LeastSquaresFit FitOf(const std::vector<std::pair<double, double>>& xy) {
  LeastSquaresFit f;
  std::uint32_t k = 0;
  for (auto [x, y] : xy) f.Add(k++, x, y);
  return f;
}

// The preset 7 and 3 must survive Summarize: an empty fit leaves the summary's fields alone.
TEST(LeastSquaresFit, EmptyFitHasZeroLineAndNoStatistics) {
  LeastSquaresFit f;
  f.FitLine();
  f.ComputeStatistics();
  EXPECT_EQ(f.Slope(), 0.0);
  EXPECT_EQ(f.Intercept(), 0.0);
  EXPECT_TRUE(std::isnan(f.StdDev()));
  EXPECT_TRUE(std::isnan(f.CentredSlope()));
  EXPECT_TRUE(std::isnan(f.ResidualStdDev()));
  EXPECT_FALSE(f.HasStatistics());
  RegressionSummary s;
  s.first = 7.0;
  s.span = 3.0;
  f.Summarize(s);
  EXPECT_EQ(s.first, 7.0);
  EXPECT_EQ(s.span, 3.0);
  EXPECT_TRUE(std::isnan(s.last));
  EXPECT_TRUE(std::isnan(f.WeightedMeanY()));
  EXPECT_EQ(f.LowerMiddleValue(), 0.0);
}

TEST(LeastSquaresFit, FreshSummaryHoldsNaNAndZeroSpan) {
  RegressionSummary s;
  for (double v : {s.first, s.last, s.minimum, s.maximum, s.mean, s.slope, s.stdDev, s.stdError,
                   s.residualStdDev})
    EXPECT_TRUE(std::isnan(v));
  EXPECT_EQ(s.span, 0.0);
}

TEST(LeastSquaresFit, OnePointSetsFirstFiveFieldsAndZeroSpan) {
  LeastSquaresFit f = FitOf({{4.0, 2.5}});
  RegressionSummary s;
  // A preset other than 0 shows that one point does write the span, unlike an empty fit.
  s.span = 9.0;
  f.ComputeStatistics();
  f.Summarize(s);
  EXPECT_EQ(s.first, 2.5);
  EXPECT_EQ(s.last, 2.5);
  EXPECT_EQ(s.minimum, 2.5);
  EXPECT_EQ(s.maximum, 2.5);
  EXPECT_EQ(s.mean, 2.5);
  EXPECT_EQ(s.span, 0.0);
  EXPECT_TRUE(std::isnan(s.slope));
  EXPECT_TRUE(std::isnan(s.stdDev));
}

TEST(LeastSquaresFit, ExactLineGivesSlopeSpreadAndZeroResidual) {
  // y = 2x + 1 at x = 0..4: mean 5, Syy 40, variance 10.
  LeastSquaresFit f = FitOf({{0, 1}, {1, 3}, {2, 5}, {3, 7}, {4, 9}});
  f.FitLine();
  EXPECT_DOUBLE_EQ(f.Slope(), 2.0);
  EXPECT_DOUBLE_EQ(f.Intercept(), 1.0);
  f.ComputeStatistics();
  EXPECT_DOUBLE_EQ(f.CentredSlope(), 2.0);
  EXPECT_DOUBLE_EQ(f.Variance(), 10.0);
  EXPECT_DOUBLE_EQ(f.StdDev(), std::sqrt(10.0));
  // Variance 10 over 5 points is 2, and its root is the standard error.
  EXPECT_DOUBLE_EQ(f.StdError(), std::sqrt(2.0));
  EXPECT_EQ(f.ResidualStdDev(), 0.0);
  EXPECT_TRUE(f.HasStatistics());
  RegressionSummary s;
  f.Summarize(s);
  EXPECT_EQ(s.first, 1.0);
  EXPECT_EQ(s.last, 9.0);
  EXPECT_EQ(s.minimum, 1.0);
  EXPECT_EQ(s.maximum, 9.0);
  EXPECT_DOUBLE_EQ(s.mean, 5.0);
  EXPECT_DOUBLE_EQ(s.slope, 2.0);
  // The span is measured in x, here from 0 to 4, not in y.
  EXPECT_EQ(s.span, 4.0);
}

TEST(LeastSquaresFit, ResidualStandardDeviationOfScatteredPoints) {
  // Residuals about y = x are +1, -1, -1, +1 (a symmetric pattern keeps slope 1):
  // rss = 4, s^2 = 4 / (n - 2) = 2.
  LeastSquaresFit f = FitOf({{0, 1}, {1, 0}, {2, 1}, {3, 4}});
  f.ComputeStatistics();
  f.FitLine();
  // Both means are 1.5, and Sxy = 5 over Sxx = 5 gives the slope 1.
  EXPECT_DOUBLE_EQ(f.CentredSlope(), 1.0);
  EXPECT_DOUBLE_EQ(f.Intercept(), 0.0);
  EXPECT_DOUBLE_EQ(f.ResidualStdDev(), std::sqrt(2.0));
}

TEST(LeastSquaresFit, TwoPointsGiveExactSlopeAndNoOrInfiniteResidual) {
  LeastSquaresFit exact = FitOf({{0, 0}, {1, 2}});
  exact.ComputeStatistics();
  exact.FitLine();
  EXPECT_EQ(exact.Slope(), 2.0);
  EXPECT_EQ(exact.Variance(), 2.0);  // Syy = 2 over n - 1 = 1
  EXPECT_TRUE(std::isnan(exact.ResidualStdDev()));  // rss 0 over 0
  // Slope and variance have values here, but the NaN residual deviation alone is enough to deny
  // statistics.
  EXPECT_FALSE(exact.HasStatistics());

  // Rounding leaves a tiny positive rss here: over n - 2 = 0 that is +inf.
  LeastSquaresFit rounded = FitOf({{0, 0.1}, {1, 0.4}});
  rounded.ComputeStatistics();
  EXPECT_TRUE(std::isinf(rounded.ResidualStdDev()));
  EXPECT_GT(rounded.ResidualStdDev(), 0.0);
  // Infinity counts as a value, only NaN does not.
  EXPECT_TRUE(rounded.HasStatistics());
}

// With every x at 3 there is no spread in x to divide by, while the spread of y is still defined.
TEST(LeastSquaresFit, EqualXLeavesSlopeWithoutValue) {
  LeastSquaresFit f = FitOf({{3, 1}, {3, 2}, {3, 4}});
  f.ComputeStatistics();
  EXPECT_TRUE(std::isnan(f.CentredSlope()));
  EXPECT_TRUE(std::isnan(f.ResidualStdDev()));
  EXPECT_FALSE(std::isnan(f.StdDev()));
  EXPECT_FALSE(f.HasStatistics());
  f.FitLine();
  EXPECT_TRUE(std::isnan(f.Slope()));  // 0/0 as IEEE gives
}

TEST(LeastSquaresFit, InvalidPointsStayListedButEnterNoSum) {
  LeastSquaresFit f = FitOf({{0, 100}, {1, 1}, {2, 2}, {3, 3}});
  f.DropExtremes();  // drops y=1 (min) and y=100 (max)
  // N counts valid points only, so it falls to 2 while the list keeps all four.
  EXPECT_EQ(f.N(), 2u);
  EXPECT_EQ(f.Points().size(), 4u);
  EXPECT_FALSE(f.Points()[0].valid);
  EXPECT_FALSE(f.Points()[1].valid);
  EXPECT_DOUBLE_EQ(f.WeightedMeanY(), 2.5);
}

TEST(LeastSquaresFit, DropExtremesDropsFirstOfEqualMinimaAndKeepsFullSetRange) {
  LeastSquaresFit f = FitOf({{0, 1}, {1, 5}, {2, 1}, {3, 3}, {4, 9}});
  f.DropExtremes();
  EXPECT_EQ(f.N(), 3u);
  EXPECT_FALSE(f.Points()[0].valid);  // the first of the two minima
  EXPECT_TRUE(f.Points()[2].valid);
  EXPECT_FALSE(f.Points()[4].valid);
  f.ComputeStatistics();
  RegressionSummary s;
  f.Summarize(s);
  // Range and mean are those of the full set; the line is that of (1,5), (2,1), (3,3).
  EXPECT_EQ(s.minimum, 1.0);
  EXPECT_EQ(s.maximum, 9.0);
  EXPECT_DOUBLE_EQ(s.mean, 19.0 / 5.0);
  // Mean x is 2 and mean y is 3, so Sxy = -2 over Sxx = 2.
  EXPECT_DOUBLE_EQ(s.slope, -1.0);
}

TEST(LeastSquaresFit, DropExtremesNeedsThreePointsAndStaysConsistentWhenAllEqual) {
  LeastSquaresFit two = FitOf({{0, 1}, {1, 5}});
  two.DropExtremes();
  EXPECT_EQ(two.N(), 2u);

  LeastSquaresFit flat = FitOf({{0, 4}, {1, 4}, {2, 4}, {3, 4}});
  flat.DropExtremes();
  std::uint32_t valid = 0;
  for (const auto& p : flat.Points()) valid += p.valid ? 1 : 0;
  // With equal values the smallest and the largest may be the same point. The test leaves open how
  // many go and asks only that count and flags agree.
  EXPECT_EQ(flat.N(), valid);
  flat.ComputeStatistics();
  EXPECT_DOUBLE_EQ(flat.WeightedMeanY(), 4.0);
  EXPECT_EQ(flat.Variance(), 0.0);
}

// The rank is n / 2 rounded down, counted from 1 in sorted order. Six values sorted as 1, 2, 3, 7,
// 8, 9 give rank 3, so 3, and five values give rank 2, below the true median.
TEST(LeastSquaresFit, LowerMiddleValueTakesRankHalfN) {
  struct Case {
    std::vector<double> values;
    double expected;
  };
  for (const Case& c : std::vector<Case>{{{1, 2, 3, 4, 5}, 2},
                                         {{1, 2, 3, 4}, 2},
                                         {{7, 3}, 3},
                                         {{5, 4, 3, 2, 1}, 2},
                                         {{9, 1, 8, 2, 7, 3}, 3},
                                         {{9, 1, 8, 2, 7, 3, 5}, 3},
                                         {{2, 2, 2, 1, 1}, 1}}) {
    LeastSquaresFit f;
    std::uint32_t k = 0;
    for (double v : c.values) f.Add(k, k, v), ++k;
    EXPECT_EQ(f.LowerMiddleValue(), c.expected) << "case of " << c.values.size();
  }
  // One value gives rank 0, which names no entry, so the result is 0 and not the 5.
  LeastSquaresFit one;
  one.Add(0, 0, 5);
  EXPECT_EQ(one.LowerMiddleValue(), 0.0);
}

TEST(LeastSquaresFit, RejectOutliersRemovesTheOutlierAndStopsOnEvenScatter) {
  // y = x +- 0.1 alternately, with one wild point.
  LeastSquaresFit f;
  for (std::uint32_t i = 0; i < 10; ++i)
    f.Add(i, i, i + (i % 2 ? 0.1 : -0.1) + (i == 5 ? 10.0 : 0.0));
  // 0.8 is the share of points to keep: of ten, at least 8 must stay. Only point 5, at 15.1
  // instead of about 5, should go, which leaves 9.
  f.RejectOutliers(0.8);
  EXPECT_EQ(f.N(), 9u);
  EXPECT_FALSE(f.Points()[5].valid);
  f.ComputeStatistics();
  // The alternating 0.1 does not cancel out exactly over the nine points left, hence the
  // tolerance.
  EXPECT_NEAR(f.CentredSlope(), 1.0, 0.02);
}

TEST(LeastSquaresFit, RejectOutliersKeepsItsMinimum) {
  // Ten points all far from any line through the rest: never below 8.
  LeastSquaresFit f;
  const double y[10] = {0, 50, -40, 80, 3, -90, 60, 1, -70, 20};
  for (std::uint32_t i = 0; i < 10; ++i) f.Add(i, i, y[i] * y[i] * (i % 3 ? 1 : -1));
  f.RejectOutliers(0.8);
  EXPECT_GE(f.N(), 8u);

  LeastSquaresFit three = FitOf({{0, 0}, {1, 0.001}, {2, 50}});
  three.RejectOutliers(0.8);
  // 0.8 of three points is 2.4, and the test asks for at least the whole 2.
  EXPECT_GE(three.N(), 2u);
}

TEST(LeastSquaresFit, RejectOutliersStopsOnZeroLowerMiddleResidual) {
  // An exact line through most points: the lower-middle residual is 0, nothing goes.
  LeastSquaresFit f = FitOf({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}});
  // A share of 0.5 would let three points go, so it is the zero residual that keeps all six.
  f.RejectOutliers(0.5);
  EXPECT_EQ(f.N(), 6u);
}

TEST(LeastSquaresFit, WeightedMean) {
  LeastSquaresFit f;
  f.Add(0, 0, 2.0, 1.0);
  f.Add(1, 1, 4.0, 3.0);
  // (2 * 1 + 4 * 3) / (1 + 3) = 3.5.
  EXPECT_DOUBLE_EQ(f.WeightedMeanY(), 3.5);

  LeastSquaresFit zero;
  zero.Add(0, 0, 2.0, 1.0);
  zero.Add(1, 1, 4.0, -1.0);
  // The weights cancel to 0 while the weighted sum is -2. A plain division would give an infinity,
  // so NaN shows that a zero total weight is handled apart.
  EXPECT_TRUE(std::isnan(zero.WeightedMeanY()));
}

// The NaN point stays in the list but is flagged and left out of the count, so the three good
// points still make a fit.
TEST(LeastSquaresFit, ComputeResidualsMarksNaNPointsInvalid) {
  LeastSquaresFit f = FitOf({{0, 0}, {1, 1}, {2, 2}});
  f.Add(3, 3, kNaN);
  f.ComputeResiduals();
  EXPECT_FALSE(f.Points()[3].valid);
  EXPECT_EQ(f.N(), 3u);
}

TEST(LeastSquaresFit, ClearResetsForANewFit) {
  LeastSquaresFit f = FitOf({{0, 1}, {1, 3}});
  f.ComputeStatistics();
  f.Clear();
  EXPECT_EQ(f.N(), 0u);
  EXPECT_TRUE(f.Points().empty());
  EXPECT_TRUE(std::isnan(f.MeanY()));
  f.Add(0, 0, 5);
  f.Add(1, 1, 6);
  f.FitLine();
  // The old points had slope 2. Sums left over from them would give 1.5 here instead of 1.
  EXPECT_DOUBLE_EQ(f.Slope(), 1.0);
}

}  // namespace
}  // namespace zem::sld
