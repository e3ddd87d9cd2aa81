/*
 * Runs one line's leak test as a state machine that Step advances. Between steps the inputs store
 * readings and device states, and some move the state themselves: a nozzle going on restarts a
 * running measurement, and a fault ends it in the error state. Readings collect in samples_, which
 * is emptied before a window that is to be averaged begins. The pump is not switched here; wishes
 * gather in requests_ until the caller clears them. Start must come first, because Step begins
 * nothing from the idle state.
 */
#include "lld/LldAlgorithm.h"

#include <cmath>
#include <limits>

#include "common/NaN.h"
#include "lld/LldSettings.h"
#include "platform/log/Log.h"

namespace zem::lld {
namespace {

// Readings kept while dispensing are also bounded in number, whatever their times say.
constexpr std::size_t kMaxDispensingSamples = 8192;

// The cast comes before the multiplication, so the product is unsigned: 120 s gives 120000 ms.
std::uint32_t Ms(int seconds) { return static_cast<std::uint32_t>(seconds) * 1000u; }

}  // namespace

CLldAlgorithm::CLldAlgorithm()
    : dispenseSpanS_(DispenseSampleSpanSeconds()),
      current_(kNaN),
      pauseValue_(kNaN),
      mean300_(kNaN),
      mean_(kNaN),
      deviation_(kNaN),
      slope_(kNaN) {}

void CLldAlgorithm::SetLineId(int lineId) {
  lineId_ = lineId;
  thermal_.SetLineId(lineId);
}

void CLldAlgorithm::Configure(const LldTiming& timing) { timing_ = timing; }

void CLldAlgorithm::Configure(const LldTiming& timing, double margin, double stabilizedFlow) {
  timing_ = timing;
  margin_ = margin;
  stabilizedFlow_ = stabilizedFlow;
}

bool CLldAlgorithm::ReadingArrived() const { return !std::isnan(current_); }

// Going back to Ready rather than Idle lets StepReady begin the procedure again once the nozzles
// are off.
void CLldAlgorithm::Abort() {
  state_ = kAlgReady;
  samples_.clear();
}

// ---- inputs ----

void CLldAlgorithm::AddReading(double level, CZemTime time) {
  // A reading without value would spoil every mean of its window.
  if (std::isnan(level)) {
    if (!nanReadingLogged_) logMessage(LOG_PRI_WARNING, "LLD %d flow reading is not a number, dropped", lineId_);
    nanReadingLogged_ = true;
    return;
  }
  nanReadingLogged_ = false;
  // A good reading ends a lost or failed meter state, but the algorithm's error state stays until
  // Start or Reset.
  meterState_ = kMeterReading;
  meterStatus_ = 0;
  // The product factor goes into current_ alone; samples_ and the thermal detector take the raw
  // level.
  current_ = level * productFactor_;
  currentTime_ = time;
  const LldSample sample{time, level};
  if (state_ == kAlgSampling || state_ == kAlgFinalWindow || state_ == kAlgSettle || state_ == kAlgShortWindow) {
    samples_.push_back(sample);
  } else if (state_ == kAlgIdle && nozzleState_ != kNozzlesOff && atMaster_) {
    KeepDispensingSample(sample);
  }
  if (stpState_ == kStpIdle && atMaster_) thermal_.Add(level);
}

// Readings while dispensing serve the static test of the next start; only the last
// dispenseSpanS_ seconds of them are kept.
void CLldAlgorithm::KeepDispensingSample(const LldSample& sample) {
  samples_.push_back(sample);
  const CZemTime newest = sample.time;
  const std::int64_t span = static_cast<std::int64_t>(dispenseSpanS_) * kZemTimeUnitsPerSecond;
  // Counts the oldest readings to drop so that they are erased together. With a span of 60 s and
  // the newest at 100 s, a reading at 39 s goes and one at 40 s stays. A reading dated after the
  // newest gives a negative age and is kept, within the count limit.
  std::size_t drop = 0;
  while (drop < samples_.size() &&
         (static_cast<std::int64_t>(newest.Value() - samples_[drop].time.Value()) > span ||
          samples_.size() - drop > kMaxDispensingSamples))
    ++drop;
  if (drop == 0) return;
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(drop));
  if (!samplesTrimmed_)
    logMessage(LOG_PRI_INFO, "LLD %d keeps the last %d s of readings taken while dispensing", lineId_,
               dispenseSpanS_);
  samplesTrimmed_ = true;
}

