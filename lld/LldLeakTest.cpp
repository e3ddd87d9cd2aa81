/*
 * Runs the bookkeeping of one leak test and the arithmetic that turns a measured flow into a
 * verdict. Init sets the defaults of the kind and ApplyConfig and ApplyLimits lay the table rows
 * over them, so Init has to come first. Start marks a run; Evaluate with store sets result and
 * rate, and a pass also feeds the success time and the pass list, which IsDue, IsOverdue and the
 * counters read. Helpers such as LineIdLocked take no lock and rely on their caller's.
 */
#include "lld/LldLeakTest.h"

#include <cmath>
#include <limits>

#include "common/ConvertUnit.h"
#include "common/NaN.h"
#include "platform/log/Log.h"

namespace zem::lld {
namespace {

struct KindDefaults {
  double threshold;
  int noTestPeriod;
  int duration;
  int seriesBudget;
  int retest;
};

// noTestPeriod is in seconds: 15552001 is 180 days and one second, 1209601 is 14 days and one
// second. The default branch has 0 there, which IsOverdue reads as no such alarm.
KindDefaults DefaultsOf(int kind) {
  switch (kind) {
    case kTest01: return {ConvertUnit(0.05, kUnitUsGallon, kUnitLitre), 15552001, 82800, 3300, 100000};
    case kTest02: return {ConvertUnit(0.1, kUnitUsGallon, kUnitLitre), 1209601, 82800, 3300, 100000};
    default: return {32000.0, 0, 180, 0, 5};
  }
}

// Anything but kTest01 comes out as 0.2GPH, so this suits just the two GPH kinds; Evaluate calls
// it only for those.
const char* GphName(int kind) { return kind == kTest01 ? "0.1GPH" : "0.2GPH"; }

}  // namespace

CLldLeakTest::CLldLeakTest() : lock_(std::make_shared<LldLock>()) {}

// ---- ILldLeakTest ----

HRESULT CLldLeakTest::Execute() {
  // The line's own ExecuteTest members take the same shared lock again, so LldLock has to allow
  // re-entry by the thread that holds it.
  Guard g(*lock_);
  if (!line_) return S_FALSE;
  switch (kind_) {
    case kTest01: return line_->ExecuteTest01();
    case kTest02: return line_->ExecuteTest02();
    case kTestCatastrophic: return line_->ExecuteTestCatastrophic();
    default: return S_FALSE;
  }
}

HRESULT CLldLeakTest::Break() {
  Guard g(*lock_);
  if (!line_) return S_FALSE;
  return line_->BreakTest();
}

HRESULT CLldLeakTest::get_LastResult(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  Guard g(*lock_);
  *pVal = result_;
  return S_OK;
}

HRESULT CLldLeakTest::get_LastRate(double* pVal) {
  if (!pVal) return E_POINTER;
  Guard g(*lock_);
  *pVal = rate_;
  return S_OK;
}

HRESULT CLldLeakTest::get_LastStartTime(com::Variant* pVal) {
  if (!pVal) return E_POINTER;
  Guard g(*lock_);
  *pVal = com::Variant::Date(startTime_.date);
  return S_OK;
}

HRESULT CLldLeakTest::get_LastEndTime(com::Variant* pVal) {
  if (!pVal) return E_POINTER;
  Guard g(*lock_);
  *pVal = com::Variant::Date(endTime_.date);
  return S_OK;
}

HRESULT CLldLeakTest::get_Last24hTestCounter(std::int16_t* pVal) {
  // No guard here, since Last24hCount takes the lock itself.
  if (!pVal) return E_POINTER;
  *pVal = static_cast<std::int16_t>(Last24hCount());
  return S_OK;
}

HRESULT CLldLeakTest::get_TodayTestCounter(std::int16_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = static_cast<std::int16_t>(TodayCount());
  return S_OK;
}

// ---- the line's side ----

void CLldLeakTest::SetOwner(CLldTestOwner* line, std::shared_ptr<LldLock> lock) {
  // The copy keeps the old lock alive until g has released it; without it, replacing lock_ below
  // could destroy a lock that is still held.
  std::shared_ptr<LldLock> old = lock_;
  Guard g(*old);
  line_ = line;
  // A null lock, as passed on detaching, leaves the current one in place, so later calls still
  // have something to lock.
  if (lock) lock_ = std::move(lock);
}

std::shared_ptr<LldLock> CLldLeakTest::Lock() {
  // The pointer itself only changes in SetOwner, which the line calls before sharing us.
  return lock_;
}

// Resets the configuration only: results, times and passes stay. With repeatPeriod_ 0 the test is
// not repeated automatically until ApplyConfig brings a period.
void CLldLeakTest::Init(int kind) {
  Guard g(*lock_);
  const KindDefaults d = DefaultsOf(kind);
  kind_ = kind;
  threshold_ = d.threshold;
  repeatPeriod_ = 0;
  noTestPeriod_ = d.noTestPeriod;
  duration_ = d.duration;
  seriesBudget_ = d.seriesBudget;
  activityDelay_ = 120;
  retest_ = d.retest;
  flags_ = 0;
  leakBlocks_ = false;
  alarmBlocks_ = false;
}

void CLldLeakTest::ApplyConfig(const LldTestConfig& row) {
  Guard g(*lock_);
  // A negative period in the row would make the test due or overdue at once, forever.
  auto period = [&](int value, int& field, const char* name) {
    if (value < 0) {
      logMessage(LOG_PRI_WARNING, "LLD %d test %d: %s %d of tb_leakdetect is negative, default %d kept", row.lineId,
                 row.kind, name, value, field);
      return;
    }
    // Zero is accepted and has a meaning: IsDue and IsOverdue both read it as switched off.
    field = value;
  };
  period(row.howOften, repeatPeriod_, "ldp_howoften");
  period(row.noSeldom, noTestPeriod_, "ldp_noseldom");
  // Zero keeps the default without a log; a negative value keeps it too, but is logged.
  if (row.duration > 0) duration_ = row.duration;
  else if (row.duration < 0)
    logMessage(LOG_PRI_WARNING, "LLD %d test %d: ldp_duration %d of tb_leakdetect is negative, default %d kept",
               row.lineId, row.kind, row.duration, duration_);
  retest_ = row.retest;
  flags_ = row.flags;
  // A leak blocks unless bit 0x1 or 0x2 is set, the no-test alarm only with bit 0x1. So flags 0
  // block on a leak only, 1 and 3 on the alarm only, and 2 on neither.
  leakBlocks_ = (flags_ & 3) == 0;
  alarmBlocks_ = (flags_ & 1) != 0;
}

void CLldLeakTest::ApplyLimits(const LldTestLimit& row) {
  Guard g(*lock_);
  // Without a number every rate would pass against it.
  if (std::isnan(row.threshold))
    logMessage(LOG_PRI_WARNING, "LLD test %d: ldp_threshold of tb_leakdetectex has no value, default %lf kept",
               row.kind, threshold_);
  else
    threshold_ = row.threshold;
  // Zero or less keeps the 120 set by Init.
  if (row.delayOnActivity > 0) activityDelay_ = row.delayOnActivity;
}

bool CLldLeakTest::IsDue() {
  Guard g(*lock_);
  return repeatPeriod_ != 0 && DurationSec(GetClassContinueTime(), lastSuccessTime_.ct) > repeatPeriod_;
}

bool CLldLeakTest::IsOverdue() {
  Guard g(*lock_);
  if (noTestPeriod_ == 0) return false;
  // With a period set, a test that has no recorded pass is overdue at once.
  return !lastSuccessTime_.IsSet() || DurationSec(GetClassContinueTime(), lastSuccessTime_.ct) > noTestPeriod_;
}

bool CLldLeakTest::Blocks() {
  Guard g(*lock_);
  return leakBlocks_ || alarmBlocks_;
}

// Running state and result code are separate: Evaluate and SetResult change only the code, and
// running_ stays true until SetRunning clears it.
void CLldLeakTest::Start(bool onDemand) {
  Guard g(*lock_);
  running_ = true;
  automatic_ = !onDemand;
  startTime_ = NowStamp();
  rate_ = 0.0;
  result_ = kResultRunning;
}

// Sets a code without a verdict: times and passes stay, and the rate is cleared so that an old one
// does not go with the new code.
void CLldLeakTest::SetResult(int code) {
  Guard g(*lock_);
  result_ = code;
  rate_ = 0.0;
}

int CLldLeakTest::LineIdLocked() { return line_ ? line_->LineId() : 0; }

void CLldLeakTest::EndAsMalfunction() {
  if (line_) line_->ReportMalfunction(*this);
}

// For the two GPH kinds the measured flow is scaled between the zero offset and a calibration
// point. With zeroOffset 10, b02 30 and measured 20, kTest02 gets (20 - 10) * 0.2 / (30 - 10) =
// 0.1 gallons, then converted to litres. Other kinds take the measured value as the rate.
// Calibration faults are reported even when store is false.
double CLldLeakTest::Evaluate(double measured, double deviation, bool store) {
  Guard g(*lock_);
  const int id = LineIdLocked();
  double rate = measured;
  if (kind_ == kTest01 || kind_ == kTest02) {
    // Without a line all values are NaN, so the first check below ends the call.
    const LldCalibration c = line_ ? line_->Calibration() : LldCalibration{kNaN, kNaN, kNaN};
    const bool have01 = !std::isnan(c.b01);
    const bool have02 = !std::isnan(c.b02);
    if (std::isnan(c.zeroOffset) || (!have01 && !have02)) {
      logMessage(LOG_PRI_ERR, "LLD %d malfunction. Algorithm hasn't Flow Meter static data (1).", id);
      EndAsMalfunction();
      return 0.0;
    }
    // Equal values would make the divisor of the rate formula zero. Both points are checked
    // although one is used, so a degenerate spare point ends the test too.
    if (have01 && c.b01 - c.zeroOffset == 0) {
      logMessage(LOG_PRI_ERR, "LLD %d malfunction. Algorithm has wrong Flow Meter static data (2).", id);
      EndAsMalfunction();
      return 0.0;
    }
    if (have02 && c.b02 - c.zeroOffset == 0) {
      logMessage(LOG_PRI_ERR, "LLD %d malfunction. Algorithm has wrong Flow Meter static data (3).", id);
      EndAsMalfunction();
      return 0.0;
    }
    // Each kind prefers its own calibration point and falls back on the other. f is the flow that
    // belongs to the chosen b, so the two must change together.
    double b = 0.0;
    double f = 0.0;
    if (kind_ == kTest01) {
      if (have01) {
        b = c.b01;
        f = 0.1;
      } else {
        logMessage(LOG_PRI_DEBUG, "LLD %d 0.1GPH. Uses B02", id);
        b = c.b02;
        f = 0.2;
      }
    } else {
      if (have02) {
        b = c.b02;
        f = 0.2;
      } else {
        logMessage(LOG_PRI_DEBUG, "LLD %d 0.2GPH. Uses B01", id);
        b = c.b01;
        f = 0.1;
      }
    }
    const double gph = (measured - c.zeroOffset) * f / (b - c.zeroOffset);
    logMessage(LOG_PRI_DEBUG, "LLD %d %s. Temporary Rate %.6lf", id, GphName(kind_), gph);
    rate = ConvertUnit(gph, kUnitUsGallon, kUnitLitre);
  }
  // A provisional rate leaves result, times and passes untouched.
  if (!store) return rate;

  // A measurement without a mean gives no rate; it must not count as a pass.
  if (std::isnan(rate)) {
    logMessage(LOG_PRI_WARNING, "LLD %d test %d aborted: the measurement gave no rate", id, kind_);
    result_ = kResultAborted;
    rate_ = 0.0;
    return 0.0;
  }
  rate_ = rate;
  const LldStamp now = NowStamp();
  // Reaching the threshold exactly is already a leak.
  if (rate >= threshold_) {
    result_ = kResultLeak;
    logMessage(LOG_PRI_INFO, "LLD test finished. Leak detected for line %d. Rate=%lf Threshold=%lf", id, rate,
               threshold_);
  } else if (kind_ == kTestCatastrophic && deviation > 2500 && rate > 16000) {
    // Catches an unsteady flow below the threshold: with threshold 32000 and deviation 3000, a
    // rate of 17000 is a leak and one of 15000 passes.
    result_ = kResultLeak;
    logMessage(LOG_PRI_INFO, "LLD Catastrophic leak detected for line %d  SD=%lf Rate=%lf", id, deviation, rate);
  } else {
    result_ = kResultPassed;
    logMessage(LOG_PRI_WARNING, "LLD test finished. Result=PASSED for line %d", id);
  }
  if (result_ == kResultPassed) {
    lastSuccessTime_ = now;
    // Pruning on each pass keeps the list short even when nobody asks for the counts.
    PrunePasses(now.ct);
    passTimes_.push_back(now.ct);
  }
  endTime_ = now;
  return rate;
}

// ---- pass counting ----

void CLldLeakTest::PrunePasses(CZemTime now) {
  // The list is oldest first, so the scan stops at the first pass young enough. The signed cast
  // gives a pass time later than now a negative age, which keeps it.
  std::size_t drop = 0;
  while (drop < passTimes_.size() &&
         static_cast<std::int64_t>(now.Value() - passTimes_[drop].Value()) > kDayUnits)
    ++drop;
  passTimes_.erase(passTimes_.begin(), passTimes_.begin() + static_cast<std::ptrdiff_t>(drop));
}

int CLldLeakTest::TodayCountLocked() {
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  // Local midnight on the continuous clock: as far back as the local time is into its day.
  const CZemTime midnight = now.system - static_cast<std::int64_t>(now.user.Value() % kDayUnits);
  // At 15:00 local time midnight lies 15 hours back: a pass 14 hours ago counts, one 16 hours ago
  // does not, though Last24hCount still has it.
  int n = 0;
  for (CZemTime t : passTimes_) n += t >= midnight;
  return n;
}

int CLldLeakTest::Last24hCount() {
  Guard g(*lock_);
  PrunePasses(GetClassContinueTime());
  return static_cast<int>(passTimes_.size());
}

int CLldLeakTest::TodayCount() {
  Guard g(*lock_);
  PrunePasses(GetClassContinueTime());
  return TodayCountLocked();
}

// ---- plain readers and setters ----

#define ZEM_LLD_READ(type, name, field) \
  type CLldLeakTest::name() {           \
    Guard g(*lock_);                    \
    return field;                       \
  }
// Each reader locks for its own call only; values that must belong together need the caller to
// hold Lock() across the calls.
ZEM_LLD_READ(int, Kind, kind_)
ZEM_LLD_READ(double, Threshold, threshold_)
ZEM_LLD_READ(int, RepeatPeriod, repeatPeriod_)
ZEM_LLD_READ(int, NoTestPeriod, noTestPeriod_)
ZEM_LLD_READ(int, Duration, duration_)
ZEM_LLD_READ(int, SeriesBudget, seriesBudget_)
ZEM_LLD_READ(int, ActivityDelay, activityDelay_)
ZEM_LLD_READ(int, Retest, retest_)
ZEM_LLD_READ(int, Flags, flags_)
ZEM_LLD_READ(bool, LeakBlocks, leakBlocks_)
ZEM_LLD_READ(bool, AlarmBlocks, alarmBlocks_)
ZEM_LLD_READ(int, Result, result_)
ZEM_LLD_READ(double, Rate, rate_)
ZEM_LLD_READ(LldStamp, StartTime, startTime_)
ZEM_LLD_READ(LldStamp, EndTime, endTime_)
ZEM_LLD_READ(LldStamp, LastSuccessTime, lastSuccessTime_)
ZEM_LLD_READ(bool, Running, running_)
ZEM_LLD_READ(bool, Automatic, automatic_)
ZEM_LLD_READ(bool, ReportOpen, reportOpen_)
#undef ZEM_LLD_READ

void CLldLeakTest::SetThreshold(double threshold) {
  Guard g(*lock_);
  threshold_ = threshold;
}

void CLldLeakTest::RestoreResult(int result, double rate) {
  Guard g(*lock_);
  result_ = result;
  rate_ = rate;
}

void CLldLeakTest::SetLastSuccessTime(const LldStamp& stamp) {
  Guard g(*lock_);
  lastSuccessTime_ = stamp;
}

void CLldLeakTest::SetRunning(bool running) {
  Guard g(*lock_);
  running_ = running;
}

void CLldLeakTest::SetReportOpen(bool open) {
  Guard g(*lock_);
  reportOpen_ = open;
}

}  // namespace zem::lld
