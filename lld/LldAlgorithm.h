// CLldAlgorithm: the measurement engine of one line's leak test.
//
// It follows the line's pump and nozzles, collects the VLLD flow readings, asks the line
// to switch the pump (Requests: 4 on, 8 off; the line carries them out and clears them
// after every step) and yields the mean flow of the final window and its deviation.
// The periodic procedure: 120 s settle, 70 s short window, the rest of the settle time,
// a pause, sampling phases until the window means are stable, then a 250 s final
// window, all within maxDuration. The short (catastrophic) procedure ends after the
// 70 s window. It also checks the flow meter (static plateau test, sensor loss and
// errors), watches thermal drift with the pump off and finds quiet periods.
//
// Phase and overall deadlines run on the tick count; quiet-period and thermal times on
// the continuous clock; reading times are the sensor's measurement times (100 ns).
// No lock: the line calls it on the manager's worker under the manager's lock.
#pragma once

#include <cstdint>

#include "common/TickDeadline.h"
#include "lld/LLDdcFile.h"
#include "lld/LldStatistics.h"
#include "lld/ThermalDetector.h"
#include "platform/time/ZemTime.h"

namespace zem::lld {

// Algorithm states (visible to clients as AlgorithmState).
enum LldAlgorithmState : int {
  kAlgIdle = 0,
  kAlgError = 1,
  kAlgReady = 2,
  kAlgSettleWait = 4,
  kAlgSampling = 5,
  kAlgPause = 6,
  kAlgFinalWindow = 7,
  kAlgSettle = 8,
  kAlgShortWindow = 9,
  kAlgDone = 10,
  kAlgFailed = 11,
};

// Error codes (AlgorithmError).
enum LldAlgorithmError : int {
  kAlgErrPumpOn = 3,        // pump malfunction of kind 1
  kAlgErrPumpOff = 4,       // pump malfunction of kind 2
  kAlgErrMeterFailed = 7,   // sensor error status
  kAlgErrMeterDamaged = 9,  // static test
  kAlgErrSensorLost = 11,
  kAlgErrPumpLine = 12,  // pump-line communication lost or pump malfunction
};

// Pump requests to the line.
inline constexpr std::uint32_t kRequestPumpOn = 4;
inline constexpr std::uint32_t kRequestPumpOff = 8;

// Nozzle, pump and meter states.
inline constexpr int kNozzleCommLost = 1;
inline constexpr int kNozzleOn = 2;
inline constexpr int kNozzlesOff = 4;
inline constexpr int kStpCommLost = 1;
inline constexpr int kStpMalfunction = 2;
inline constexpr int kStpEnergized = 3;
inline constexpr int kStpIdle = 4;
inline constexpr int kMeterLost = 1;
inline constexpr int kMeterFailed = 2;
inline constexpr int kMeterReading = 3;

// The times of one measurement, seconds (set by the line before a test).
struct LldTiming {
  int settleTime = 0;   // first settle time
  int pauseTime = 0;    // pump-off pause; 0 selects the short procedure
  int sampleTime = 0;   // one sampling phase
  int totalTime = 0;    // budget of one sampling series
  int maxDuration = 0;  // overall limit from leaving Ready
};

class CLldAlgorithm {
 public:
  static constexpr int kShortSettle = 120;
  static constexpr int kShortWindowMs = 70000;
  static constexpr int kFinalWindowMs = 250000;
  static constexpr int kQuietAfterS = 5400;
  static constexpr int kQuietKeptS = 2419201;

  CLldAlgorithm();

  // Inputs.
  void AddReading(double level, CZemTime time);
  void SensorLost();
  void SensorError(int status, int errCounter);
  void SetNozzle(bool on, CZemTime time);
  void SetEnergize(bool on);
  void SetAtMaster(bool atMaster);
  void SetMalfunction(int kind);
  void CommunicationDown();

