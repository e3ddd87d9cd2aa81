// CSLDManager (coclass ZOVManager, ISLDManager, events _ISLDManagerEvents): the statistical
// leak detection manager. It keeps the tank table (CZovTank), holds the process's engine
// (LeakStat.Algorithm) from CMD_INIT to CMD_STOP and the event manager from CMD_INIT to
// CMD_FINI, connects to the tank inventory, the pump sales and the pump line control from
// CMD_START to CMD_STOP, and runs one worker ("zem/zov") that drains the sample queue on
// every wake and runs the timed steps every 5 s: the offline pass, the pump-line poll every
// 10 minutes, the overdue check of every tank and the hand-over of offline reports.
//
// One object per process: the module's class object hands out ProcessInstance(). Tests
// make managers of their own (MakeObject).
//
// Module commands check no state and always answer S_OK, except the CMD_INIT that cannot
// create the engine or the event manager: it logs the missing peer at error priority and
// fails, so the host reports the module failed.
//
// Threads and locks: the commands and Reload run one at a time (the command lock). The
// manager lock (re-entrant, shared with the tanks) guards the tank table, the report
// lists, the leak test rows, the peers and the worker's engine calls. The sample queue has
// its own lock, taken only to copy a record in or out, never while waiting for the manager
// lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "common/EventSink.h"
#include "common/TickDeadline.h"
#include "common/WorkerThread.h"
#include "common/interfaces/EventManager.h"
#include "common/interfaces/LeakStat.h"
#include "common/interfaces/SalesUnit.h"
#include "common/interfaces/TankUnit.h"
#include "common/interfaces/VORNLib.h"
#include "common/interfaces/ZOVUnit.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Object.h"
#include "platform/com/ProcessInstance.h"
#include "platform/com/SinkConnection.h"
#include "platform/os/Event.h"
#include "zov/LeakReportTable.h"
#include "zov/LeakTestParams.h"
#include "zov/OfflineMode.h"
#include "zov/SampleRecord.h"
#include "zov/ZovTankTable.h"