void CLldAlgorithm::SensorLost() {
  current_ = kNaN;
  meterState_ = kMeterLost;
  if (Measuring()) {
    state_ = kAlgError;
    error_ = kAlgErrSensorLost;
  }
}

void CLldAlgorithm::SensorError(int status, int errCounter) {
  // With the default limit of 5, counts 1 to 4 are just logged and 5 fails the meter, whatever
  // state the algorithm is in.
  if (errCounter < errCounterLimit_) {
    logMessage(LOG_PRI_INFO, "Line %d. Flowmeter reading error ErrCounter = %d", lineId_, errCounter);
    return;
  }
  if (meterState_ != kMeterFailed)
    logMessage(LOG_PRI_ERR, "Line %d. Flowmeter is failed. Error status %d", lineId_, status);
  meterStatus_ = status;
  current_ = kNaN;
  meterState_ = kMeterFailed;
  error_ = kAlgErrMeterFailed;
  state_ = kAlgError;
}

void CLldAlgorithm::QuietCheck(const char* text) {
  if (nozzleState_ != kNozzlesOff) return;
  const CZemTime now = GetClassContinueTime();
  if (DurationSec(now, idleSince_) <= kQuietAfterS) return;
  if (!quiet_) logMessage(LOG_PRI_INFO, "%s", text);
  quiet_ = true;
  quietSince_ = now;
}

void CLldAlgorithm::SetNozzle(bool on, CZemTime time) {
  if (on) {
    // This has to run before nozzleState_ changes, because the check looks at the old state and
    // returns unless it is off.
    QuietCheck("LLD Quiet Period detected (1)");
    nozzleState_ = kNozzleOn;
  } else {
    // Repeated off reports keep the first idle time; otherwise the quiet period would start over
    // with each report.
    if (nozzleState_ != kNozzlesOff) idleSince_ = GetClassContinueTime();
    nozzleState_ = kNozzlesOff;
  }
  nozzleTime_ = time;
  if (nozzleState_ == kNozzleOn && Measuring()) Start(false);
}

void CLldAlgorithm::CommunicationDown() {
  QuietCheck("LLD Quiet Period detected (2)");
  nozzleState_ = kNozzleCommLost;
  stpState_ = kStpCommLost;
  logMessage(LOG_PRI_INFO, "LLD algorithm Line %d STP communication down", lineId_);
  if (Measuring()) {
    state_ = kAlgError;
    error_ = kAlgErrPumpLine;
  }
}

void CLldAlgorithm::SetEnergize(bool on) {
  if (stpState_ == kStpMalfunction || on) thermal_.Restart();
  // A malfunction outlasts energize reports; SetMalfunction(0) or a communication loss replaces
  // it.
  if (stpState_ == kStpMalfunction) return;
  if (stpState_ == kStpCommLost)
    logMessage(LOG_PRI_INFO, "LLD algorithm Line %d STP communication resumed, state %d", lineId_, on ? 1 : 0);
  stpState_ = on ? kStpEnergized : kStpIdle;
}

void CLldAlgorithm::SetAtMaster(bool atMaster) {
  atMaster_ = atMaster;
  thermal_.Restart();
}

void CLldAlgorithm::SetMalfunction(int kind) {
  malfunctionType_ = kind;
  if (kind == 1 || kind == 2) {
    stpState_ = kStpMalfunction;
    state_ = kAlgError;
    error_ = kind == 1 ? kAlgErrPumpOn : kAlgErrPumpOff;
  } else if (kind != 0) {
    stpState_ = kStpMalfunction;
  } else if (stpState_ == kStpMalfunction) {
    // The pump state becomes unknown, so IsTestReady stays false until the next SetEnergize.
    stpState_ = 0;
  }
}

