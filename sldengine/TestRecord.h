// The result record of one leak test: the running test of a tank and, as a copy, the
// last published one. Rates in litres per hour, times DATE values.
#pragma once

#include "sldengine/Fit.h"

namespace zem::sld {

enum TestConclusion : int { kTestPass = 0, kTestFail = 1, kTestInconclusive = 2 };

// Inconclusive codes of a test (0 with a pass or a fail).
enum TestCode : int {
  kTestDecided = 0,
  kTestRateHigh = 8,        // gain above 0.2 gal/h
  kTestRateUncertain = 11,  // between the pass and the fail limits
  kTestNoRate = 16,
};

// The tank at the start or the end of the test, from a held segment's initial values.
struct TestSnapshot {
  double level = kNaN;
  double water = kNaN;
  double grossVolume = kNaN;
  double netVolume = kNaN;
  double temperature = kNaN;
  double fractionCapacity = kNaN;  // 0 to 1
  int submergedThermistors = 0;
};

struct TestRecord {
  int id = 0;
  double startTime = 0.0;  // earliest start among the held segments
  double endTime = 0.0;    // latest end among them
  double totalHours = 0.0;
  int validSegments = 0;  // held
  int invalidSegments = 0;  // counted before the held ones
  int invalidSinceLastValid = 0;

  RegressionSummary rate;  // of the per-segment rates kept by the rate computation
  double leakRate = kNaN;
  double correctionTotal = 0.0;
  double meanGroupVolumeDifference = 0.0;
  double meanGroupTilt = 0.0;

  int conclusion = kTestInconclusive;
  int inconclusiveCode = kTestNoRate;

  TestSnapshot start;
  TestSnapshot end;

  // Over the held segments, x = position in duration order.
  RegressionSummary initialLevel;
  RegressionSummary initialTemperature;
  RegressionSummary mn;
  RegressionSummary mh;
  RegressionSummary mt;
  RegressionSummary duration;  // days
  RegressionSummary manifoldLevelDifference;

  // (end - start) in days, 0 when the end is not after the start.
  double SpanDays() const { return endTime > startTime ? endTime - startTime : 0.0; }
};

}  // namespace zem::sld
