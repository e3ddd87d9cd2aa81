// The ten threshold alarms of a tank (ThresholdAlarmClass 1..10, the slot order of the
// set-up's alarm thresholds): the state machine of one class (EvaluateTankThreshold, no
// event-manager call), the class with its event (UpdateThresholdAlarm), all ten
// (CheckThresholdAlarms) and the forced end of a tank event by its type.
//
// Delays: the set-up holds them signed; a negative delay counts as 0 and a delay is cut
// below the 32-bit millisecond limit of the timers.
#pragma once

#include <cstdint>

namespace zem::tanks {

class CTank;

inline constexpr int kThresholdClasses = 10;

// EvaluateTankThreshold / UpdateThresholdAlarm results.
enum ThresholdResult : int {
  kThresholdClassOutside = -3,  // UpdateThresholdAlarm only
  kThresholdOutOfRange = -2,
  kThresholdOff = -1,
  kThresholdNothing = 0,
  kThresholdRaised = 1,
  kThresholdEnded = 2,
  kThresholdWorse = 3,
};

// Per class (1..10): the event type, the DataStatus bit, the event's Class, the low
// direction and the default hysteresis; nothing for a class outside 1..10.
std::int32_t ThresholdEventType(int thresholdClass);
std::uint32_t ThresholdStatusBit(int thresholdClass);
bool ThresholdIsLow(int thresholdClass);
// The threshold class raising this event type, or 0.
int ThresholdClassOfType(std::int32_t type);

// The value the class compares (NaN when it has none, -999.0 where the condition is
// absent).
double ThresholdComparedValue(CTank& tank, int thresholdClass);

// The delay in ms that a timer is started with (1 for 0: expired at once).
std::uint32_t ThresholdDelayMs(std::int32_t seconds);

int EvaluateTankThreshold(CTank& tank, double x, int thresholdClass, bool forced);
int UpdateThresholdAlarm(CTank& tank, int thresholdClass, bool forced);
// Nothing while the tank is down or in warning; the state file is written after a raise
// or an end.
void CheckThresholdAlarms(CTank& tank);

// Ends the tank's event of that type at once: the tank-down event and the threshold
// classes here, the delivery and the timed leak test's events (24, 25) through their
// detectors; other types are left alone.
void ForceEndTankEvent(CTank& tank, std::int32_t type);

}  // namespace zem::tanks