namespace zem::zov {

// The module's setting: "Writers" names the programs that may call ResetAlgorithm.
inline constexpr const char* kZovSettingsKey = "Software\\Brevik\\ZEM\\ZOVUnit";
inline constexpr DWORD kZovWorkerPeriodMs = 1000;
inline constexpr std::uint32_t kZovTickMs = 5000;
inline constexpr std::uint32_t kZovPumpPollMs = 600000;
inline constexpr const char* kZovReleaseText = "2017.10.17";

class CSLDManager final : public com::Object<CSLDManager, ISLDManager, com::ConnectionPointContainerImpl>,
                          public CZovTankOwner,
                          public COfflineHost,
                          private CWorkerThread {
 public:
  using ReplayFactory = std::function<std::unique_ptr<COfflineReplay>()>;

  CSLDManager();
  static CSLDManager* ProcessInstance() { return com::KeepProcessInstance<CSLDManager>(); }

  // ---- ISLDManager (SLDManagerMembers.cpp) ----
  HRESULT Reload() override;
  HRESULT Start(std::int32_t State) override;
  HRESULT Stop(std::int32_t State) override;
  HRESULT ResetAlgorithm(std::int32_t TankId) override;
  HRESULT NumberOfTanks(std::int32_t* pVal) override;
  HRESULT get_ById(std::int32_t Id, IZovTank** pVal) override;
  HRESULT get_Tank(std::int32_t Index, IZovTank** pVal) override;
  HRESULT OfflineMode(std::int32_t* pVal) override;
  HRESULT ClearOfflineReports() override;
  HRESULT get_GroupById(std::int32_t Id, IDispatch** pVal) override;
  HRESULT AlgorithmState(std::int32_t TankId, std::int32_t* pVal) override;
  HRESULT IsLCMode(double Volume, std::int32_t* pVal) override;

  // ---- CZovTankOwner ----
  ZovManagerLock& ManagerLock() override { return *lock_; }
  const CLeakTestParams* LeakTestParamsOf(std::int32_t tankId) override { return leakTests_.ParamsOf(tankId); }
  const CLeakReportTable& ReportTable(bool zov) override { return zov ? detailReports_ : complianceReports_; }
  HRESULT ResetAlgorithmOf(std::int32_t tankId) override;

  // ---- COfflineHost ----
  std::unique_ptr<COfflineReplay> MakeReplay() override;
  void OnTestResult(std::int32_t tankId, std::int32_t testId) override;
  void ResetEngine() override;
  void ClearLeakAutoReset() override;

  // ---- for tests ----
  // The replay the offline pass makes (default: NoCollectedFiles).
  void SetReplayFactory(ReplayFactory factory) { replayFactory_ = std::move(factory); }
  // A worker pass on the calling thread (the worker must not run).
  void TimeoutPass() { OnTimeout(); }
  bool WorkerRunning() const { return ThreadId() != 0; }
  std::size_t QueuedRecords() const { return queue_.Size(); }
  bool Stopping() const { return stopping_.load(); }
  COfflineMode& Offline() { return offline_; }
  CZovTankTable& Tanks() { return tanks_; }
  com::ComPtr<LEAKSTATLib::IAlgorithm> Engine();
  com::ComPtr<IEventManager> EventManagerPeer();
  enum class Peer { kEventManager, kTankManager, kEngine, kSalesManager, kPumpLineControl };
  bool HasPeer(Peer which);

 protected:
  ~CSLDManager() override;

 private:
  // Worker (SLDManagerWorker.cpp).
  void OnStart() override;
  void OnSignal() override;
  void OnTimeout() override;
  void ProcessRecord(const SampleRecord& record);
  bool QueueSample(const SampleRecord& record);
  void QueuePumpPoll();

  // The writer rule, the offline check and the queued reset of both ResetAlgorithms.
  HRESULT ResetTankAlgorithm(std::int32_t tankId, const char* member);
  // The group object of GroupById (null: none can be made; the groups join with their
  // own build).
  com::ComPtr<IDispatch> MakeTankGroup(std::int32_t groupId);

  // Commands (SLDManager.cpp).
  HRESULT InitModule();
  void StartModule();
  void StopModule();
  void FiniModule();
  void LoadTanks();
  void PowerDownEngine();
  void ReconcileAlarms();
  void ReleaseTankAlarms();
  void MergeOfflineReports();
  void SaveTempData();
  void RestoreTempData();
  void LogStartupRecords();
  void ResetCounters(std::int32_t tankId);

  // Peers (SLDManagerPeers.cpp).
  void CreateStartPeers();
  void AdviseSinks();
  void UnadviseSinks();
  void ReleaseStartPeers();

  std::mutex commandLock_;
  std::shared_ptr<ZovManagerLock> lock_ = std::make_shared<ZovManagerLock>();
  com::ConnectionPoint* events_ = nullptr;
  zem::os::Event wake_{false, false};
  CZovTankTable tanks_{*this, lock_};
  SampleQueue queue_{kSampleQueuePolicy};

  // Peers, under the manager lock.
  com::ComPtr<IEventManager> eventManager_;
  com::ComPtr<ITankManager> tankManager_;
  com::ComPtr<LEAKSTATLib::IAlgorithm> engine_;
  com::ComPtr<ISalesManager> salesManager_;
  com::ComPtr<IVORND> vornd_;

  com::ComPtr<EventSink<_ITankManagerEvents>> tankSink_;
  com::ComPtr<EventSink<LEAKSTATLib::_IAlgorithmEvents>> engineSink_;
  com::ComPtr<EventSink<_ISalesManagerEvents>> salesSink_;
  com::ComPtr<EventSink<_IEventManagerEvents>> eventSink_;
  com::ComPtr<EventSink<_IVORNDEvents>> vornSink_;
  com::SinkConnection tankLink_;
  com::SinkConnection engineLink_;
  com::SinkConnection salesLink_;
  com::SinkConnection eventLink_;
  com::SinkConnection vornLink_;

  CLeakReportTable complianceReports_{false};
  CLeakReportTable detailReports_{true};
  CLeakTestTable leakTests_;
  WindowTickDeadline tick_;
  WindowTickDeadline pumpPoll_;
  COfflineMode offline_{lock_};
  std::atomic<bool> stopping_{false};
  ReplayFactory replayFactory_;
};

}  // namespace zem::zov