// ---- control ----

void CLldAlgorithm::Reset() {
  mean_ = deviation_ = current_ = pauseValue_ = mean300_ = slope_ = kNaN;
  state_ = kAlgIdle;
  window_.Clear();
  samples_.clear();
  samplesTrimmed_ = false;
  if (atMaster_) requests_ |= kRequestPumpOff;
}

void CLldAlgorithm::Start(bool keepSamples) {
  current_ = mean_ = deviation_ = slope_ = mean300_ = kNaN;
  state_ = kAlgReady;
  window_.Clear();
  // Kept samples are the dispensing readings that StepReady puts through the static meter test.
  if (!keepSamples) samples_.clear();
  samplesTrimmed_ = false;
  if (meterState_ == kMeterLost) {
    state_ = kAlgError;
    error_ = kAlgErrSensorLost;
  } else if ((nozzleState_ == kNozzleCommLost && stpState_ == kStpCommLost) || stpState_ == kStpMalfunction) {
    state_ = kAlgError;
    // Codes 3 and 4 name the kind of malfunction and are not overwritten by the general 12.
    if (error_ != kAlgErrPumpOn && error_ != kAlgErrPumpOff) error_ = kAlgErrPumpLine;
  } else if ((stpState_ == kStpEnergized || stpState_ == kStpIdle) && atMaster_) {
    requests_ |= kRequestPumpOn;
  }
}

bool CLldAlgorithm::CheckError() {
  if (meterState_ == kMeterFailed) return true;
  if (meterState_ != kMeterLost && stpState_ != kStpMalfunction) return false;
  state_ = kAlgError;
  if (stpState_ == kStpMalfunction) {
    if (error_ != kAlgErrPumpOn && error_ != kAlgErrPumpOff) error_ = kAlgErrPumpLine;
  } else {
    error_ = kAlgErrSensorLost;
  }
  if (atMaster_) requests_ |= kRequestPumpOff;
  return true;
}

bool CLldAlgorithm::IsTestReady() const {
  return nozzleState_ == kNozzlesOff && (stpState_ == kStpEnergized || stpState_ == kStpIdle) &&
         meterState_ == kMeterReading;
}

bool CLldAlgorithm::IsFaulted() const {
  return meterState_ == kMeterLost || (nozzleState_ == kNozzleCommLost && stpState_ == kStpCommLost) ||
         stpState_ == kStpMalfunction;
}

// A state of 0 means that the device has not reported yet or that a pump malfunction was just
// cleared.
bool CLldAlgorithm::DevicesMissing() const { return nozzleState_ == 0 || stpState_ == 0 || meterState_ == 0; }

bool CLldAlgorithm::QuietPeriodOk() {
  if (!thermal_.IsStable()) return false;
  const CZemTime now = GetClassContinueTime();
  if (quiet_) {
    // A period once found stays valid for 2419201 s, 28 days and 1 s, even if nozzles were used
    // since. After that the flag is dropped and the current idle time is checked afresh.
    if (DurationSec(now, quietSince_) < kQuietKeptS) return true;
    logMessage(LOG_PRI_INFO, "LLD Quiet Period cleared");
    quiet_ = false;
  }
  if (nozzleState_ == kNozzlesOff && DurationSec(now, idleSince_) > kQuietAfterS) {
    if (!quiet_) logMessage(LOG_PRI_INFO, "LLD Quiet Period detected (3)");
    quiet_ = true;
    quietSince_ = now;
    return true;
  }
  return false;
}

double CLldAlgorithm::Deviation(const LldSamples& samples) const {
  if (samples.size() < 3)
    logMessage(LOG_PRI_WARNING, "LLD algorithm Line %d hasn't data (%d samples)", lineId_,
               static_cast<int>(samples.size()));
  return SampleDeviation(samples);
}

void CLldAlgorithm::WriteRecord() {
  dataFile_.WriteStep(current_, currentTime_, nozzleState_, nozzleTime_, stpState_, state_, slope_, mean300_, mean_,
                      stable_);
}

// ---- the step ----

