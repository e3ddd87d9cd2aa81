/*
 * Checks the volume, density and weight conversions of TankConversions, mainly against correction
 * formulas written out again here, so that a mistake in the class does not hide in the expected
 * value. The tests share no state: a Product holds the setup, the chart and the conversions over
 * them, and its constructor fills the density fields that SetupProductDensity would otherwise
 * derive. A density value carries its own form: its sign and range decide the product class, the
 * class decides the correction method, and the method decides the base temperature and the
 * coefficient. Results that cannot be formed are mostly expected as NaN, so isnan checks stand
 * beside the numeric ones.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "tanks/TankConversions.h"

namespace {

using namespace zem::tanks;

// Stands for a missing value. NaN compares unequal to itself, so results are tested with
// std::isnan and not with EXPECT_EQ.
const double kNaN = std::nan("");

// TemperatureCorrection takes its temperature in °F, while VolumeCorrectionTerm and NetVolume take
// °C. A test that thinks in °C must convert for the first one: 25 °C becomes 77 °F.
double CtoF(double c) { return c * 1.8 + 32.0; }

// Expansion coefficient of the petroleum groups, alpha = K0 / rho^2 + K1 / rho (+ A).
double Alpha(double rho) {
  // Takes a positive kg/m3 base density; callers drop the sign of the negative form and convert
  // API gravity first. The upper bounds are inclusive and must be tested in rising order. For 750
  // the result is 0.00058507 + 0.00061586 = 0.00120093 per °C.
  if (rho <= 770.49) return 0.4388 / rho + 346.4228 / (rho * rho);
  if (rho <= 787.5) return -0.00336312 + 2680.3206 / (rho * rho);
  if (rho <= 839.0) return 594.5418 / (rho * rho);
  return 0.4862 / rho + 186.9696 / (rho * rho);
}

// Volume correction factor over a temperature difference dt (°C) from the base.
double Vcf(double rho, double dt) {
  // x is positive above the base, which gives a factor below 1. For 750 kg/m3 and dt = 10, x =
  // 0.0120093 and the factor is exp(-0.0120093 - 0.0001154), about 0.98795.
  const double x = Alpha(rho) * dt;
  return std::exp(-x - 0.8 * x * x);
}

// Members are initialised in declaration order, so setup and chart must stay above conv, which is
// built from them. Tests change setup after construction and expect conv to see the change.
struct Product {
  TankSetup setup;
  StrappingChart chart;
  TankConversions conv{setup, chart};

  explicit Product(double baseDensity, int tempRef = 0) {
    // The reference setting comes first because ReferenceTemperature below depends on it for LPG:
    // 550 gives 15 °C with setting 0 and 20 °C with setting 1. The three density fields are
    // written directly, so a test that later turns the product into a fixed-coefficient one must
    // overwrite the coefficient itself.
    conv.SetTemperatureReference(tempRef);
    conv.Density().configuredBaseDensity = baseDensity;
    conv.Density().linearCoefficient = conv.ExpansionCoefficient(baseDensity);
    conv.Density().baseTemperature = conv.ReferenceTemperature(baseDensity);
  }
};

TEST(ProductClass, TableBoundsAndMethods) {
  Product p(750.0);
  // The values sit inside the ranges, in the gaps between them and close to their bounds.
  // 839.000005 still counts as 839 and stays in class 9, while 839.1 is class 10. The tank's own
  // 750 plays no part: the class follows from the value passed in.
  struct {
    double value;
    int productClass, method;
  } cases[] = {
      {839.0, 9, 2},      {839.000005, 9, 2}, {839.1, 10, 2},  {-700.0, 12, 3}, {60.0, 4, 1},
      {88.0, 0, 0},       {-2000.0, 0, 0},    {-1075.01, 0, 0}, {-1000.0, 15, 3}, {-800.0, 14, 3},
      {-780.0, 13, 3},    {-100.0, 0, 0},     {10.0, 1, 1},    {40.0, 2, 1},    {50.0, 3, 1},
      {200.0, 5, 5},      {300.0, 0, 0},      {600.0, 6, 6},   {645.0, 0, 0},   {700.0, 7, 2},
      {780.0, 8, 2},      {900.0, 10, 2},     {1200.0, 0, 0},  {9500.0, 11, 4}, {90000.0, 0, 0},
      {kNaN, 0, 0},
  };
  for (auto c : cases) {
    EXPECT_EQ(p.conv.ProductClass(c.value), c.productClass) << c.value;
    EXPECT_EQ(CorrectionMethod(p.conv.ProductClass(c.value)), c.method) << c.value;
  }
  // Classes 16 and 17 come from the product type and not from the value's range, so the table
  // above cannot reach their methods. Class numbers past 17 must give method 0.
  EXPECT_EQ(CorrectionMethod(16), 7);
  EXPECT_EQ(CorrectionMethod(17), 8);
  EXPECT_EQ(CorrectionMethod(18), 0);
  EXPECT_EQ(CorrectionMethod(255), 0);
}

TEST(ProductClass, FixedCoefficientProducts) {
  Product p(800.0);
  p.setup.productType = 1;
  p.setup.productCoefficient = 0.00095;
  // With product type 1 the value merely picks one of two classes, split at 300: 299.9 is still
  // class 16 and 300.0 is class 17. A NaN value has no class even though the coefficient is valid.
  EXPECT_EQ(p.conv.ProductClass(45.0), 16);
  EXPECT_EQ(p.conv.ProductClass(299.9), 16);
  EXPECT_EQ(p.conv.ProductClass(300.0), 17);
  EXPECT_EQ(p.conv.ProductClass(820.0), 17);
  EXPECT_EQ(p.conv.ProductClass(kNaN), 0);
  EXPECT_DOUBLE_EQ(p.conv.ExpansionCoefficient(820.0), 0.00095);
  // The fixed coefficient is part of the class decision: without it, 820 has no class, although it
  // would be class 9 as an ordinary petroleum density.
  p.setup.productCoefficient = kNaN;
  EXPECT_EQ(p.conv.ProductClass(820.0), 0);
}

TEST(ReferenceTemperature, ByMethodAndSetting) {
  // Running both settings shows that the setting moves the LPG base temperature and leaves the
  // other forms listed here alone.
  for (int tempRef : {0, 1}) {
    Product p(750.0, tempRef);
    // A value without a method gives 0.0 here and not NaN, so a caller cannot recognise it with
    // isnan.
    EXPECT_EQ(p.conv.ReferenceTemperature(88.0), 0.0);
    EXPECT_NEAR(p.conv.ReferenceTemperature(60.0), 15.5556, 1e-4);
    EXPECT_DOUBLE_EQ(p.conv.ReferenceTemperature(750.0), 15.0);
    EXPECT_DOUBLE_EQ(p.conv.ReferenceTemperature(-750.0), 20.0);
    EXPECT_DOUBLE_EQ(p.conv.ReferenceTemperature(9500.0), 15.0);
    EXPECT_DOUBLE_EQ(p.conv.ReferenceTemperature(550.0), tempRef == 1 ? 20.0 : 15.0);  // LPG
  }
}

TEST(ExpansionCoefficient, ByForm) {
  Product p(750.0);
  // The expected coefficient always uses the kg/m3 magnitude: -820 shares the coefficient of 820,
  // and 60 API is converted first. 9500 is itself a coefficient in units of 1e-7, hence 9.5e-4. 88
  // has no class and gives 0.0, unlike the two values below, which give NaN.
  struct {
    double value, alpha;
  } cases[] = {
      {750.0, Alpha(750.0)},   {780.0, Alpha(780.0)},  {820.0, Alpha(820.0)}, {950.0, Alpha(950.0)},
      {-820.0, Alpha(820.0)},  {60.0, Alpha(141360.198 / 191.5)},  // API 60 = 738.17 kg/m3
      {9500.0, 9.5e-4},        {88.0, 0.0},
  };
  for (auto c : cases) EXPECT_NEAR(p.conv.ExpansionCoefficient(c.value), c.alpha, 1e-9) << c.value;
  EXPECT_TRUE(std::isnan(p.conv.ExpansionCoefficient(550.0)));  // LPG
  EXPECT_TRUE(std::isnan(p.conv.ExpansionCoefficient(200.0)));
  // API gravity just inside the petroleum range keeps its density class.
  EXPECT_EQ(DensityTableClass(141360.198 / (60.0 + 131.5)), 7);
}

TEST(TemperatureCorrection, FactorByClassAndMethod) {
  Product p(750.0);
  // VolumeCorrectionTerm returns the factor minus 1, so no correction is 0.0. For 750 at 25 °C the
  // expected term is about 0.98795 - 1 = -0.01205. The API case measures from 60 °F, so its
  // temperature difference is 9.444 and not 10.
  struct {
    const char* what;
    double tempC, value, want;
  } cases[] = {
      {"gasoline 15->25", 25.0, 750.0, Vcf(750.0, 10.0) - 1.0},
      {"transition zone", 30.0, 780.0, Vcf(780.0, 15.0) - 1.0},
      {"jet fuel", 25.0, 820.0, Vcf(820.0, 10.0) - 1.0},
      {"fuel oil below base", 5.0, 900.0, Vcf(900.0, -10.0) - 1.0},
      {"at the base", 15.0, 820.0, 0.0},
      {"API gravity from 60 F", 25.0, 60.0, Vcf(141360.198 / 191.5, 25.0 - 15.5555555555556) - 1.0},
      {"coefficient 1e-7", 25.0, 9500.0, std::exp(-9.5e-3 - 0.8 * 9.5e-3 * 9.5e-3) - 1.0},
  };
  for (auto c : cases) EXPECT_NEAR(p.conv.VolumeCorrectionTerm(c.tempC, c.value), c.want, 2e-6) << c.what;
  // Above the base the factor is below 1.
  EXPECT_LT(p.conv.VolumeCorrectionTerm(30.0, 750.0), 0.0);
  // The 20 °C base of negative densities adds its own term: -8 alpha^2 dt.
  const double a = Alpha(820.0), dt = 5.0;
  // The two squared terms together are 0.8 a^2 dt (dt + 10), where 10 is twice the 5 °C between
  // the 15 and 20 °C bases. For 820 and dt = 5 the extra term is about 3.1e-5, well above the
  // tolerance of 2e-6, so the test fails if it is left out.
  EXPECT_NEAR(p.conv.VolumeCorrectionTerm(25.0, -820.0),
              std::exp(-a * dt - 0.8 * a * a * dt * dt - 8.0 * a * a * dt) - 1.0, 2e-6);
}

TEST(TemperatureCorrection, NoFactorForOtherForms) {
  Product p(750.0);
  // These must give NaN and not 0.0, because 0.0 is the proper term at the base temperature and
  // would pass as "no correction needed".
  for (double v : {88.0, 200.0, 550.0, kNaN, 1200.0})
    EXPECT_TRUE(std::isnan(p.conv.VolumeCorrectionTerm(25.0, v))) << v;
  // A base density is not formed for the coefficient form.
  EXPECT_TRUE(std::isnan(p.conv.TemperatureCorrection(CtoF(25.0), 9500.0, kStoredAsBaseDensity)));
}

TEST(TemperatureCorrection, BaseDensityIteratesToTheObservedDensity) {
  Product p(750.0);
  // The coefficient depends on the base density being sought, which is why an iteration is needed.
  // 830 at 30 °C has a base of about 840.7, past the 839 bound, so the coefficient formula for the
  // base differs from the one for the observed value.
  struct {
    double observed, tempC;
  } cases[] = {{740.0, 25.0}, {760.0, 2.0}, {830.0, 30.0}, {905.0, -5.0}, {781.0, 22.0}};
  for (auto c : cases) {
    const double b = p.conv.TemperatureCorrection(CtoF(c.tempC), c.observed, kStoredAsBaseDensity);
    // The base density, corrected to the observed temperature, is the observed density.
    EXPECT_NEAR(b * Vcf(b, c.tempC - 15.0), c.observed, c.observed * 3e-5) << c.observed;
  }
  // At the base temperature the observed density is the base density.
  EXPECT_NEAR(p.conv.TemperatureCorrection(59.0, 812.5, kStoredAsBaseDensity), 812.5, 1e-3);
  // API gravity goes back to API gravity: 60 API at 60 °F stays 60.
  EXPECT_NEAR(p.conv.TemperatureCorrection(60.0, 60.0, kStoredAsBaseDensity), 60.0, 1e-3);
  const double api = p.conv.TemperatureCorrection(CtoF(30.0), 60.0, 0);
  EXPECT_LT(api, 60.0);  // warm product: lighter observed, denser at base, lower API
}

TEST(TemperatureCorrection, NegativeFormAndHydrometer) {
  Product p15(750.0, 0), p20(750.0, 1);
  const double t = CtoF(25.0);
  const double b15 = p15.conv.TemperatureCorrection(t, 740.0, kStoredAsBaseDensity);
  // With the 20 °C setting a kg/m3 base density is stored in the negative form.
  EXPECT_DOUBLE_EQ(p20.conv.TemperatureCorrection(t, 740.0, kStoredAsBaseDensity), -b15);
  // The 20 °C setting changes the sign and not the magnitude, and does so when the stored form is
  // asked for. Without that flag the same input returns the positive b15. An input that is already
  // negative stays negative.
  EXPECT_DOUBLE_EQ(p20.conv.TemperatureCorrection(t, 740.0, 0), b15);
  EXPECT_LT(p20.conv.TemperatureCorrection(t, -740.0, kStoredAsBaseDensity), 0.0);
  // Glass hydrometer: the observed density is corrected first, from the hydrometer's
  // reference (Δt - 5 with the 20 °C setting).
  const double h15 = p15.conv.TemperatureCorrection(t, 740.0, kStoredAsBaseDensity | kGlassHydrometer);
  // (the base density's own coefficient shifts with it, hence 1e-5)
  EXPECT_NEAR(h15 / b15, 1.0 - 0.000023 * 10.0 - 0.00000002 * 100.0, 1e-5);
  // The sign cancels against -b15, leaving the hydrometer factor. At 25 °C the difference is 5
  // here and 10 with the other setting, so the factors are 0.9998845 and 0.999768.
  const double h20 = p20.conv.TemperatureCorrection(t, 740.0, kStoredAsBaseDensity | kGlassHydrometer);
  EXPECT_NEAR(h20 / -b15, 1.0 - 0.000023 * 5.0 - 0.00000002 * 25.0, 1e-5);
}

TEST(TemperatureCorrection, DensityLeavingThePetroleumClasses) {
  Product p(654.0);
  // 654 kg/m3 read with a glass hydrometer 20 °C above its reference falls below 653.99.
  const double t = CtoF(35.0);
  // 654 * 0.999532 is about 653.694. The density enters in a petroleum class and leaves it after
  // the hydrometer step, before a coefficient has been found.
  const double rho0 = 654.0 * (1.0 - 0.000023 * 20.0 - 0.00000002 * 400.0);
  EXPECT_TRUE(std::isnan(p.conv.TemperatureCorrection(t, 654.0, kCorrectionFactor | kGlassHydrometer)));
  // As a base density the iteration stops with its estimate.
  EXPECT_NEAR(p.conv.TemperatureCorrection(t, 654.0, kStoredAsBaseDensity | kGlassHydrometer), rho0, 1e-3);
}

TEST(NetVolume, PetroleumAndFixedCoefficient) {
  Product p(750.0);
  EXPECT_NEAR(p.conv.NetVolume(10000.0, 15.0, 750.0), 10000.0, 1e-6);
  // 10000 * 0.98795 is about 9879.5. Gross volume and temperature must be usable too: NaN in an
  // input, or a negative gross volume, gives NaN.
  EXPECT_NEAR(p.conv.NetVolume(10000.0, 25.0, 750.0), 10000.0 * Vcf(750.0, 10.0), 0.02);
  EXPECT_GT(p.conv.NetVolume(10000.0, 5.0, 750.0), 10000.0);
  EXPECT_TRUE(std::isnan(p.conv.NetVolume(10000.0, kNaN, 750.0)));
  EXPECT_TRUE(std::isnan(p.conv.NetVolume(10000.0, 25.0, kNaN)));
  EXPECT_TRUE(std::isnan(p.conv.NetVolume(-10.0, 25.0, 750.0)));
  // A base density of another method than the tank's.
  EXPECT_TRUE(std::isnan(p.conv.NetVolume(10000.0, 25.0, 60.0)));
  EXPECT_TRUE(std::isnan(p.conv.NetVolume(10000.0, 25.0, -750.0)));

  Product fixed(820.0);
  fixed.setup.productType = 1;
  fixed.setup.productCoefficient = 0.001;
  // The constructor ran while the product type was still the default, so it stored the petroleum
  // coefficient of 820. Both fields are replaced to match the fixed-coefficient setup.
  fixed.conv.Density().linearCoefficient = 0.001;
  fixed.conv.Density().baseTemperature = 15.0;
  // The fixed coefficient is applied linearly: 1000 * (1 - 0.001 * 10) = 990. The exponential form
  // would give about 989.97, which the tight tolerance tells apart.
  EXPECT_NEAR(fixed.conv.NetVolume(1000.0, 25.0, 820.0), 990.0, 1e-9);
  EXPECT_NEAR(fixed.conv.NetVolume(1000.0, 5.0, 820.0), 1010.0, 1e-9);
}

TEST(LpgCurves, DensityAtChoosesAndKeepsTheCurve) {
  Product p(545.0);
  EXPECT_EQ(p.conv.LpgCurve(), TankConversions::kNoLpgCurve);
  const double d = p.conv.LpgDensityAt(545.0, 10.0);
  EXPECT_EQ(p.conv.LpgCurve(), 4);  // key 542 <= 545 < 550
  EXPECT_NEAR(d, 556.93 - 1.2338 * 10 - 0.0025611 * 100 + 2.379e-06 * 1000, 1e-9);
  // The chosen curve is kept for later calls.
  EXPECT_NEAR(p.conv.LpgDensityAt(600.0, 0.0), 556.93, 1e-9);
  EXPECT_EQ(p.conv.LpgCurve(), 4);
  // Without the reset, curve 4 would be kept and 400 would not be looked up. Densities outside the
  // keys are clamped: 400 takes curve 0 and 1200 takes curve 10.
  p.conv.ResetLpgCurve();
  p.conv.LpgDensityAt(400.0, 0.0);
  EXPECT_EQ(p.conv.LpgCurve(), 0);  // below the first key
  p.conv.ResetLpgCurve();
  p.conv.LpgDensityAt(1200.0, 0.0);
  EXPECT_EQ(p.conv.LpgCurve(), 10);
  // With the 20 °C setting the 20 °C keys choose: 545 is at or above 543.5.
  Product q(545.0, 1);
  q.conv.LpgDensityAt(545.0, 0.0);
  EXPECT_EQ(q.conv.LpgCurve(), 5);
  // q already holds curve 5 from the call above, so a kept curve does not hide a missing density.
  EXPECT_TRUE(std::isnan(q.conv.LpgDensityAt(kNaN, 0.0)));
}

TEST(LpgCurves, BaseDensityTakesTheNearestCurve) {
  auto at = [](double c0, double c1, double c2, double c3, double t) { return c0 + c1 * t + c2 * t * t + c3 * t * t * t; };
  const double t = 10.0;
  // At 10 °C the two curves pass through about 529.81 and 536.74. A quarter of the way up, 531.54
  // is nearer to row 2; three quarters up, 535.01 is nearer to row 3.
  const double row2 = at(543.13, -1.2977, -0.0036016, 1.2956e-05, t);
  const double row3 = at(549.75, -1.2671, -0.0033559, -2.817e-06, t);
  struct {
    double observed;
    int row;
  } cases[] = {
      {row2 + 0.25 * (row3 - row2), 2}, {row2 + 0.75 * (row3 - row2), 3}, {row2, 2}, {400.0, 0}, {900.0, 10},
  };
  for (auto c : cases) {
    // A new Product starts with no curve chosen, so no case can inherit the choice of the one
    // before it.
    Product p(545.0);
    p.conv.LpgBaseDensity(c.observed, t);
    EXPECT_EQ(p.conv.LpgCurve(), c.row) << c.observed;
  }
  Product p(545.0), q(545.0, 1);
  // The result is the chosen curve read at the base temperature: about 529.98 at 15 °C, and 523.04
  // at 20 °C with the other setting.
  EXPECT_NEAR(p.conv.LpgBaseDensity(row3, t), at(549.75, -1.2671, -0.0033559, -2.817e-06, 15.0), 1e-9);
  EXPECT_NEAR(q.conv.LpgBaseDensity(row3, t), at(549.75, -1.2671, -0.0033559, -2.817e-06, 20.0), 1e-9);
  EXPECT_TRUE(std::isnan(p.conv.LpgBaseDensity(row3, kNaN)));
}

TEST(LpgCurves, VolumeChangeOfTheNearestKey) {
  Product p(545.0);
  auto rel4 = [](double t) { return 1.05318 + 0.00223152 * t + 7.05576e-06 * t * t + 1.3195e-08 * t * t * t; };
  // The change is the difference of one cubic at two temperatures, so its constant 1.05318
  // cancels. From 5 to 25 °C it is 0.04463 + 0.00423 + 0.00020, about 0.0491.
  EXPECT_NEAR(p.conv.LpgVolumeChange(5.0, 25.0, 540.0), rel4(25.0) - rel4(5.0), 1e-12);  // 534 <= 540 < 542
  auto rel10 = [](double t) { return 1.0451 + 0.00179406 * t + 3.48395e-06 * t * t + 5.80513e-08 * t * t * t; };
  EXPECT_NEAR(p.conv.LpgVolumeChange(0.0, 30.0, 581.0), rel10(30.0) - rel10(0.0), 1e-12);
  // 300 lies below the keys and uses the first row. Starting from 0 °C leaves just the terms in t,
  // so the constant need not be written.
  EXPECT_NEAR(p.conv.LpgVolumeChange(0.0, 30.0, 300.0), 0.00257147 * 30 + 1.07994e-05 * 900 + 4.57574e-08 * 27000, 1e-12);
  EXPECT_EQ(p.conv.LpgVolumeChange(12.0, 12.0, 560.0), 0.0);
}

TEST(NetVolume, LpgForms) {
  Product p(545.0);
  const double net = p.conv.NetVolume(1000.0, 25.0, 545.0);
  // Net volume is gross volume times the curve's density at the tank temperature, divided by the
  // base density: 1000 * 524.521 / 545, about 962.42.
  const double want = 1000.0 * (556.93 - 1.2338 * 25 - 0.0025611 * 625 + 2.379e-06 * 15625) / 545.0;
  EXPECT_NEAR(net, want, 1e-9);
  // LPG in API gravity: the curve works on the kg/m3 value.
  Product api(150.0);
  const double rho = 141360.198 / (150.0 + 131.5);
  // The expected value comes from the object's own curve, so this checks the conversion of 150 API
  // to about 502.17 kg/m3 and not the curve's coefficients.
  EXPECT_NEAR(api.conv.NetVolume(1000.0, 25.0, 150.0), 1000.0 * api.conv.LpgDensityAt(rho, 25.0) / rho, 1e-9);
  EXPECT_TRUE(p.conv.IsLpgProduct());
  EXPECT_TRUE(api.conv.IsLpgProduct());
  EXPECT_FALSE(Product(750.0).conv.IsLpgProduct());
}

TEST(DensityForms, ToAndFromKgPerM3) {
  // One tank for each density form. The configured base density fixes which form a tank accepts
  // and which form DensityFromKgPerM3 returns.
  Product api(60.0), kg(750.0), neg(-750.0), lpg(545.0);
  EXPECT_NEAR(api.conv.DensityToKgPerM3(60.0), 738.17, 0.005);
  EXPECT_NEAR(api.conv.DensityFromKgPerM3(738.1733577), 60.0, 1e-6);
  EXPECT_DOUBLE_EQ(kg.conv.DensityToKgPerM3(812.0), 812.0);
  EXPECT_DOUBLE_EQ(kg.conv.DensityFromKgPerM3(812.0), 812.0);
  EXPECT_DOUBLE_EQ(lpg.conv.DensityToKgPerM3(560.0), 560.0);
  // Another form than the tank's, and a value that is not kg/m3.
  EXPECT_TRUE(std::isnan(kg.conv.DensityToKgPerM3(60.0)));
  EXPECT_TRUE(std::isnan(api.conv.DensityToKgPerM3(750.0)));
  EXPECT_TRUE(std::isnan(kg.conv.DensityFromKgPerM3(60.0)));
  EXPECT_TRUE(std::isnan(kg.conv.DensityFromKgPerM3(kNaN)));
  // Negative form (20 °C base): published at 25 °C, and back.
  const double a = Alpha(750.0), dt = 5.0;
  // Going from the 20 °C base to 25 °C gives a factor of about 0.99393, so -750 is published as
  // about 745.45, positive. The way back is held to 0.1 and not to full precision.
  const double f25 = std::exp(-a * dt - 0.8 * a * a * dt * dt - 8.0 * a * a * dt);
  EXPECT_NEAR(neg.conv.PublishedDensity(-750.0), 750.0 * f25, 1e-3);
  EXPECT_NEAR(neg.conv.DensityToKgPerM3(-750.0), 750.0 * f25, 1e-3);
  const double back = neg.conv.DensityFromKgPerM3(neg.conv.DensityToKgPerM3(-750.0));
  EXPECT_LT(back, 0.0);
  EXPECT_NEAR(back, -750.0, 0.1);
  EXPECT_DOUBLE_EQ(kg.conv.PublishedDensity(750.0), 750.0);
  EXPECT_TRUE(std::isnan(kg.conv.PublishedDensity(88.0)));
}

TEST(Weights, ProductAndVolume) {
  Product p(750.0);
  // No density meter: base density and net volume; no shell coefficient, no correction.
  EXPECT_NEAR(p.conv.ComputeProductWeight(1000.0, 990.0, 745.0, 750.0, 25.0), 742.5, 1e-9);
  p.setup.expansionCoefficient = 1e-5;
  EXPECT_NEAR(p.conv.ComputeProductWeight(1000.0, 990.0, 745.0, 750.0, 25.0), 742.5 * (1 + 5e-5), 1e-9);
  // With a density meter and a shell coefficient: measured density and gross volume.
  p.setup.densityMeters[0] = 0x41;
  EXPECT_NEAR(p.conv.ComputeProductWeight(1000.0, 990.0, 745.0, 750.0, 25.0), 745.0 * (1 + 5e-5), 1e-9);
  // A missing temperature just drops the shell correction. A missing measured density gives NaN
  // instead, with no fallback to the base density, and so does one that is not in kg/m3.
  EXPECT_NEAR(p.conv.ComputeProductWeight(1000.0, 990.0, 745.0, 750.0, kNaN), 745.0, 1e-9);
  EXPECT_TRUE(std::isnan(p.conv.ComputeProductWeight(1000.0, 990.0, kNaN, 750.0, 25.0)));
  EXPECT_TRUE(std::isnan(p.conv.ComputeProductWeight(1000.0, 990.0, 60.0, 750.0, 25.0)));

  EXPECT_NEAR(p.conv.VolumeWeight(2000.0, 800.0, 30.0), 1600.0 * (1 + 10 * 1e-5), 1e-9);
  EXPECT_NEAR(p.conv.VolumeWeight(2000.0, 800.0, 20.0), 1600.0, 1e-9);
  p.setup.expansionCoefficient = kNaN;
  EXPECT_NEAR(p.conv.VolumeWeight(2000.0, 800.0, 30.0), 1600.0, 1e-9);
  EXPECT_TRUE(std::isnan(p.conv.VolumeWeight(kNaN, 800.0, 30.0)));
  EXPECT_TRUE(std::isnan(p.conv.VolumeWeight(2000.0, kNaN, 30.0)));
}

TEST(EvaluatePolynomial, HornerAndBadTables) {
  // The lowest power comes first: 1 + 2 * 2 + 3 * 4 = 17, and with count 2 it is 1 + 2 * 2 = 5. A
  // bad count or a null table gives 0.0 and not NaN, which a caller cannot tell from a real zero.
  PolynomialTable t{3, {1.0f, 2.0f, 3.0f}};
  EXPECT_DOUBLE_EQ(EvaluatePolynomial(2.0, &t), 17.0);
  t.count = 2;
  EXPECT_DOUBLE_EQ(EvaluatePolynomial(2.0, &t), 5.0);
  t.count = 1;
  EXPECT_DOUBLE_EQ(EvaluatePolynomial(2.0, &t), 1.0);
  t.count = 4;
  EXPECT_EQ(EvaluatePolynomial(2.0, &t), 0.0);
  t.count = 0;
  EXPECT_EQ(EvaluatePolynomial(2.0, &t), 0.0);
  EXPECT_EQ(EvaluatePolynomial(2.0, nullptr), 0.0);
}

TEST(SetupProductDensity, DerivesBaseDensityCoefficientAndTemperature) {
  // Starting from NaN proves that the values checked below were written by SetupProductDensity and
  // not by the constructor.
  Product p(kNaN);
  p.setup.productDensity = 740.0;
  p.setup.densityTemperature = 25.0;
  ASSERT_EQ(p.conv.SetupProductDensity(), 0);
  const double b = p.conv.Density().configuredBaseDensity;
  EXPECT_NEAR(b * Vcf(b, 10.0), 740.0, 740.0 * 3e-5);
  EXPECT_NEAR(p.conv.Density().linearCoefficient, Alpha(b), 1e-9);
  EXPECT_EQ(p.conv.Density().baseTemperature, 15.0);

  // Fixed coefficient, kg/m3 form: b = v / ((15 - t) * k + 1).
  Product f(kNaN);
  f.setup.productType = 1;
  f.setup.productCoefficient = 0.001;
  f.setup.productDensity = 800.0;
  f.setup.densityTemperature = 25.0;
  ASSERT_EQ(f.conv.SetupProductDensity(), 0);
  EXPECT_NEAR(f.conv.Density().configuredBaseDensity, 800.0 / 0.99, 1e-9);
  EXPECT_EQ(f.conv.Density().linearCoefficient, 0.001);
  // ... and a divisor of exactly 0 gives no value.
  f.setup.productCoefficient = 0.5;
  f.setup.densityTemperature = 17.0;
  EXPECT_EQ(f.conv.SetupProductDensity(), -1);
  EXPECT_TRUE(std::isnan(f.conv.Density().configuredBaseDensity));

  // LPG: the base density is the chosen curve at 15 °C, no linear coefficient.
  Product l(kNaN);
  l.setup.productDensity = 540.0;
  l.setup.densityTemperature = 10.0;
  ASSERT_EQ(l.conv.SetupProductDensity(), 0);
  EXPECT_NE(l.conv.LpgCurve(), TankConversions::kNoLpgCurve);
  EXPECT_TRUE(std::isnan(l.conv.Density().linearCoefficient));
  EXPECT_TRUE(l.conv.IsLpgProduct());

  // No usable form.
  Product n(750.0);
  n.setup.productDensity = 88.0;
  // The constructor had stored a valid 750 with its base temperature. Failure must replace both
  // with NaN, so that a stale density is not used with the new setup.
  EXPECT_EQ(n.conv.SetupProductDensity(), -1);
  EXPECT_TRUE(std::isnan(n.conv.Density().configuredBaseDensity));
  EXPECT_TRUE(std::isnan(n.conv.Density().baseTemperature));
}

TEST(DensityConversions, BaseAndObservedDensityAreInverse) {
  // base sets the tank's form and coefficient and is not the expected result. The observed value
  // goes to its own base density and back, so the check needs no outside reference.
  struct {
    double base, observed, temp;
    int productType;
  } cases[] = {{750.0, 740.0, 25.0, 0}, {60.0, 58.0, 28.0, 0}, {850.0, 845.0, 21.0, 0}, {820.0, 810.0, 27.0, 1}};
  for (auto c : cases) {
    Product p(c.base);
    if (c.productType == 1) {
      p.setup.productType = 1;
      p.setup.productCoefficient = 0.00085;
      p.conv.Density().linearCoefficient = 0.00085;
      p.conv.Density().baseTemperature = 15.0;
    }
    const double b = p.conv.BaseDensityFromDensity(c.observed, c.temp);
    EXPECT_NEAR(p.conv.DensityFromBaseDensity(b, c.temp), c.observed, std::fabs(c.observed) * 5e-5) << c.base;
  }
  Product p(750.0);
  EXPECT_TRUE(std::isnan(p.conv.BaseDensityFromDensity(kNaN, 20.0)));
  EXPECT_TRUE(std::isnan(p.conv.DensityFromBaseDensity(750.0, kNaN)));
}

TEST(DensityConversions, FromVolumeRatio) {
  Product p(750.0);
  EXPECT_NEAR(p.conv.DensityFromVolumeRatio(750.0, 1000.0, 988.0), 741.0, 1e-9);
  EXPECT_TRUE(std::isnan(p.conv.DensityFromVolumeRatio(750.0, 1e-6, 988.0)));
  EXPECT_TRUE(std::isnan(p.conv.DensityFromVolumeRatio(750.0, 1000.0, 1e-6)));
  EXPECT_TRUE(std::isnan(p.conv.DensityFromVolumeRatio(kNaN, 1000.0, 988.0)));
  Product api(60.0);
  // The volume ratio applies to kg/m3 and not to the API number: 738.173 * 0.99 = 730.79, which is
  // about 61.93 API. Scaling 60 directly would give 59.4, a change in the wrong direction.
  const double d = api.conv.DensityFromVolumeRatio(60.0, 1000.0, 990.0);
  EXPECT_NEAR(d, 141360.198 / (141360.198 / 191.5 * 0.99) - 131.5, 1e-9);
}

}  // namespace
