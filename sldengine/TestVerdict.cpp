#include "sldengine/TestVerdict.h"

#include <cmath>

#include "sldengine/UsUnits.h"

namespace zem::sld {
namespace {

constexpr double kVerdictPassGallons = 0.1;
constexpr double kVerdictFailGallons = 0.2;
constexpr double kVerdictSpreadFactor = 0.9;
constexpr double kCompletionSpreadFraction = 0.4;
constexpr double kCompletionSpreadDays = 24.0;

}  // namespace

void DecideTest(TestRecord& test) {
  test.conclusion = kTestInconclusive;
  test.inconclusiveCode = kTestNoRate;
  if (std::isnan(test.leakRate)) return;
  const double r = test.leakRate * kUsGallonPerLitre;
  test.inconclusiveCode = kTestDecided;
  if (std::fabs(r) < kVerdictPassGallons) {
    test.conclusion = kTestPass;
  } else if (r > kVerdictFailGallons) {
    test.inconclusiveCode = kTestRateHigh;
  } else if (r < -kVerdictFailGallons) {
    test.conclusion = kTestFail;
  } else if (r <= -kVerdictPassGallons) {
    // r is in gal/h but s, the rate summary's standard deviation, stays in l/h: the
    // verdict other consoles give is taken this way, so the units are kept mixed.
    const double s = test.rate.stdDev;
    if (r + kVerdictSpreadFactor * s < -kVerdictPassGallons)
      test.conclusion = kTestFail;
    else
      test.inconclusiveCode = kTestRateUncertain;
  } else {
    test.inconclusiveCode = kTestRateUncertain;
  }
  test.leakRate = r * kLitrePerUsGallon;
}

double MinimumTestHours(bool largeCapacity) { return largeCapacity ? 40.0 : 15.0; }

bool TestComplete(const TestRecord& test, bool largeCapacity) {
  const double l = MinimumTestHours(largeCapacity);
  return test.totalHours >= l ||
         (test.totalHours > kCompletionSpreadFraction * l &&
          test.SpanDays() > kCompletionSpreadDays);
}

}  // namespace zem::sld
