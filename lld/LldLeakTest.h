// CLldLeakTest (coclass LldLeakTest, ILldLeakTest): one kind of leak test of one line.
//
// It keeps the test's configuration, its last result with rate and times and its passes
// of the last 24 hours; it says when a periodic test is due and when its no-test alarm
// is, and turns a measurement (mean flow and deviation) into a rate and a verdict.
// Execute and Break go to the owning line. Every member takes the lock it shares with
// the line and the manager (its own until the line gives it one).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/interfaces/LldUnit.h"
#include "lld/LldLock.h"
#include "lld/LldStamp.h"
#include "lld/LldTestConfig.h"
#include "lld/LldTestOwner.h"
#include "platform/com/Object.h"

namespace zem::lld {

// Result codes (LastResult, rpt_leak_status, the Result of NewTest); malfunctions end a
// test with the event code of the algorithm's error.
enum LldResult : int {
  kResultPassed = 0,
  kResultLeak = 1,
  kResultAborted = 6,
  kResultRunning = 7,
  kResultStopped = 10,
};

class CLldLeakTest final : public com::Object<CLldLeakTest, ILldLeakTest> {
 public:
  CLldLeakTest();

  // ILldLeakTest
  HRESULT Execute() override;
  HRESULT Break() override;
  HRESULT get_LastResult(std::int32_t* pVal) override;
  HRESULT get_LastRate(double* pVal) override;
  HRESULT get_LastStartTime(com::Variant* pVal) override;
  HRESULT get_LastEndTime(com::Variant* pVal) override;
  HRESULT get_Last24hTestCounter(std::int16_t* pVal) override;
  HRESULT get_TodayTestCounter(std::int16_t* pVal) override;

  // The owning line and the shared lock; a null line detaches the test (Execute and
  // Break then answer S_FALSE).
  void SetOwner(CLldTestOwner* line, std::shared_ptr<LldLock> lock);
  std::shared_ptr<LldLock> Lock();

  void Init(int kind);
  void ApplyConfig(const LldTestConfig& row);
  void ApplyLimits(const LldTestLimit& row);
  bool IsDue();
  bool IsOverdue();
  bool Blocks();
  void Start(bool onDemand);
  void SetResult(int code);
  // The rate of the measurement; with store the verdict too. A missing or degenerate
  // calibration ends the test as a malfunction (0 returned); a measurement without
  // value ends it as aborted (result 6).
  double Evaluate(double measured, double deviation, bool store);

  // For the line.
  int Kind();
  double Threshold();
  void SetThreshold(double threshold);
  int RepeatPeriod();
  int NoTestPeriod();
  int Duration();
  int SeriesBudget();
  int ActivityDelay();
  int Retest();
  int Flags();
  bool LeakBlocks();
  bool AlarmBlocks();
  int Result();
  double Rate();
  // Restores the last result from the stored reports.
  void RestoreResult(int result, double rate);
  LldStamp StartTime();
  LldStamp EndTime();
  LldStamp LastSuccessTime();
  void SetLastSuccessTime(const LldStamp& stamp);
  bool Running();
  void SetRunning(bool running);
  bool Automatic();
  bool ReportOpen();
  void SetReportOpen(bool open);
  int Last24hCount();
  int TodayCount();

 protected:
  ~CLldLeakTest() override = default;

 private:
  using Guard = std::lock_guard<LldLock>;
  int LineIdLocked();
  // Drops passes older than 24 hours.
  void PrunePasses(CZemTime now);
  int TodayCountLocked();
  void EndAsMalfunction();

  std::shared_ptr<LldLock> lock_;
  CLldTestOwner* line_ = nullptr;

  int kind_ = 0;
  double threshold_ = 0.0;
  int repeatPeriod_ = 0;
  int noTestPeriod_ = 0;
  int duration_ = 0;
  int seriesBudget_ = 0;
  int activityDelay_ = 0;
  int retest_ = 0;
  int flags_ = 0;
  bool leakBlocks_ = false;
  bool alarmBlocks_ = false;
  int result_ = kResultRunning;
  double rate_ = 0.0;
  LldStamp startTime_;
  LldStamp lastSuccessTime_;
  LldStamp endTime_;
  bool running_ = false;
  bool automatic_ = true;
  bool reportOpen_ = false;
  std::vector<CZemTime> passTimes_;  // continuous times of the passes, oldest first
};

}  // namespace zem::lld
