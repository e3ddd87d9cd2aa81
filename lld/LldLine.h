// CLldLine (coclass LldLine, ILldLine): one product line with its VLLD flow sensor.
//
// It owns the line's configuration, the measurement engine, the three leak tests and the
// five alarms, and runs the line state machine: it waits for its devices, runs the
// catastrophic test whenever the line becomes quiet, the 0.2 and 0.1 gph tests when they
// fall due, tests on demand, evaluates the results into reports, alarms and NewTest, and
// blocks or releases the pump through the pump line control.
//
// All line code runs under the manager's lock (shared with the tests and the tables): the
// worker's dispatch and cycle hold it, and every interface member takes it.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "common/TickDeadline.h"
#include "common/interfaces/LldUnit.h"
#include "common/interfaces/TankUnit.h"
#include "lld/LldAlarm.h"
#include "lld/LldAlgorithm.h"
#include "lld/LldInput.h"
#include "lld/LldLeakTest.h"
#include "lld/LldLineHost.h"
#include "lld/LldLineTable.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Object.h"

namespace zem::lld {

// Line states (State of the interface).
enum LldLineState : int {
  kLineCreated = 0,
  kLineUnusable = 1,
  kLineDisabled = 2,
  kLineIdleCheck = 3,
  kLineCatastrophic = 4,
  kLineMonitoring = 5,
  kLinePeriodic = 6,
  kLineOnDemand = 7,
  kLineMalfunction = 8,
  kLineLeak = 9,
  kLineMaintenance = 10,
  kLineOutOfService = 11,
  kLineCatastrophicPending = 104,
  kLinePeriodicPending = 106,
  kLineOnDemandPending = 107,
};

// Request bits.
inline constexpr int kRequest01 = 0x10;
inline constexpr int kRequest02 = 0x20;
inline constexpr int kRequestBreak = 0x40;
inline constexpr int kRequestCatastrophic = 0x80;
inline constexpr int kRequestVornTest = 0x100;
inline constexpr int kRequestTests = kRequest01 | kRequest02 | kRequestCatastrophic;
inline constexpr int kRequestAll = kRequestTests | kRequestBreak | kRequestVornTest;

// Pump line commands (SetVornLineControl).
inline constexpr int kVornRelease = 0x1;
inline constexpr int kVornBlock = 0x2;
inline constexpr int kVornEnergize = 0x4;
inline constexpr int kVornDeenergize = 0x8;
inline constexpr int kVornClearError = 0x100;

inline constexpr std::uint32_t kInputTimeoutMs = 60000;
inline constexpr std::uint32_t kFaultWaitMs = 300000;

// Test result (event code) of a malfunction from the algorithm's error, and back.
int EventCodeOfError(int algorithmError);
int ErrorOfEventCode(int eventCode);
// The algorithm's product factor from the tank's base density (kg/m3 or API gravity).
double ProductFactorOfDensity(double density);

class CLldLine final : public com::Object<CLldLine, ILldLine>, public CLldLineItem, public CLldTestOwner {
 public:
  CLldLine();

  // ---- ILldLine (and the test owner's request members) ----
  HRESULT ExecuteTest01() override;
  HRESULT ExecuteTest02() override;
  HRESULT BreakTest() override;
  HRESULT MalfunctionService() override;
  HRESULT get_State(std::int32_t* pVal) override;
  HRESULT get_AlgorithmState(std::int32_t* pVal) override;
  HRESULT get_AlgorithmError(std::int32_t* pVal) override;
  HRESULT get_Test01(ILldLeakTest** pVal) override;
  HRESULT get_Test02(ILldLeakTest** pVal) override;
  HRESULT get_TestCatastrophic(ILldLeakTest** pVal) override;
  HRESULT ExecuteTestCatastrophic() override;
  HRESULT Parameters(com::Variant* B01, com::Variant* B02, com::Variant* B30, com::Variant* ZeroOffset) override;
  HRESULT get_TestType(std::int32_t* pVal) override;
  HRESULT get_Id(std::int32_t* pVal) override;
  HRESULT get_SensorAddress(std::uint32_t* pVal) override;

  // ---- CLldTestOwner ----
  int LineId() override { return config_.id; }
  LldCalibration Calibration() override { return {zeroOffset_, b01_, b02_}; }
  void ReportMalfunction(CLldLeakTest& test) override;
  // The same with the algorithm error given.
  void ReportMalfunctionWith(CLldLeakTest& test, int algorithmError);

  // ---- CLldLineItem ----
  void Destroy() override;
  const LldLineConfig& Config() const override { return config_; }