  // Configuration.
  void Configure(const LldTiming& timing);
  void Configure(const LldTiming& timing, double margin, double stabilizedFlow);
  void SetFlowMeterLimits(const FlowMeterLimits& limits) { fm_ = limits; }
  const FlowMeterLimits& GetFlowMeterLimits() const { return fm_; }
  void SetLineId(int lineId);
  void SetProductFactor(double factor) { productFactor_ = factor; }
  void SetErrCounterLimit(int limit) { errCounterLimit_ = limit; }
  // Seconds of readings kept while dispensing before a test (LldSettings.h).
  void SetDispenseSpan(int seconds) { dispenseSpanS_ = seconds; }

  // Control.
  void Start(bool keepSamples);
  void Reset();
  bool CheckError();
  int Step();

  bool QuietPeriodOk();
  bool IsTestReady() const;
  bool IsFaulted() const;
  bool DevicesMissing() const;

  // Readers.
  int State() const { return state_; }
  int Error() const { return error_; }
  double Mean() const { return mean_; }
  double Deviation() const { return deviation_; }
  std::uint32_t Requests() const { return requests_; }
  void ClearRequests() { requests_ = 0; }
  int NozzleState() const { return nozzleState_; }
  int StpState() const { return stpState_; }
  int MeterState() const { return meterState_; }
  int MeterStatus() const { return meterStatus_; }
  int MalfunctionType() const { return malfunctionType_; }
  bool AtMaster() const { return atMaster_; }
  bool Stable() const { return stable_; }
  double ProductFactor() const { return productFactor_; }
  double Margin() const { return margin_; }
  double StabilizedFlow() const { return stabilizedFlow_; }
  const LldTiming& Timing() const { return timing_; }
  const LldSamples& Samples() const { return samples_; }
  double PauseValue() const { return pauseValue_; }
  bool QuietKnown() const { return quiet_; }
  ThermalDetector& Thermal() { return thermal_; }
  LLDdcFile& DataFile() { return dataFile_; }

 private:
  bool Measuring() const { return state_ >= 3 && state_ <= 9; }
  bool ReadingArrived() const;
  // Back to Ready with the samples cleared.
  void Abort();
  void QuietCheck(const char* text);
  void KeepDispensingSample(const LldSample& sample);
  double Deviation(const LldSamples& samples) const;
  void WriteRecord();
  void StepSettle();
  void StepShortWindow();
  void StepSettleWait();
  void StepPause();
  void StepSampling();
  void StepFinalWindow();
  void StepReady();

  // Configuration.
  double margin_ = 0.0;
  double productFactor_ = 1.0;
  double stabilizedFlow_ = 0.0;
  LldTiming timing_;
  int shortSettle_ = kShortSettle;
  FlowMeterLimits fm_;
  int errCounterLimit_ = 5;
  int lineId_ = 0;
  int dispenseSpanS_;

  // State.
  int state_ = kAlgIdle;
  int error_ = 0;
  int previousState_ = kAlgIdle;
  std::uint32_t requests_ = 0;
  int nozzleState_ = 0;
  int stpState_ = 0;
  int malfunctionType_ = 0;
  int meterState_ = 0;
  int meterStatus_ = 0;
  bool atMaster_ = false;
  CZemTime idleSince_;
  CZemTime quietSince_;
  bool quiet_ = false;
  CZemTime nozzleTime_;
  bool stable_ = false;
  double current_;
  CZemTime currentTime_;
  double pauseValue_;
  CZemTime pauseValueTime_;
  double mean300_;
  double mean_;
  double deviation_;
  double slope_;
  LldSamples samples_;
  bool samplesTrimmed_ = false;
  bool nanReadingLogged_ = false;
  MeanWindow window_;
  TickDeadline phaseTimer_;
  TickDeadline limitTimer_;
  ThermalDetector thermal_;
  LLDdcFile dataFile_;
};

}  // namespace zem::lld
