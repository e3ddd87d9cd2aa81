// CLldManager (coclass LldManager, ILldManager, events _ILldManagerEvents): the module of
// the line leak detection. It loads the lines, connects to the probe network host (VLLD
// data), the pump line control (line changes), the tank inventory (timed leak test
// requests) and the event manager (alarms), turns every peer event into a record of its
// input queue and runs one worker that hands the records to the lines and runs their
// cycles. It keeps the activity table behind IsTankActive and TankActivity.
//
// One object per process: the module's class object hands out ProcessInstance(). Tests
// may make managers of their own (MakeObject), which they stop and release at the end.
//
// Threads and locks: module commands and Reload run one at a time (the command lock);
// the manager's lock (re-entrant, shared with the lines, their tests and the tables)
// guards the lines and the activity table; the queue has its own lock. NewTest and
// TankActivity raised under the manager's lock are kept per thread and fired in order
// once the lock is released, on the same thread, so a sink may call back.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "common/EventSink.h"
#include "common/WorkerThread.h"
#include "common/interfaces/EventManager.h"
#include "common/interfaces/LldUnit.h"
#include "common/interfaces/Pnethub.h"
#include "common/interfaces/TankUnit.h"
#include "common/interfaces/VORNLib.h"
#include "lld/LldActivity.h"
#include "lld/LldConfigRows.h"
#include "lld/LldInputQueue.h"
#include "lld/LldLine.h"
#include "lld/LldLineData.h"
#include "lld/LldLineHost.h"
#include "lld/LldLineTable.h"
#include "lld/LldReports.h"
#include "lld/LldTestRows.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Object.h"
#include "platform/com/ProcessInstance.h"
#include "platform/com/SinkConnection.h"
#include "platform/os/Event.h"

namespace zem::lld {

inline constexpr HRESULT kWrongState = 4317;

class CLldManager final : public com::Object<CLldManager, ILldManager, com::ConnectionPointContainerImpl>,
                          public CLldLineHost,
                          private CWorkerThread {
 public:
  static constexpr DWORD kPeriodMs = 1000;
  enum ModuleState : int { kCreated = 0, kInitialised = 1, kRunning = 2 };

  CLldManager();
  static CLldManager* ProcessInstance() { return com::KeepProcessInstance<CLldManager>(); }

  // ---- ILldManager ----
  HRESULT Reload() override;
  HRESULT Start(std::int32_t State) override;
  HRESULT Stop(std::int32_t State) override;
  HRESULT NumberOfLines(std::int32_t* pNumLines) override;
  HRESULT get_ById(std::int32_t Id, ILldLine** ppLine) override;
  HRESULT get_Line(std::int32_t Index, ILldLine** ppLine) override;
  HRESULT IsTankActive(std::int32_t TankId, std::int32_t* pState) override;
  HRESULT ClearLeakAlarm(std::int32_t iEventId) override;

  // ---- the peers' events (their threads): they read the peer and queue ----
  void OnVlldData(std::int32_t pnetId, std::int32_t status);
  void OnVornChange(std::int32_t lineId, std::int32_t status);
  void OnTltRequest(std::int32_t tankId, std::int32_t type);

  // ---- CLldLineHost ----
  IVORND* Vornd() override { return vornRaw_.load(); }
  CLldReportCache& Reports() override { return reports_; }
  CLldLineData& LineData() override { return lineData_; }
  CLldTestRowTable& TestRows() override { return testRows_; }
  CLldTestLimitTable& TestLimits() override { return limits_; }
  int ErrCounterLimit() override { return errCounterLimit_; }
  void SetLineActive(int lineId, bool on) override { activity_.SetLineActive(lineId, on); }
  void FireNewTest(int lineId, int result) override;

  // ---- for tests ----
  int State() const { return state_.load(); }
  std::shared_ptr<LldLock> Lock() { return lock_; }
  com::ComPtr<CLldLine> LineById(int id);
  std::size_t QueuedRecords() { return queue_.Size(); }
  CLldInputQueue& Queue() { return queue_; }
  // Pushes a record as a peer's event does (and wakes the worker).
  void Push(const LldInput& input);
  // A worker pass on the calling thread (the worker must not run).
  void SignalPass() { OnSignal(); }
  void TimeoutPass() { OnTimeout(); }

 protected:
  ~CLldManager() override;

 private:
  // Worker hooks (LldManagerWorker.cpp).
  void OnStart() override;
  void OnSignal() override;
  void OnTimeout() override;
  void OnExit() override;
  void DispatchAll();
  void ApplyTltRequests();
  void Dispatch(const LldInput& input);

  HRESULT InitModule();
  HRESULT FiniModule();
  HRESULT LoadConfiguration();
  void LogConfiguration();
  void RecoverState();
  void Advise();
  void Unadvise();
  void ShutdownLines();
  void Post(DISPID dispid, std::int32_t a, std::int32_t b);
  // Fires what this thread posted; never with the manager's lock held.
  void FlushEvents();
  std::vector<com::ComPtr<CLldLine>> Lines();

  std::mutex commandLock_;
  std::shared_ptr<LldLock> lock_ = std::make_shared<LldLock>();
  std::atomic<int> state_{kCreated};
  com::ConnectionPoint* events_ = nullptr;

  std::mutex peersLock_;
  com::ComPtr<IPNetHost> pnetHost_;
  com::ComPtr<IVORND> vornd_;
  com::ComPtr<ITankManager> tankManager_;
  com::ComPtr<IEventManager> eventManager_;
  std::atomic<IVORND*> vornRaw_{nullptr};
  com::ComPtr<EventSink<_IPNetHostEvents>> pnetSink_;
  com::ComPtr<EventSink<_IVORNDEvents>> vornSink_;
  com::ComPtr<EventSink<_ITankManagerEvents>> tankSink_;
  com::SinkConnection pnetLink_;  // pnetSink_ on pnetHost_
  com::SinkConnection vornLink_;  // vornSink_ on vornd_
  com::SinkConnection tankLink_;  // tankSink_ on tankManager_

  CLldLineTable lines_;
  CLldTestRowTable testRows_{lock_};
  CLldTestLimitTable limits_{lock_};
  CLldLineData lineData_{lock_};
  CLldReportCache reports_{lock_};
  int errCounterLimit_ = kDefaultErrCounterLimit;
  CLldActivityTable activity_;

  CLldInputQueue queue_;
  zem::os::Event wake_{false, false};
  std::mutex tltLock_;
  std::vector<std::pair<std::int32_t, std::int32_t>> tltRequests_;  // (tank, type)
};

}  // namespace zem::lld
