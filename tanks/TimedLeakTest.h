// The timed leak test of a tank: a client's request (RunTimedLeakTest, type 1 timed or
// 2 volumetric) or the automatic schedule's (type 11), the start gate, the watch over a
// running test, the verdict, the test's tb_tleakreport row (written at the start with
// status 7, rewritten at the end with the verdict), the leak test report event (24) and
// the leak detected event (25).
//
// Everything runs with the manager's tank-list lock held: the steps on the worker inside
// the tank's minute step, RunTimedLeakTest and StopTimedLeakTest on the client's thread.
// Every elapsed time is measured on the continuous clock (the system part of the time
// pair), so setting the wall clock changes no gate, delay or verdict.
#pragma once

#include <cstdint>

#include "platform/com/HResult.h"
#include "platform/time/ZemTime.h"
#include "tanks/TankCalculatedState.h"
#include "tanks/TankUnitSettings.h"

namespace zem::tanks {

class CTank;
class CTankManager;

enum TimedLeakTestType : std::int32_t {
  kTestNone = 0,
  kTestTimed = 1,
  kTestVolumetric = 2,
  kTestAutomatic = 11,
};

// rpt_leak_status.
enum TimedLeakTestStatus : std::uint32_t {
  kTestPassed = 0,
  kTestLeak = 1,
  kTestInvalidActivity = 2,
  kTestInvalidVolume = 3,
  kTestNoEndTemperature = 4,
  kTestNoStartData = 5,
  kTestInterrupted = 6,
  kTestRunning = 7,
  kTestInvalidDelivery = 8,
  kTestInvalidProbe = 9,
  kTestInvalidPower = 10,
};

// TltConditionFlags: the condition word of the tank's test.
enum TltConditionFlags : std::uint32_t {
  kTltActivity = 0x1,
  kTltDelivery = 0x2,
  kTltPowerFailure = 0x4,
  kTltProbeFailure = 0x8,
  kTltLowVolume = 0x10,
  kTltAutoDue = 0x4000,
  kTltAbort = 0x8000,
};

// DataStatus bits of the test.
inline constexpr std::uint32_t kStatusDelivery = 0x4;
inline constexpr std::uint32_t kStatusTestRunning = 0x20;
inline constexpr std::uint32_t kStatusTestOverdue = 0x80;
inline constexpr std::uint32_t kStatusLeakDetected = 0x200;

// A running test whose end is reached later than this after its planned end is void.
inline constexpr std::int32_t kTestLateEndSeconds = 180;
// The probe must have been up this long before a test starts.
inline constexpr std::uint32_t kTestProbeUpSeconds = 150;

// The set-up of a requested type: the duration D (minutes), P of the start check and of
// the verdict (percent of ConfMaxVolume), and the LeakTestSettings record.
struct TimedLeakTestPlan {
  std::int16_t duration;
  double startPercent;
  double verdictPercent;
  const LeakTestSettings* settings;
};
TimedLeakTestPlan PlanOf(const CTankManager& m, const CTank& tank, std::int32_t requestedType);

// Gross product plus water volume of the tank, the product part temperature-compensated:
// NaN when a value is missing.
double CompensatedTankVolume(CTank& tank);

// ---- the minute step (Capability bit 0 checked by the caller for the request) ----
void RequestAutoTimedLeakTest(CTankManager& m, CTank& tank);
void StepTimedLeakTest(CTankManager& m, CTank& tank);

// ---- the row and the events ----
// 1 stored, 0 not stored (logged; the test does not start).
int StoreTimedLeakTestStart(CTankManager& m, CTank& tank, const ZEMTIME_CZEMTIME& start);
// 1 stored, 0 not stored: then no state changed, the test keeps running and a retry
// judges it again.
int StoreTimedLeakTestEnd(CTankManager& m, CTank& tank, const ZEMTIME_CZEMTIME& end);
// Ends event 24 of a test that ends although its end row was not stored (a new request,
// the forced end); the row id stays, so the next start rewrites the row left running.
void EndUnstoredTestEvent(CTankManager& m, CTank& tank, const ZEMTIME_CZEMTIME& end);
// The verdict into record: 1 evaluated, 0 no report row (record unchanged).
int EvaluateTimedLeakTest(CTankManager& m, CTank& tank, TimedLeakTestRecord& record, const ZEMTIME_CZEMTIME& end);
// Ends the leak detected alarm of a timed or automatic test: 0 ended, 1 no leak alarm,
// 2 the alarm belongs to a volumetric test (left open).
int EndTimedLeakAlarm(CTank& tank);

// ---- the ITank commands (the live tank) ----
HRESULT RunTimedLeakTest(CTankManager& m, CTank& tank, std::int32_t type);
// S_OK; 2 when the end of a running test could not be stored (it keeps running).
HRESULT StopTimedLeakTest(CTankManager& m, CTank& tank);
// The forced end of a running test (activity hold): void whatever the store returned.
void ForceEndTimedLeakTest(CTankManager& m, CTank& tank);

// ---- the automatic schedule (step 1 of the tank's minute step) ----
void StepLeakTestSchedule(CTankManager& m, CTank& tank);
// Clears the overdue warning's bit 0x80 and event id, and ends its event 26 when the
// bit was set.
void EndLeakTestWarning(CTankManager& m, CTank& tank);

}  // namespace zem::tanks
