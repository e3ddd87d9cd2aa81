// The verdict of a test from its leak rate, and the rule that completes a test.
#pragma once

#include "sldengine/TestRecord.h"

namespace zem::sld {

// Sets the conclusion and code from the leak rate and stores the rate back (l/h).
void DecideTest(TestRecord& test);

// Hours of valid segments a test needs: 40 in large-capacity mode, else 15.
double MinimumTestHours(bool largeCapacity);

// True when the test has L hours of segments, or more than 0.4 L hours spread over
// more than 24 days (L = MinimumTestHours).
bool TestComplete(const TestRecord& test, bool largeCapacity);

}  // namespace zem::sld
