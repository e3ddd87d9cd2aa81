// Drift watch of the flow signal while the pump is off: six readings taken after a
// restart are compared with a reference set of six; a mean difference of 110 counts or
// more means the line's temperature is not stable enough for a fine leak test.
// Times are continuous-clock times. No lock: it lives in its line's algorithm.
#pragma once

#include <array>

#include "platform/time/ZemTime.h"

namespace zem::lld {

class ThermalDetector {
 public:
  static constexpr int kSetSize = 6;
  static constexpr int kSkip = 12;
  static constexpr double kUnstableDifference = 110.0;

  ThermalDetector();

  void SetLineId(int lineId) { lineId_ = lineId; }
  void Add(double x);
  // Skips the next readings and starts a new comparison set.
  void Restart();
  // Stable; an unstable state clears itself 7200 s after the detector was created.
  bool IsStable();

  // For tests and trace.
  bool StableFlag() const { return stable_; }

 private:
  // A set of readings; count -1: invalid (reference) or inactive (comparison).
  struct Set {
    std::array<double, kSetSize> values{};
    int count = 0;
    CZemTime time;
  };

  int lineId_ = 0;
  int skip_ = kSkip;
  Set reference_;
  Set comparison_;
  bool stable_ = true;
  CZemTime created_;
};

}  // namespace zem::lld