  // ---- the manager's side (its lock held) ----
  // Before the first Init: the manager and the lock it shares with the tests.
  void SetHost(CLldLineHost* host, std::shared_ptr<LldLock> lock);
  void SetTankManager(ITankManager* tankManager) { tankManager_ = tankManager; }
  void Init();
  void RestoreAlarms(IEventManager* eventManager);
  void DetachAlarms();
  void Shutdown();
  void OnInput(const LldInput& input);
  void Cycle();
  // A ClearLeakAlarm for this event id: true when it is this line's leak alarm.
  bool RequestClearLeak(std::int32_t eventId);
  void SetTimedLeakTestStatus(int type) { tlTestStatus_ = type; }
  int TimedLeakTestStatus() const { return tlTestStatus_; }
  void ClearRequests() { requests_ = 0; }
  bool VornInputExpired() const { return vornTimer_.Expired(); }
  bool VlldInputExpired() const { return vlldTimer_.Expired(); }
  void RestartVornTimer() { vornTimer_.Start(kInputTimeoutMs); }
  void RestartVlldTimer() { vlldTimer_.Start(kInputTimeoutMs); }

  // For tests and the manager.
  int State() const { return state_; }
  int Requests() const { return requests_; }
  CLldAlgorithm& Algorithm() { return algorithm_; }
  CLldAlarm& Alarm(std::int32_t type);
  CLldLeakTest* Test(int kind) { return tests_[KindIndex(kind)].get(); }

 protected:
  ~CLldLine() override;
  void SetConfig(const LldLineConfig& config) override { config_ = config; }

 private:
  using Guard = std::lock_guard<LldLock>;
  HRESULT Request(const char* member, int bits);
  HRESULT GetTest(int kind, ILldLeakTest** pVal);

  // Pump line.
  void SetVornLineControl(int bits);
  void SetVornTestRequest(int value);
  void Unblock();
  void LeakBlock();
  void FaultBlock();
  bool PumpMalfunction() const;
  bool MeterFailed() const;

  // Tank.
  void SetProductFactor();
  bool StaticTestActive();

  // Inputs.
  void OnPumpLine(const LldInput& input);
  void OnVlldData(const LldInput& input);
  void OnVlldParameters(const LldInput& input);
  void EnterStoppedMode(int state);

  // The cycle (LldLineCycle.cpp).
  void NoTestAlarms();
  void StateLoop();
  bool StepIdleCheck();
  void MalfunctionBlock();
  bool MalfunctionCheck();
  bool Resume();
  bool OnDemand();
  void StartOnDemand();
  int Evaluate();
  void ConfigureFor(int kind, bool onDemand = false);
  void StartTest(CLldLeakTest& test, bool onDemand);
  void EvaluateCatastrophic(double mean, double deviation);

  // Results (LldLineResults.cpp).
  void OnTestResult(CLldLeakTest& test, bool started);
  void OnTestBroken(CLldLeakTest& test);
  void BreakPeriodicTests(int result);
  void BreakRunningTests(int result);
  void CatRecord();
  std::int32_t Seconds() const;

  CLldLineHost* host_ = nullptr;
  std::shared_ptr<LldLock> lock_;
  LldLineConfig config_;
  CLldAlgorithm algorithm_;
  std::array<com::ComPtr<CLldLeakTest>, 3> tests_;
  CLldAlarm noTest01_{kAlarmNoTest01};
  CLldAlarm noTest02_{kAlarmNoTest02};
  CLldAlarm result_{kAlarmTestResult};
  CLldAlarm malfunction_{kAlarmMalfunction};
  CLldAlarm leak_{kAlarmLeak};

  double zeroOffset_ = InvalidDouble();
  double b01_ = InvalidDouble();
  double b02_ = InvalidDouble();
  double b30_ = InvalidDouble();
  std::uint32_t p0_ = 0;
  std::uint32_t p1_ = 0;

  int state_ = kLineCreated;
  int requests_ = 0;
  int testType_ = 0;
  int tlTestStatus_ = -1;
  ITankManager* tankManager_ = nullptr;  // borrowed from the manager
  bool nozzleSeen_ = false;
  bool faultWait_ = false;
  TickDeadline faultTimer_;
  CZemTime lastIdleCheck_;
  TickDeadline vornTimer_;
  TickDeadline vlldTimer_;
  bool clearLeakRequest_ = false;
  std::int64_t dayNumber_ = -1;
  int catPassCount_ = 0;
};

}  // namespace zem::lld
