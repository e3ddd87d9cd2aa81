// The timed leak test's request, start gate, watch, verdict and the ITank commands.
#include <cmath>

#include "common/ComErrorHook.h"
#include "platform/log/Log.h"
#include "tanks/TankManager.h"
#include "tanks/TimedLeakTest.h"

namespace zem::tanks {
namespace {

constexpr std::uint64_t kUnitsPerMinute = 60ull * kZemTimeUnitsPerSecond;
constexpr std::uint32_t kCapabilityLeakTest = 0x1;
// While this bit is set, a missing leak test bit proves nothing, so WatchTest does not abort a
// running test for it.
constexpr std::uint32_t kCapabilityNotRead = 0x80000000u;

// Seconds from stamp to now as an unsigned number: a stamp later than now counts as
// long past.
std::uint32_t ElapsedSec(CZemTime now, CZemTime stamp) { return static_cast<std::uint32_t>(DurationSec(now, stamp)); }
// Widened before multiplying: 71582789 minutes are 4294967340 seconds, which would wrap in 32 bits
// and turn a very long delay into a short one.
std::uint64_t DelaySec(std::uint32_t minutes) { return static_cast<std::uint64_t>(minutes) * 60u; }

// Volume as a fraction of the tank's capacity (NaN without a value).
double CapacityFraction(const CTank& tank, double volume) { return volume / tank.Setup().maxVolume; }

bool CanRunLeakTest(const CTank& tank) { return (tank.Measurement().capability & kCapabilityLeakTest) != 0; }
// Both sources must be calm: the level trend and the activity flag. Starting, watching and the
// automatic request share this test.
bool TankQuiet(const CTank& tank) { return tank.Measurement().levelTrendState == 0 && !tank.LldActivity(); }

// The status of an aborted test from its first condition bit in this order.
std::uint32_t AbortedStatus(std::uint32_t flags) {
  // The order decides when several bits are set. Power failure with delivery (0x6) gives invalid
  // power here, but invalid delivery in DisturbedStatus, which ranks the bits differently. With no
  // cause bit the test counts as interrupted.
  if (flags & kTltLowVolume) return kTestInvalidVolume;
  if (flags & kTltPowerFailure) return kTestInvalidPower;
  if (flags & kTltProbeFailure) return kTestInvalidProbe;
  if (flags & kTltDelivery) return kTestInvalidDelivery;
  if (flags & kTltActivity) return kTestInvalidActivity;
  return kTestInterrupted;
}

// The status of a completed test whose rate reached the threshold.
std::uint32_t DisturbedStatus(std::uint32_t flags) {
  // Low volume is not looked at, because the caller has already checked both volumes against the
  // capacity. A leak is reported only when none of these disturbances was noted.
  if (flags & kTltDelivery) return kTestInvalidDelivery;
  if (flags & kTltActivity) return kTestInvalidActivity;
  if (flags & kTltProbeFailure) return kTestInvalidProbe;
  if (flags & kTltPowerFailure) return kTestInvalidPower;
  return kTestLeak;
}

// The compensated end volume, the loss and the loss per hour of the record.
void JudgeLoss(CTank& tank, TimedLeakTestRecord& r, double waterVolume) {
  // Needs r.end, r.endVolume and the start values already set. Water is taken out before the
  // temperature conversion and added back unchanged, as CompensatedTankVolume does for the start,
  // so the two volumes are comparable.
  const TankMeasurement& meas = tank.Measurement();
  r.endCompensated =
      tank.Conversions().NetVolume(r.endVolume - waterVolume, meas.averageTemperature, meas.productBaseDensity) +
      waterVolume;
  // A positive result means volume was lost. From 10000.0 to 9999.8 in 7200 seconds the loss is
  // 0.2 and the rate 0.2 * 3600 / 7200 = 0.1 per hour. A span under one second gives no rate,
  // which avoids dividing by zero.
  const double loss = r.startCompensated - r.endCompensated;
  const std::int32_t seconds = DurationSec(r.end.system, r.start.system);
  r.leakRate = seconds >= 1 ? loss * 3600.0 / seconds : kNoValue;
}

// Replaces the whole word, including the bit that marks an automatic test as due; AddTestFlags
// keeps what is already set.
void SetTestFlags(CTank& tank, std::uint32_t flags) { tank.Calculated().SetAlarmBits(flags); }
void AddTestFlags(CTank& tank, std::uint32_t flags) { SetTestFlags(tank, tank.Calculated().AlarmBits() | flags); }
void ChangeTestStatusBits(CTank& tank, std::uint32_t set, std::uint32_t clear) {
  TankCalculatedState& c = tank.Calculated();
  // Clearing comes first, so a bit named in both masks ends up set.
  c.SetDataStatus((c.DataStatus() & ~clear) | set);
}

// The start check: each condition adds its bit; the test runs on.
void CheckStart(CTankManager& m, CTank& tank, const TimedLeakTestPlan& plan, CZemTime now) {
  const TankCalculatedState& c = tank.Calculated();
  const LeakTestSettings& s = *plan.settings;
  std::uint32_t flags = 0;
  // A missing volume makes this comparison false and adds no bit; the verdict checks the volumes
  // again and does fail on a missing one.
  if (CapacityFraction(tank, tank.Measurement().grossTankVolume) < plan.startPercent * 0.01) flags |= kTltLowVolume;
  if (ElapsedSec(now, c.LastActivity()) < DelaySec(s.activityDelay)) flags |= kTltActivity;
  if (ElapsedSec(now, c.LastDeliveryEnd()) < DelaySec(s.deliveryDelay)) flags |= kTltDelivery;
  if (ElapsedSec(now, c.ProbeUpTime()) < DelaySec(s.probeFailureDelay)) flags |= kTltProbeFailure;
  if (ElapsedSec(now, m.ModuleStartTime()) < DelaySec(s.powerFailureDelay)) flags |= kTltPowerFailure;
  // The abort bit is left out on purpose of the flow: these bits matter if the test is later
  // aborted or its rate reaches the threshold. A rate below the threshold still passes.
  AddTestFlags(tank, flags);
}

// Turns a waiting request into a running test. Either early return leaves the request set, so the
// next minute step tries again.
void StartTest(CTankManager& m, CTank& tank) {
  TankCalculatedState& c = tank.Calculated();
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  if (ElapsedSec(now.system, c.ProbeUpTime()) < kTestProbeUpSeconds) return;
  if (StoreTimedLeakTestStart(m, tank, now) == 0) return;  // the request stays
  const auto type = static_cast<std::int32_t>(c.TimedLeakTestType());
  // Must come before CheckStart, which adds its bits to this word, and before the abort bit below.
  // It also drops bits left from before the start.
  SetTestFlags(tank, 0);
  ChangeTestStatusBits(tank, kStatusTestRunning, 0);
  c.SetTimedLeakTestRequested(0);
  m.FireNewTankTLTRequest(tank.Id(), type);
  const TimedLeakTestPlan plan = PlanOf(m, tank, type);
  // The request was checked for a positive duration, but the set-up is read again here. Without a
  // duration the end time is 0 and the abort bit makes the next step end the test; the zero also
  // switches off the lateness check of the verdict.
  if (plan.duration > 0) {
    c.SetTestEndTime(CZemTime(now.system.Value() + static_cast<std::uint64_t>(plan.duration) * kUnitsPerMinute));
  } else {
    c.SetTestEndTime(CZemTime(0));
    AddTestFlags(tank, kTltAbort);
  }
  CheckStart(m, tank, plan, now.system);
  m.Hooks().SaveCalculated(tank);
}

// Collects reasons to abort and ends the test when one exists or the planned end is reached. The
// bits stay set between steps, so a tank that calms down again does not rescue a test already
// marked for abort.
void WatchTest(CTankManager& m, CTank& tank) {
  TankCalculatedState& c = tank.Calculated();
  const std::uint32_t capability = tank.Measurement().capability;
  if (!TankQuiet(tank)) AddTestFlags(tank, kTltAbort | kTltActivity);
  if (tank.DataStatus() & kStatusDelivery) AddTestFlags(tank, kTltAbort | kTltDelivery);
  if (!(capability & kCapabilityNotRead) && !(capability & kCapabilityLeakTest))
    AddTestFlags(tank, kTltAbort | kTltProbeFailure);
  ZEMTIME_CZEMTIME now = GetClassZEMTime();
  const bool endReached = DurationSec(now.system, c.TestEndTime()) >= 0;
  if (!endReached && !(c.AlarmBits() & kTltAbort)) return;
  const std::uint32_t probeAbort = kTltAbort | kTltProbeFailure;
  // A probe lost shortly after the module started is put down to the power failure: AbortedStatus
  // ranks that bit above the probe bit.
  if ((c.AlarmBits() & probeAbort) == probeAbort) {
    now = GetClassZEMTime();
    if (ElapsedSec(now.system, m.ModuleStartTime()) < DelaySec(PlanOf(m, tank, static_cast<std::int32_t>(
                                                                                  c.TimedLeakTestType()))
                                                                  .settings->powerFailureDelay))
      AddTestFlags(tank, kTltPowerFailure);
  }
  if (StoreTimedLeakTestEnd(m, tank, now) == 0) return;  // tried again at the next step
  // Flags, running bit and type are reset only after the store, which reads the flags and the type
  // for the verdict, the settings and the alarm origin.
  SetTestFlags(tank, 0);
  ChangeTestStatusBits(tank, 0, kStatusTestRunning);
  c.SetTimedLeakTestType(kTestNone);
  m.FireNewTankTLTRequest(tank.Id(), kTestNone);
}

// Ends a running test as aborted at the current time; the store's result.
int EndRunningTest(CTankManager& m, CTank& tank) {
  // Overwrites the collected bits, so the verdict becomes interrupted rather than a disturbance
  // noted earlier. If the store fails, the abort bit remains and makes WatchTest try the end
  // again.
  SetTestFlags(tank, kTltAbort);
  return StoreTimedLeakTestEnd(m, tank, GetClassZEMTime());
}

}  // namespace

TimedLeakTestPlan PlanOf(const CTankManager& m, const CTank& tank, std::int32_t requestedType) {
  const TankSetup& s = tank.Setup();
  const TankUnitSettings& settings = m.Settings();
  if (requestedType == kTestVolumetric)
    return {s.volumetricLeakTestDuration, s.volumetricLeakTestVolume, s.volumetricLeakTestVolume,
            &settings.volumetricLeakTest};
  // An automatic test starts by its own volume limit but is judged by that of the timed test. Any
  // type other than volumetric or automatic gets the timed plan.
  if (requestedType == kTestAutomatic)
    return {s.autoTestDuration, s.autoTestVolume, s.timedLeakTestVolume, &settings.tankLeakTest};
  return {s.timedLeakTestDuration, s.timedLeakTestVolume, s.timedLeakTestVolume, &settings.tankLeakTest};
}

double CompensatedTankVolume(CTank& tank) {
  const TankMeasurement& meas = tank.Measurement();
  TankConversions& conv = tank.Conversions();
  // The volume at the product level includes the water below it. With 10000 in total and 200 of
  // water, 9800 is converted and the 200 is added back as it is.
  const double product = conv.Level2Volume(meas.fineProductLevel);
  const double water = conv.Level2Volume(meas.waterLevel);
  return conv.NetVolume(product - water, meas.averageTemperature, meas.productBaseDensity) + water;
}

// Turns a due automatic test into a request once all gates are open. Until then the due bit stays,
// so a closed gate postpones the test instead of cancelling it. In CheckStart similar conditions
// merely leave a mark on a test that has started.
void RequestAutoTimedLeakTest(CTankManager& m, CTank& tank) {
  const CZemTime now = GetClassContinueTime();
  TankCalculatedState& c = tank.Calculated();
  const TankSetup& setup = tank.Setup();
  const LeakTestSettings& s = m.Settings().tankLeakTest;
  if (setup.autoTestType != static_cast<std::uint32_t>(kTestAutomatic)) return;
  if (!(c.AlarmBits() & kTltAutoDue)) return;
  if (!TankQuiet(tank)) return;
  if (tank.DataStatus() & (kStatusDelivery | kStatusTestRunning)) return;
  if (CapacityFraction(tank, tank.Measurement().grossTankVolume) < setup.autoTestVolume * 0.01) return;
  // Strictly greater: with a delay of 30 minutes, 1800 elapsed seconds still wait and 1801 pass.
  // CheckStart already accepts 1800.
  if (!(ElapsedSec(now, c.LastActivity()) > DelaySec(s.activityDelay))) return;
  if (!(ElapsedSec(now, c.LastDeliveryEnd()) > DelaySec(s.deliveryDelay))) return;
  if (!(ElapsedSec(now, c.ProbeUpTime()) > DelaySec(s.probeFailureDelay))) return;
  if (!(ElapsedSec(now, m.ModuleStartTime()) > DelaySec(s.powerFailureDelay))) return;
  if (setup.autoTestDuration <= 0 || c.TimedLeakTestRequested()) return;
  // Takes away only the due bit, so the same due date does not produce a second request.
  SetTestFlags(tank, c.AlarmBits() & ~kTltAutoDue);
  c.SetTimedLeakTestType(kTestAutomatic);
  c.SetTimedLeakTestRequested(1);
  m.FireNewTankTLTRequest(tank.Id(), kTestAutomatic);
}

void StepTimedLeakTest(CTankManager& m, CTank& tank) {
  // A running test is only watched, so a test that ends in this step cannot be followed by a new
  // start before the next one.
  if (tank.DataStatus() & kStatusTestRunning) {
    WatchTest(m, tank);
    return;
  }
  if (TankQuiet(tank) && !(tank.DataStatus() & kStatusDelivery) && tank.Calculated().TimedLeakTestRequested() &&
      CanRunLeakTest(tank))
    StartTest(m, tank);
}

int EvaluateTimedLeakTest(CTankManager& m, CTank& tank, TimedLeakTestRecord& r, const ZEMTIME_CZEMTIME& end) {
  const TankCalculatedState& c = tank.Calculated();
  // Without a row id there is no stored start to compare with; the caller then writes a record
  // with the status for missing start data.
  if (c.TestReportRowId() == 0) return 0;
  const TankMeasurement& meas = tank.Measurement();
  TankConversions& conv = tank.Conversions();
  r.phase = 2;
  r.end = end;
  r.endLevel = meas.fineProductLevel;
  r.endVolume = conv.Level2Volume(meas.fineProductLevel);
  r.endTemperature = meas.averageTemperature;
  const double waterVolume = conv.Level2Volume(meas.waterLevel);
  const std::uint32_t flags = c.AlarmBits();
  const bool noTemperature = std::isnan(meas.averageTemperature);
  // An aborted test keeps its cause as the status. The rate is still calculated for the record
  // when a temperature exists, but has no influence, and the lateness check below is not reached.
  if (flags & kTltAbort) {
    r.status = AbortedStatus(flags);
    r.leakRate = kNoValue;
    if (!noTemperature) JudgeLoss(tank, r, waterVolume);
    return 1;
  }
  if (noTemperature) {
    r.leakRate = kNoValue;
    r.status = kTestNoEndTemperature;
  } else {
    JudgeLoss(tank, r, waterVolume);
    const double p = PlanOf(m, tank, static_cast<std::int32_t>(c.TimedLeakTestType())).verdictPercent * 0.01;
    // A missing P fails the volume test; a missing rate is never below the threshold.
    if (!(CapacityFraction(tank, r.startVolume) >= p) || !(CapacityFraction(tank, r.endVolume) >= p))
      r.status = kTestInvalidVolume;
    else if (std::fabs(r.leakRate) < std::fabs(r.threshold))
      r.status = kTestPassed;
    else
      r.status = DisturbedStatus(flags);
  }
  // Replaces whatever was decided above, a leak included. A test judged 180 seconds after its
  // planned end keeps its verdict; at 181 seconds, or before the end, it becomes interrupted.
  if (c.TestEndTime().Value() != 0) {
    const std::int32_t late = DurationSec(GetClassContinueTime(), c.TestEndTime());
    if (late < 0 || late > kTestLateEndSeconds) r.status = kTestInterrupted;
  }
  return 1;
}

// Only places the request; the start follows from StepTimedLeakTest. Support, type and duration
// are checked first, so a refused request leaves a running test alone.
HRESULT RunTimedLeakTest(CTankManager& m, CTank& tank, std::int32_t type) {
  if (!CanRunLeakTest(tank)) {
    logMessage(LOG_PRI_WARNING, "Tank %ld TLT is requested but tank doesn't support this test",
               static_cast<long>(tank.Id()));
    return E_FAIL;
  }
  if (type != kTestTimed && type != kTestVolumetric) return E_INVALIDARG;
  const std::int16_t duration = PlanOf(m, tank, type).duration;
  if (duration <= 0) {
    logMessage(LOG_PRI_WARNING, "Tank %ld TLT type %d is requested but leak test duration is 0",
               static_cast<long>(tank.Id()), type);
    return E_UNEXPECTED;
  }
  // A failing event call of the end abandons the request with its result.
  return RunAbandonable([&] {
    TankCalculatedState& c = tank.Calculated();
    if (tank.DataStatus() & kStatusTestRunning) {
      // The old test must be finished before the new type is set below, because its end row and
      // verdict are built from the type still stored. When the row cannot be written, at least its
      // event is closed.
      if (EndRunningTest(m, tank) == 0) EndUnstoredTestEvent(m, tank, GetClassZEMTime());
      ChangeTestStatusBits(tank, 0, kStatusTestRunning);
      SetTestFlags(tank, 0);
      m.FireNewTankTLTRequest(tank.Id(), kTestNone);
    }
    c.SetTimedLeakTestRequested(1);
    c.SetTimedLeakTestType(static_cast<std::uint32_t>(type));
    m.FireNewTankTLTRequest(tank.Id(), type);
    return S_OK;
  });
}

HRESULT StopTimedLeakTest(CTankManager& m, CTank& tank) {
  return RunAbandonable([&]() -> HRESULT {
    TankCalculatedState& c = tank.Calculated();
    // With no test running, a waiting request is withdrawn, so a later minute step will not start
    // it.
    if (!(tank.DataStatus() & kStatusTestRunning)) {
      c.SetTimedLeakTestRequested(0);
      c.SetTimedLeakTestType(kTestNone);
      m.FireNewTankTLTRequest(tank.Id(), kTestNone);
      return S_OK;
    }
    if (EndRunningTest(m, tank) == 0) return 2;  // aborted, it ends at the next minute step
    ChangeTestStatusBits(tank, 0, kStatusTestRunning);
    SetTestFlags(tank, 0);
    c.SetTimedLeakTestType(kTestNone);
    m.FireNewTankTLTRequest(tank.Id(), kTestNone);
    return S_OK;
  });
}

void ForceEndTimedLeakTest(CTankManager& m, CTank& tank) {
  // Completed path: the timing check voids it while its end is still ahead.
  AddTestFlags(tank, kTltPowerFailure);
  RunAbandonable([&] {
    const ZEMTIME_CZEMTIME now = GetClassZEMTime();
    if (StoreTimedLeakTestEnd(m, tank, now) == 0) EndUnstoredTestEvent(m, tank, now);
  });
  // These lines stand outside the abandonable part, so the test stops running here even when an
  // event call fails on the way.
  ChangeTestStatusBits(tank, 0, kStatusTestRunning);
  SetTestFlags(tank, 0);
  tank.Calculated().SetTimedLeakTestType(kTestNone);
}

}  // namespace zem::tanks