int CLldAlgorithm::Step() {
  // Inputs may have changed state_ since the last step. Taking that over first means that the
  // state comparison below sees just the transitions made by this step.
  if (previousState_ != state_) previousState_ = state_;
  switch (state_) {
    case kAlgError:
      if (stpState_ == kStpEnergized) {
        logMessage(LOG_PRI_ERR, "LLD algorithm Line %d ALG_ERROR STP OFF", lineId_);
        requests_ |= kRequestPumpOff;
        WriteRecord();
      }
      break;
    case kAlgReady: StepReady(); break;
    case kAlgSettle: StepSettle(); break;
    case kAlgShortWindow: StepShortWindow(); break;
    case kAlgSettleWait: StepSettleWait(); break;
    case kAlgPause: StepPause(); break;
    case kAlgSampling: StepSampling(); break;
    case kAlgFinalWindow: StepFinalWindow(); break;
    default: break;  // Idle, Done, Failed
  }
  if (state_ != previousState_ || ReadingArrived()) WriteRecord();
  // Clearing current_ lets a reading count as new for one step; left set, it would be recorded
  // again at the next one.
  current_ = mean300_ = slope_ = kNaN;
  previousState_ = state_;
  return state_;
}

void CLldAlgorithm::StepReady() {
  if (nozzleState_ != kNozzlesOff || !atMaster_) return;
  logMessage(LOG_PRI_WARNING, "LLD is running for line %d ", lineId_);
  if ((timing_.pauseTime != 0 && timing_.settleTime == 0) || shortSettle_ == 0) {
    logMessage(LOG_PRI_ERR, "LLD algorithm Line %d both settle times are 0", lineId_);
    state_ = kAlgIdle;
    requests_ |= kRequestPumpOff;
    return;
  }
  // The test uses the readings kept while dispensing, so it must come before samples_ is cleared
  // below. NaN means no verdict and lets the procedure go on.
  const double plateau = StaticFlowMeterTest(samples_, fm_);
  if (!std::isnan(plateau) && plateau < fm_.threshold) {
    logMessage(LOG_PRI_ERR, "LLD %d flowmeter damaged result = %lf, threshold = %lf ", lineId_, plateau,
               fm_.threshold);
    for (std::size_t i = 1; i < samples_.size(); ++i) logMessage(LOG_PRI_INFO, "  flow = %.1lf", samples_[i].value);
    error_ = kAlgErrMeterDamaged;
    state_ = kAlgError;
    return;
  }
  phaseTimer_.Start(Ms(shortSettle_));
  // The overall limit starts here, so waiting in Ready is not counted, and a restart after an
  // abort gets the full time again.
  limitTimer_.Start(Ms(timing_.maxDuration));
  state_ = kAlgSettle;
  samples_.clear();
  requests_ |= kRequestPumpOn;
}

void CLldAlgorithm::StepSettle() {
  if (nozzleState_ == kNozzleOn) return Abort();
  if (!phaseTimer_.Expired()) return;
  phaseTimer_.Start(kShortWindowMs);
  state_ = kAlgShortWindow;
  samples_.clear();
}

void CLldAlgorithm::StepShortWindow() {
  if (nozzleState_ == kNozzleOn) return Abort();
  if (!phaseTimer_.Expired()) {
    if (ReadingArrived()) {
      mean_ = SamplesMean(samples_);
      WriteRecord();
    }
    return;
  }
  deviation_ = Deviation(samples_);
  if (timing_.pauseTime != 0) {
    state_ = kAlgSettleWait;
    // A settle time of 600 s leaves 600 - 120 - 70 = 410 s to wait; 180 s would give -10, so a 6 s
    // wait is used instead.
    const int rest = timing_.settleTime - kShortSettle - kShortWindowMs / 1000;
    if (rest > 0) {
      phaseTimer_.Start(Ms(rest));
    } else {
      phaseTimer_.Start(6000);
      logMessage(LOG_PRI_WARNING, "LLD algorithm Line %d settle time (%d) is too short.", lineId_,
                 timing_.settleTime);
    }
    return;
  }
  requests_ |= kRequestPumpOff;
  // The short procedure ends here with mean_ already computed by the earlier steps; fewer than 3
  // samples count as a failure.
  state_ = samples_.size() >= 3 ? kAlgDone : kAlgFailed;
}

