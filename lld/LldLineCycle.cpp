// CLldLine: the line cycle and its state loop, the start and evaluation of the tests.
#include <cmath>

#include "lld/LldLine.h"
#include "platform/log/Log.h"

namespace zem::lld {
namespace {

// Seconds between the last idle check and the first look for a due periodic test. Monitoring
// compares this with lastIdleCheck_, which StepIdleCheck stamps, so periodic tests hold off after
// each return to idle while requests on demand do not wait for it.
constexpr int kIdleCheckWaitS = 900;
// Age in seconds below which a passed catastrophic test still counts for the idle check. A pass 12
// s old lets the line go straight to monitoring; at 30 s or more the test is run again.
constexpr int kCatastrophicFreshS = 30;
// The loop repeats only on a state change; a bound keeps a faulty chain from spinning.
constexpr int kMaxLoopTurns = 16;

// The markers have the values of the request bits: 16 is kRequest01 (0x10), 32 is kRequest02
// (0x20) and 128 is kRequestCatastrophic (0x80). Any other kind falls through to 128.
int StartMarker(int kind) { return kind == kTest01 ? 16 : kind == kTest02 ? 32 : 128; }

}  // namespace

// One pass of the line, called with the manager's lock held. The order matters: the algorithm is
// stepped and its pump wishes are carried out before StateLoop, so the states decide on this
// cycle's measurement and not on the previous one.
void CLldLine::Cycle() {
  // Handled ahead of the visibility check below, so a leak can be cleared on a hidden line too.
  // The request is used up even when no leak alarm is active, and the pump is released only if the
  // line really stands in the leak state.
  if (clearLeakRequest_) {
    clearLeakRequest_ = false;
    if (leak_.Active()) {
      leak_.Process(0.0);
      if (state_ == kLineLeak) {
        state_ = kLineMonitoring;
        Unblock();
      }
    }
  }
  if (!config_.visible || state_ == kLineUnusable) return;
  // A break has meaning only while a test on demand waits or runs. In other states it is dropped
  // here, otherwise it would stay set and break the next test on demand.
  if ((requests_ & kRequestBreak) && state_ != kLineOnDemand && state_ != kLineOnDemandPending)
    requests_ &= ~kRequestBreak;
  if (requests_ & kRequestVornTest) {
    requests_ &= ~kRequestVornTest;
    SetVornTestRequest(1);
  }
  algorithm_.Step();
  // The algorithm does not switch the pump itself but leaves request bits. They are carried out
  // and then cleared, so each wish leads to one command; if both bits are set, the switch-off is
  // sent last.
  const std::uint32_t pump = algorithm_.Requests();
  if (pump & kRequestPumpOn) SetVornLineControl(kVornEnergize);
  if (pump & kRequestPumpOff) SetVornLineControl(kVornDeenergize);
  algorithm_.ClearRequests();
  if (config_.enabled) NoTestAlarms();
  const std::int64_t day = static_cast<std::int64_t>(GetClassZEMTime().user.Value() / kDayUnits);
  // dayNumber_ starts at -1, so the first cycle only stores the day. After that a change of the
  // whole day number, in either direction, writes the record of the day that ended and restarts
  // the count.
  if (dayNumber_ >= 0 && day != dayNumber_) CatRecord();
  dayNumber_ = day;
  // The fault wait belongs to one uninterrupted fault. Once the algorithm recovers the flag drops,
  // and a later fault gets the full kFaultWaitMs again from StepIdleCheck.
  if (!algorithm_.IsFaulted()) faultWait_ = false;
  StateLoop();
}

void CLldLine::CatRecord() {
  logMessage(LOG_PRI_NOTICE, "#{LLD;13;%d;%ld;%d}#", config_.id, static_cast<long>(Seconds()), catPassCount_);
  catPassCount_ = 0;
}

// The alarm is raised, and the pump blocked, only on the change to overdue; while the alarm stays
// active no further block command is sent. Clearing the alarm here does not release the pump: that
// is left to the state steps that call Unblock.
void CLldLine::NoTestAlarms() {
  for (int kind : {kTest01, kTest02}) {
    CLldLeakTest* test = Test(kind);
    CLldAlarm& alarm = kind == kTest01 ? noTest01_ : noTest02_;
    if (!test) continue;
    if (!test->IsOverdue()) {
      alarm.Process(0.0);
    } else if (!alarm.Active()) {
      alarm.Process(1.0);
      if (test->AlarmBlocks()) {
        SetVornLineControl(kVornBlock);
        if (kind == kTest01)
          logMessage(LOG_PRI_INFO, "LLD %d Pump is blocked by '0.1gph Test Period' algorithm.", config_.id);
        else
          logMessage(LOG_PRI_INFO, "LLD %d Pump is blocked by '0.2gph Test Period' algorithm.", config_.id);
      }
    }
  }
}

// Runs the step of the current state and repeats only if that step asks for it. An enabled line
// whose devices are ready can pass from created through disabled, idle check and catastrophic
// pending to a running catastrophic test in four turns of one cycle. Resume and OnDemand change
// state_ themselves, so after calling them a case must test state_ again before it goes on.
void CLldLine::StateLoop() {
  for (int turn = 0; turn < kMaxLoopTurns; ++turn) {
    bool again = false;
    switch (state_) {
      case kLineCreated:
        if (algorithm_.DevicesMissing()) return;
        logMessage(LOG_PRI_INFO, "LLD %d is working. Devices detected.", config_.id);
        state_ = kLineDisabled;
        Unblock();
        SetVornLineControl(kVornDeenergize);
        again = true;
        break;
      case kLineDisabled:
        if (config_.enabled) {
          state_ = kLineIdleCheck;
          nozzleSeen_ = false;
          again = true;
        }
        break;
      case kLineIdleCheck: again = StepIdleCheck(); break;
      case kLineCatastrophicPending: {
        if (MalfunctionCheck()) {
          FaultBlock();
          state_ = kLineMalfunction;
          break;
        }
        // With faultWait_ set the line arrives here because the fault outlasted its timer. Resume
        // would send a line that is not ready back to the idle check, so it is skipped and the
        // test is started regardless. That gives StepIdleCheck a running catastrophic test on
        // which it can report the malfunction.
        if (!faultWait_) {
          Resume();
          OnDemand();
        }
        if ((state_ == kLineCatastrophicPending && algorithm_.IsTestReady() && algorithm_.AtMaster()) || faultWait_) {
          CLldLeakTest* cat = Test(kTestCatastrophic);
          if (!faultWait_) SetVornTestRequest(1);
          ConfigureFor(kTestCatastrophic);
          algorithm_.Start(!faultWait_);
          algorithm_.DataFile().WriteMarker(StartMarker(kTestCatastrophic), kLineCatastrophic);
          state_ = kLineCatastrophic;
          if (cat) StartTest(*cat, false);
          testType_ = kTestCatastrophic;
        }
        if (state_ != kLineCatastrophicPending && state_ != kLineCatastrophic) testType_ = 0;
        break;
      }
      case kLineCatastrophic: {
        Resume();
        OnDemand();
        const int alg = algorithm_.State();
        // Resume or OnDemand may already have moved the line on, for example to a pending test on
        // demand. The measurement is then no longer judged here.
        if (state_ == kLineCatastrophic && (alg == kAlgDone || alg == kAlgFailed)) {
          CLldLeakTest* cat = Test(kTestCatastrophic);
          if (alg == kAlgFailed) {
            // A measurement that failed for want of readings is no pass: the sensor counts
            // as lost until it reads again, the test ends as a malfunction and the pump
            // stays as it is.
            algorithm_.SensorLost();
            if (cat) ReportMalfunctionWith(*cat, kAlgErrSensorLost);
            state_ = kLineMalfunction;
          } else if (algorithm_.Samples().empty()) {
            // Nothing was measured: the test is aborted, without a verdict.
            if (cat) {
              cat->SetResult(kResultAborted);
              cat->SetRunning(false);
              OnTestBroken(*cat);
            }
            state_ = kLineIdleCheck;
            algorithm_.Reset();
          } else if (cat) {
            cat->Evaluate(algorithm_.Mean(), algorithm_.Deviation(), true);
            cat->SetRunning(false);
            OnTestResult(*cat, false);
            if (cat->Result() != kResultPassed) {
              state_ = kLineLeak;
              LeakBlock();
            } else {
              state_ = kLineMonitoring;
              malfunction_.Process(0.0);
              Unblock();
              again = true;
            }
          }
        }
        if (state_ != kLineCatastrophic) {
          // If OnDemand has just taken over, its request bit is still set and the pump line
          // request must stay up for the coming test. It is withdrawn only when no test is asked
          // for.
          if (!(requests_ & kRequestTests)) SetVornTestRequest(0);
          if (state_ != kLineOnDemandPending) testType_ = 0;
        }
        break;
      }
      case kLineMonitoring: {
        if (MalfunctionCheck()) {
          FaultBlock();
          state_ = kLineMalfunction;
          break;
        }
        Resume();
        OnDemand();
        if (state_ != kLineMonitoring) break;
        // Requests on demand are served above this line, so the 900 s wait delays periodic tests
        // only.
        if (DurationSec(GetClassContinueTime(), lastIdleCheck_) < kIdleCheckWaitS) break;
        CLldLeakTest* t01 = Test(kTest01);
        CLldLeakTest* t02 = Test(kTest02);
        int choice = 0;
        // The 0.2 test goes first when both are due, because its series also runs the 0.1 and the
        // catastrophic test.
        if (t02 && t02->IsDue() && algorithm_.QuietPeriodOk()) {
          logMessage(LOG_PRI_INFO, "LLD %d Ready to 0.2 GPH automatic test", config_.id);
          choice = kTest02;
        } else if (t01 && t01->IsDue() && algorithm_.QuietPeriodOk()) {
          logMessage(LOG_PRI_INFO, "LLD %d Ready to 0.1 GPH automatic test", config_.id);
          choice = kTest01;
        }
        if (choice && StaticTestActive()) choice = 0;
        if (choice) {
          SetVornTestRequest(1);
          state_ = kLinePeriodicPending;
          testType_ = choice;
        }
        break;
      }
      case kLinePeriodicPending: {
        if (MalfunctionCheck()) {
          FaultBlock();
          state_ = kLineMalfunction;
          testType_ = 0;
          break;
        }
        bool changed = Resume();
        if (!changed && state_ == kLinePeriodicPending) changed = OnDemand();
        // Time passes between the choice in monitoring and control of the pump line, so due time,
        // quiet period and static tank test are checked afresh. The kind may therefore differ from
        // the one chosen there; if none qualifies, the line stays pending.
        if (!changed && state_ == kLinePeriodicPending && algorithm_.AtMaster()) {
          CLldLeakTest* t01 = Test(kTest01);
          CLldLeakTest* t02 = Test(kTest02);
          CLldLeakTest* cat = Test(kTestCatastrophic);
          int kind = 0;
          if (t02 && t02->IsDue() && algorithm_.QuietPeriodOk() && !StaticTestActive()) kind = kTest02;
          else if (t01 && t01->IsDue() && algorithm_.QuietPeriodOk() && !StaticTestActive()) kind = kTest01;
          if (kind) {
            if (kind == kTest02) logMessage(LOG_PRI_NOTICE, "LLD %d Start 0.2 GPH automatic test", config_.id);
            SetVornTestRequest(1);
            ConfigureFor(kind);
            algorithm_.Start(false);
            algorithm_.DataFile().WriteMarker(StartMarker(kind), kLinePeriodic);
            state_ = kLinePeriodic;
            // One series serves several tests. A 0.2 series marks all three as running, a 0.1
            // series leaves the 0.2 test out. Evaluate later judges whichever are marked.
            if (kind == kTest02) StartTest(*t02, false);
            logMessage(LOG_PRI_NOTICE, "LLD %d Start 0.1 GPH automatic test", config_.id);
            if (t01) StartTest(*t01, false);
            if (cat) StartTest(*cat, false);
            testType_ = kind;
          }
        }
        if (state_ != kLinePeriodicPending && state_ != kLinePeriodic && state_ != kLineOnDemandPending)
          testType_ = 0;
        break;
      }
      case kLinePeriodic: {
        bool changed = Resume();
        if (state_ == kLinePeriodic) changed = OnDemand() || changed;
        if (state_ == kLinePeriodic) {
          const int done = Evaluate();
          if (!changed && done != 0) SetVornTestRequest(0);
        }
        if (state_ != kLinePeriodic && state_ != kLineOnDemandPending) testType_ = 0;
        break;
      }
      case kLineOnDemand: {
        Resume();
        if (state_ == kLineOnDemand && (requests_ & kRequestBreak)) {
          logMessage(LOG_PRI_INFO, "LLD %d test broken by user request", config_.id);
          requests_ &= ~kRequestAll;
          algorithm_.Reset();
          state_ = kLineIdleCheck;
          algorithm_.DataFile().WriteMarker(64, 7);
          BreakRunningTests(kResultAborted);
          SetVornTestRequest(0);
        } else if (state_ == kLineOnDemand && Evaluate() != 0) {
          const int bits[] = {kRequest01, kRequest02, kRequestCatastrophic};
          const int kinds[] = {kTest01, kTest02, kTestCatastrophic};
          // The bit of a test that is no longer running is dropped. If it stayed set, OnDemand
          // would start the same test again as soon as the line was ready.
          for (int i = 0; i < 3; ++i)
            if (CLldLeakTest* t = Test(kinds[i]); t && !t->Running()) requests_ &= ~bits[i];
          SetVornTestRequest(0);
        }
        if (state_ != kLineOnDemand) testType_ = 0;
        return;
      }
      case kLineOnDemandPending: {
        if (MalfunctionCheck()) {
          FaultBlock();
          state_ = kLineMalfunction;
          testType_ = 0;
          return;
        }
        // When the wait is interrupted, the test bits survive unless Resume cleared them for an
        // algorithm error, so OnDemand can take the test up again later. With the nozzle on, the
        // extra bit makes the next Cycle renew the pump line request.
        if (Resume() && algorithm_.NozzleState() == kNozzleOn) requests_ |= kRequestVornTest;
        if (requests_ & kRequestBreak) {
          logMessage(LOG_PRI_INFO, "Break test on demand for LLD %d by user", config_.id);
          requests_ &= ~kRequestAll;
          state_ = kLineIdleCheck;
          SetVornTestRequest(0);
        } else if (state_ == kLineOnDemandPending && algorithm_.AtMaster()) {
          StartOnDemand();
        }
        if (state_ != kLineOnDemand && state_ != kLineOnDemandPending) testType_ = 0;
        return;
      }
      case kLineMalfunction:
        if (config_.enabled) {
          // A damaged-meter alarm keeps the line here even when the devices look healthy again; it
          // has to be cleared elsewhere first. The other malfunctions end by themselves once
          // algorithm, pump and meter are all without error.
          if (!(malfunction_.Active() && malfunction_.Code() == kAlgErrMeterDamaged) && !algorithm_.IsFaulted() &&
              !PumpMalfunction() && !MeterFailed()) {
            malfunction_.Process(0.0);
            // A leak found before the malfunction still stands, so the line returns to the leak
            // state without reaching Unblock below.
            if (leak_.Active()) {
              state_ = kLineLeak;
              again = true;
              break;
            }
            state_ = kLineIdleCheck;
            logMessage(LOG_PRI_INFO, "LLD %d malfunction alarm is cleared and line is unlocked.", config_.id);
            Unblock();
          }
        } else {
          algorithm_.DataFile().WriteMarker(64, 8);
          algorithm_.Reset();
          state_ = kLineDisabled;
        }
        OnDemand();
        break;
      // The pump stays blocked without further commands. The line leaves this state through a test
      // on demand, the leak clearing at the top of Cycle, a new malfunction or being disabled.
      case kLineLeak:
        if (config_.enabled) {
          if (MalfunctionCheck()) {
            state_ = kLineMalfunction;
            FaultBlock();
          } else {
            OnDemand();
          }
        } else {
          algorithm_.Reset();
          state_ = kLineDisabled;
        }
        return;
      default: return;  // 1, 10, 11
    }
    if (!again) return;
  }
}

// Picks the next state for a line at rest. The checks are ordered by weight: malfunction, leak,
// blocking overdue alarm, and only then readiness for a catastrophic test. True means the chosen
// state should run in the same cycle.
bool CLldLine::StepIdleCheck() {
  testType_ = 0;
  if (!config_.enabled) {
    state_ = kLineDisabled;
    return false;
  }
  CLldLeakTest* t01 = Test(kTest01);
  CLldLeakTest* t02 = Test(kTest02);
  CLldLeakTest* cat = Test(kTestCatastrophic);
  if (algorithm_.IsFaulted()) {
    if (!faultWait_) {
      faultTimer_.Start(kFaultWaitMs);
      faultWait_ = true;
    }
    // This must come before the loop below that clears the running flags. A catastrophic test
    // still marked as running after the timer has expired is the one started despite the fault,
    // and it ends here as a malfunction.
    if (cat && cat->Running() && faultTimer_.Expired()) {
      faultWait_ = false;
      ReportMalfunction(*cat);
      requests_ &= ~(kRequestTests | kRequestVornTest);
      SetVornTestRequest(0);
    }
  }
  for (CLldLeakTest* t : {t01, t02, cat})
    if (t) t->SetRunning(false);
  if (malfunction_.Active()) {
    MalfunctionBlock();
    return false;
  }
  if (MalfunctionCheck()) {
    FaultBlock();
    state_ = kLineMalfunction;
    return false;
  }
  const int leakKind = leak_.Kind();
  CLldLeakTest* leakTest = leakKind == kTest01 ? t01 : leakKind == kTest02 ? t02 : nullptr;
  // A leak of the 0.1 or 0.2 test blocks only if that test is set to block, whereas a catastrophic
  // leak result blocks whatever the setting. Both need the leak alarm to be active.
  if (leak_.Active() && ((leakTest && leakTest->LeakBlocks()) || (cat && cat->Result() == kResultLeak))) {
    state_ = kLineLeak;
    LeakBlock();
    return false;
  }
  const CZemTime now = GetClassContinueTime();
  // The pump stays blocked for the overdue test, so the line enters monitoring without Unblock and
  // without a catastrophic test first. From there the missing test can be run.
  if ((noTest01_.Active() && t01 && t01->AlarmBlocks()) || (noTest02_.Active() && t02 && t02->AlarmBlocks())) {
    if (algorithm_.IsTestReady()) state_ = kLineMonitoring;
    lastIdleCheck_ = now;
    return false;
  }
  if (faultWait_) {
    if (faultTimer_.Expired()) {
      state_ = kLineCatastrophicPending;
      return true;
    }
  } else if (algorithm_.IsTestReady()) {
    // Keeps a catastrophic test on demand that has just passed from being followed at once by an
    // automatic one, since Evaluate returns the line to this check.
    const bool freshPass = cat && cat->Result() == kResultPassed && cat->LastSuccessTime().IsSet() &&
                           DurationSec(now, cat->LastSuccessTime().ct) < kCatastrophicFreshS;
    if (freshPass || StaticTestActive()) {
      state_ = kLineMonitoring;
      Unblock();
      if (algorithm_.AtMaster()) SetVornLineControl(kVornDeenergize);
    } else {
      state_ = kLineCatastrophicPending;
    }
    lastIdleCheck_ = now;
    return true;
  } else if (nozzleSeen_ && algorithm_.AtMaster() && !PumpMalfunction()) {
    algorithm_.ClearRequests();
    SetVornLineControl(kVornEnergize);
    nozzleSeen_ = false;
  }
  lastIdleCheck_ = now;
  return false;
}

void CLldLine::MalfunctionBlock() {
  state_ = kLineMalfunction;
  const int code = malfunction_.Code();
  if (code == kAlgErrPumpOn || code == kAlgErrPumpOff) {
    logMessage(LOG_PRI_INFO, "LLD %d Disable pump (block pump) for STP_ON/STP_OFF error during test", config_.id);
    FaultBlock();
  } else {
    logMessage(LOG_PRI_INFO, "LLD %d Disable pump (block pump) for LIM or sensor down error", config_.id);
    SetVornLineControl(kVornBlock);
    SetVornTestRequest(0);
  }
}

// True only for a new malfunction: once the alarm has left its normal state, the same error is not
// reported again. The catastrophic test is started merely to carry the report. Callers set the
// malfunction state themselves when this returns true.
bool CLldLine::MalfunctionCheck() {
  if (!(PumpMalfunction() || MeterFailed()) || malfunction_.State() != AlarmBase::kNormal) return false;
  algorithm_.CheckError();
  if (CLldLeakTest* cat = Test(kTestCatastrophic)) {
    StartTest(*cat, false);
    ReportMalfunction(*cat);
    cat->SetRunning(false);
  }
  requests_ &= ~(kRequestTests | kRequestVornTest);
  algorithm_.Reset();
  SetVornTestRequest(0);
  return true;
}

// Decides whether the current state may go on. True means the line was sent to disabled or idle
// check and the algorithm was reset; false leaves everything as it was. An active leak alarm lets
// the line go on even when the algorithm is not ready for a test.
bool CLldLine::Resume() {
  if (!config_.enabled) {
    state_ = kLineDisabled;
    algorithm_.Reset();
    return true;
  }
  if (algorithm_.IsTestReady() || leak_.Active()) {
    const int alg = algorithm_.State();
    // A static tank test displaces only periodic tests, pending or running; tests on demand carry
    // on.
    if (alg > 3 && (state_ == kLinePeriodic || state_ == kLinePeriodicPending) && StaticTestActive()) {
      state_ = kLineIdleCheck;
      algorithm_.Reset();
      return true;
    }
    if (alg == kAlgError) {
      // The error is reported once, on the first running test in this order, although a series may
      // have several running. All requests are then dropped so the failed test is not repeated at
      // once.
      for (int kind : {kTest01, kTest02, kTestCatastrophic}) {
        CLldLeakTest* t = Test(kind);
        if (t && t->Running()) {
          ReportMalfunction(*t);
          break;
        }
      }
      requests_ &= ~kRequestAll;
      state_ = kLineIdleCheck;
      algorithm_.Reset();
      return true;
    }
    return false;
  }
  state_ = kLineIdleCheck;
  algorithm_.Reset();
  return true;
}

// Turns request bits into a pending test, 0.2 before 0.1 before catastrophic; bits 0x30 therefore
// select the 0.2 test. The bits stay set, because StartOnDemand reads them again when the pump
// line is under control.
bool CLldLine::OnDemand() {
  if (!algorithm_.IsTestReady()) return false;
  int kind = 0;
  if (requests_ & kRequest02) {
    logMessage(LOG_PRI_INFO, "0.2 gph test on demand for LLD %d requested", config_.id);
    kind = kTest02;
  } else if (requests_ & kRequest01) {
    logMessage(LOG_PRI_INFO, "0.1 gph test on demand for LLD %d requested", config_.id);
    kind = kTest01;
  } else if (requests_ & kRequestCatastrophic) {
    logMessage(LOG_PRI_INFO, "Catastrophic test on demand for LLD %d requested", config_.id);
    kind = kTestCatastrophic;
  }
  if (!kind) return false;
  // A test that was under way gives way to the one asked for.
  for (auto& t : tests_)
    if (t) t->SetRunning(false);
  testType_ = kind;
  SetVornTestRequest(1);
  state_ = kLineOnDemandPending;
  // For a catastrophic test this is false although state_ has changed, so callers have to look at
  // state_ and not rely on the return value alone.
  return kind != kTestCatastrophic;
}

// Chooses again from the bits instead of using testType_. If 0.1 was pending and a 0.2 request has
// arrived meanwhile, the 0.2 test is the one started.
void CLldLine::StartOnDemand() {
  if (!algorithm_.IsTestReady()) return;
  int kind = 0;
  if (requests_ & kRequest02) {
    logMessage(LOG_PRI_WARNING, "Start test 0.2 gph on demand for line %d", config_.id);
    kind = kTest02;
  } else if (requests_ & kRequest01) {
    logMessage(LOG_PRI_WARNING, "Start test 0.1 gph on demand for line %d", config_.id);
    kind = kTest01;
  } else if (requests_ & kRequestCatastrophic) {
    logMessage(LOG_PRI_WARNING, "Start catastrophic test on demand for LLD %d", config_.id);
    kind = kTestCatastrophic;
  }
  CLldLeakTest* test = kind ? Test(kind) : nullptr;
  if (!test) return;
  SetVornTestRequest(1);
  ConfigureFor(kind, true);
  algorithm_.Start(false);
  algorithm_.DataFile().WriteMarker(StartMarker(kind), kLineOnDemand);
  state_ = kLineOnDemand;
  StartTest(*test, true);
  OnTestResult(*test, true);
  // The catastrophic test rides along and is judged during the settle phase. It is not marked as
  // on demand, since nobody asked for it.
  if (kind != kTestCatastrophic)
    if (CLldLeakTest* cat = Test(kTestCatastrophic)) StartTest(*cat, false);
  testType_ = kind;
}

// Has to run before the algorithm is started, as it sets the product factor and the timing for the
// measurement. If the test object is absent, its durations count as 0.
void CLldLine::ConfigureFor(int kind, bool onDemand) {
  SetProductFactor();
  CLldLeakTest* test = Test(kind);
  LldTiming timing;
  LLDdcFile& file = algorithm_.DataFile();
  const double factor = algorithm_.ProductFactor();
  if (kind == kTestCatastrophic) {
    timing.maxDuration = test ? test->Duration() : 0;
    algorithm_.Configure(timing);
    const int delay = onDemand ? 0 : test ? test->ActivityDelay() : 0;
    file.WriteConfig(config_.sensorAddress, onDemand ? 0 : 120, 0, InvalidDouble(), InvalidDouble(),
                     config_.catastrophicLimit, delay, factor);
  } else {
    // The two tests differ only in the settle time: stpSettle for 0.2, stpOn for 0.1. Pause,
    // sample time, margin and stabilized flow are shared.
    timing.settleTime = kind == kTest02 ? config_.stpSettle : config_.stpOn;
    timing.pauseTime = config_.stpOff;
    timing.sampleTime = config_.stpOn;
    timing.totalTime = test ? test->SeriesBudget() : 0;
    timing.maxDuration = test ? test->Duration() : 0;
    algorithm_.Configure(timing, config_.margin, config_.stabilizedFlow);
    file.WriteConfig(config_.sensorAddress, config_.stpOn, config_.stpOff, config_.margin, config_.stabilizedFlow,
                     0, timing.settleTime, factor);
  }
  file.WriteParameters(zeroOffset_, b02_, b01_, p0_, p1_);
  // Done for each kind, because the catastrophic test also runs inside the 0.1 and 0.2 series.
  if (CLldLeakTest* cat = Test(kTestCatastrophic)) cat->SetThreshold(config_.catastrophicLimit);
}

void CLldLine::StartTest(CLldLeakTest& test, bool onDemand) {
  test.Start(onDemand);
  if (test.Kind() == kTestCatastrophic) test.SetThreshold(config_.catastrophicLimit);
}

// Judges the running tests from the algorithm's state. Returns 0 while the measurement goes on, 1
// when it was aborted, 2 when a catastrophic leak ended the series and 3 when it was completed.
// With a result other than 0 the line is back in the idle check.
int CLldLine::Evaluate() {
  const int alg = algorithm_.State();
  CLldLeakTest* t01 = Test(kTest01);
  CLldLeakTest* t02 = Test(kTest02);
  CLldLeakTest* cat = Test(kTestCatastrophic);
  const bool catRunning = cat && cat->Running();
  const bool atMaster = algorithm_.AtMaster();
  // Nothing to judge yet, except in the settle wait while the catastrophic test is still open.
  // Losing control of the pump line skips this return and leads to the abort at the end.
  if (alg <= kAlgShortWindow && atMaster && !(alg == kAlgSettleWait && catRunning)) return 0;
  if (alg != kAlgFailed && atMaster) {
    const bool periodic = (t01 && t01->Running()) || (t02 && t02->Running());
    // The settle phase of a 0.1 or 0.2 series supplies the catastrophic verdict. Without a leak
    // the series continues, and since the test is no longer running, the next call returns 0 at
    // the top. A leak breaks off the remaining tests.
    if (periodic && alg == kAlgSettleWait && catRunning) {
      cat->Evaluate(algorithm_.Mean(), algorithm_.Deviation(), true);
      cat->SetRunning(false);
      OnTestResult(*cat, false);
      if (cat->Result() != kResultLeak) return 0;
      BreakRunningTests(kResultAborted);
      malfunction_.Process(0.0);
      state_ = kLineIdleCheck;
      algorithm_.Reset();
      return 2;
    }
    // The 0.1 test comes first because its pass sets the success time of the 0.2 test. Only the
    // catastrophic test is given the deviation; the others get -1.0 in its place.
    for (CLldLeakTest* t : {t01, t02, cat}) {
      if (!t || !t->Running()) continue;
      const bool isCat = t == cat;
      t->Evaluate(algorithm_.Mean(), isCat ? algorithm_.Deviation() : -1.0, true);
      if (!t->Running()) continue;  // ended as a malfunction
      t->SetRunning(false);
      // A line that holds the stricter 0.1 gph limit also holds 0.2 gph, so the pass counts for
      // both tests, even if the 0.2 test was not part of this series.
      if (t == t01 && t->Result() == kResultPassed && t02) {
        logMessage(LOG_PRI_INFO, "LLD line %d. Test 0.1gph passed. 0.2gph test is using newest 0.1gph test time",
                   config_.id);
        t02->SetLastSuccessTime(t01->LastSuccessTime());
      }
      OnTestResult(*t, false);
    }
    malfunction_.Process(0.0);
    state_ = kLineIdleCheck;
    Unblock();
    return 3;
  }
  // Reached when the measurement failed or the pump line was lost in the middle of it. The running
  // tests end as aborted, without a verdict on the line.
  BreakRunningTests(kResultAborted);
  algorithm_.Reset();
  state_ = kLineIdleCheck;
  algorithm_.DataFile().WriteMarker(64, 7);
  if (atMaster) SetVornTestRequest(0);
  return 1;
}

}  // namespace zem::lld
