/*
 * Sorts flow readings into two sets and derives the stable flag from their mean distance. After a
 * restart, twelve readings are skipped and the next six are compared with the reference. The set
 * just compared becomes the new reference, and further readings are ignored until the next
 * restart.
 */
#include "lld/ThermalDetector.h"

#include <cmath>

#include "platform/log/Log.h"

namespace zem::lld {

ThermalDetector::ThermalDetector() : created_(GetClassContinueTime()) {}

void ThermalDetector::Add(double x) {
  if (skip_ > 0) {
    --skip_;
    return;
  }
  const CZemTime now = GetClassContinueTime();
  // A reference over an hour old is not compared. A comparison set already begun takes its place
  // and is filled up; otherwise readings are ignored until a restart.
  if (reference_.count == kSetSize && DurationSec(now, reference_.time) > 3600) {
    if (comparison_.count >= 0) {
      reference_ = comparison_;
      comparison_.count = 0;
    } else {
      reference_.count = -1;
      reference_.time = now;
    }
  }
  if (reference_.count >= 0 && reference_.count < kSetSize) {
    reference_.values[static_cast<std::size_t>(reference_.count++)] = x;
    reference_.time = now;
    comparison_.count = -1;
    return;
  }
  if (comparison_.count < 0 || comparison_.count >= kSetSize) return;
  comparison_.values[static_cast<std::size_t>(comparison_.count++)] = x;
  comparison_.time = now;
  if (comparison_.count < kSetSize || reference_.count != kSetSize) return;
  double sum = 0.0;
  // Absolute differences by position keep opposite swings from cancelling: six differences of 110
  // give 660 / 6 = 110, which is unstable.
  for (int i = 0; i < kSetSize; ++i) sum += std::fabs(reference_.values[i] - comparison_.values[i]);
  const double difference = sum / kSetSize;
  if (difference >= kUnstableDifference) {
    if (stable_) logMessage(LOG_PRI_INFO, "LLD %d ThermalDetector: temperature is unstable", lineId_);
    stable_ = false;
  } else {
    if (!stable_) logMessage(LOG_PRI_INFO, "LLD %d ThermalDetector: temperature is stable", lineId_);
    stable_ = true;
  }
  reference_ = comparison_;
  comparison_.count = -1;
}

void ThermalDetector::Restart() {
  skip_ = kSkip;
  comparison_.count = 0;
  // A complete reference is kept for the comparison; a partial or invalid one is collected anew.
  if (reference_.count < kSetSize) reference_.count = 0;
}

bool ThermalDetector::IsStable() {
  if (stable_) return true;
  if (DurationSec(GetClassContinueTime(), created_) > 7200) {
    logMessage(LOG_PRI_INFO, "LLD %d Thermal Detector: cleared unstable temperature", lineId_);
    stable_ = true;
    return true;
  }
  return false;
}

}  // namespace zem::lld