void CLldAlgorithm::StepSettleWait() {
  if (nozzleState_ == kNozzleOn || !atMaster_) return Abort();
  if (!phaseTimer_.Expired()) return;
  state_ = kAlgPause;
  phaseTimer_.Start(Ms(timing_.pauseTime));
  requests_ |= kRequestPumpOff;
  pauseValue_ = kNaN;
  // The window is cleared here and not in the later pauses, so that the means of successive
  // sampling phases can be compared.
  window_.Clear();
  samples_.clear();
}

void CLldAlgorithm::StepPause() {
  slope_ = kNaN;
  if (nozzleState_ == kNozzleOn || !atMaster_) return Abort();
  // This is the one place where the overall limit is tested, so a sampling phase or final window
  // already begun is not cut short by it.
  if (limitTimer_.Expired()) {
    state_ = kAlgFailed;
    requests_ |= kRequestPumpOff;
  } else if (phaseTimer_.Expired()) {
    phaseTimer_.Start(Ms(timing_.sampleTime));
    stable_ = false;
    pauseValue_ = kNaN;
    state_ = kAlgSampling;
    samples_.clear();
    requests_ |= kRequestPumpOn;
  } else {
    pauseValue_ = current_;
    pauseValueTime_ = currentTime_;
  }
}

void CLldAlgorithm::StepSampling() {
  if (nozzleState_ == kNozzleOn || !atMaster_) return Abort();
  if (phaseTimer_.Expired()) {
    if (stable_) {
      phaseTimer_.Start(kFinalWindowMs);
      state_ = kAlgFinalWindow;
      mean_ = kNaN;  // the result is the final window's mean, or none
      samples_.clear();
      return;
    }
    // The first expiry of a phase judges stability. A phase without a mean pushes nothing and,
    // like an unstable one, leads to another pause with the earlier means kept.
    mean300_ = TrimmedMean(samples_, 300);
    if (!std::isnan(mean300_)) {
      window_.Push(mean300_);
      if (window_.Stable(margin_)) {
        stable_ = true;
        // The extension is what the budget leaves before the final window: a total of 1800 s and a
        // phase of 600 s give 1800 - 600 - 250 = 950 s. With a total of 800 s, 550 is not above
        // 600 and 250 s are used. The test also keeps the unsigned subtraction from wrapping.
        if (timing_.totalTime - 250 > timing_.sampleTime)
          phaseTimer_.Start(Ms(timing_.totalTime - timing_.sampleTime) - kFinalWindowMs);
        else
          phaseTimer_.Start(kFinalWindowMs);
        return;
      }
    }
    state_ = kAlgPause;
    phaseTimer_.Start(Ms(timing_.pauseTime));
    requests_ |= kRequestPumpOff;
    samples_.clear();
    return;
  }
  if (stable_ && samples_.size() >= 16) {
    slope_ = RegressionSlope(samples_);
    // A slope flat enough in either direction ends the extended sampling early. A NaN slope fails
    // the comparison, so sampling goes on.
    if (std::fabs(slope_) < std::fabs(stabilizedFlow_)) {
      phaseTimer_.Start(kFinalWindowMs);
      state_ = kAlgFinalWindow;
      mean_ = kNaN;
      samples_.clear();
    }
  }
}

void CLldAlgorithm::StepFinalWindow() {
  if (nozzleState_ == kNozzleOn || !atMaster_) return Abort();
  // Without a reading in the window mean_ stays NaN, so a reader of the Done state must check it.
  if (phaseTimer_.Expired()) {
    deviation_ = Deviation(samples_);
    state_ = kAlgDone;
    requests_ |= kRequestPumpOff;
    return;
  }
  if (ReadingArrived()) {
    mean_ = SamplesMean(samples_);
    WriteRecord();
  }
}

}  // namespace zem::lld
