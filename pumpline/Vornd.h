// CVORND (coclass VORND, interface IVORND, events _IVORNDEvents): the pump line control's
// manager. It owns the lines (by id), the tanks they draw from and the set of alarm
// signals that take a tank off; it queues the probe network host's LIM data and the tank
// inventory's tank data from their threads and hands each message to every line, in
// line-id order, on its own worker. It keeps the lines file (each line's Inhibit) across
// restarts.
//
// One object per process: the module's class object hands out ProcessInstance(). Tests
// may make managers of their own (MakeObject), which they stop and release, after their
// lines, at the end.
//
// Threads and locks: module commands and Reload run one at a time (the command lock);
// the object lock (re-entrant) guards the line and tank tables for look-ups, creation
// and the end of a reload; the queue has its own lock; events are fired with no lock
// held, so a sink may call back into the manager. The worker reads the line table without
// the lock: it changes only while the worker is parked (Reload) or stopped (CMD_FINI).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "common/EventSink.h"
#include "common/EventThread.h"
#include "common/interfaces/Pnethub.h"
#include "common/interfaces/TankUnit.h"
#include "common/interfaces/VORNLib.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Object.h"
#include "platform/com/ProcessInstance.h"
#include "platform/com/SinkConnection.h"
#include "platform/os/Event.h"
#include "pumpline/VornConfiguration.h"
#include "pumpline/VornLine.h"
#include "pumpline/VornMessageQueue.h"
#include "pumpline/VornOwner.h"
#include "pumpline/VornTank.h"

namespace zem::vorn {

// Settings below HKEY_LOCAL_MACHINE: kVornSettingsKey "QueueLimit" (DWORD, messages
// before the queue merges, default 1024); the writer rule's "Writers" of the module
// commands (Reload, Start, Stop) under the key below.
inline constexpr const char* kVornCommandsKey = "Software\\Brevik\\vornd\\Commands";

enum ModuleState : int { kNotInitialised = 0, kInitialised = 1, kRunning = 2 };

inline constexpr HRESULT kWrongState = 4317;

class CVORND final : public com::Object<CVORND, IVORND, com::ConnectionPointContainerImpl>,
                     public IVornOwner,
                     public IVornConfigTarget,
                     private CEventThread {
 public:
  static constexpr DWORD kWorkerTimeoutMs = 500;

  CVORND();
  // The process's one manager, made on the first request of the class object.
  static CVORND* ProcessInstance() { return com::KeepProcessInstance<CVORND>(); }

  // ---- IModuleControl ----
  HRESULT Reload() override;
  HRESULT Start(std::int32_t nCmd) override;
  HRESULT Stop(std::int32_t nCmd) override;
  // ---- IVORND ----
  HRESULT get_NumberOfLines(std::int32_t* pVal) override;
  HRESULT get_VORNLine(std::int32_t Id, IVORNLine** pVal) override;
  HRESULT get_VORNLineAt(std::int32_t Idx, IVORNLine** pVal) override;
  HRESULT get_IsTankActive(std::int32_t Id, std::int32_t* pVal) override;
  HRESULT get_IsTankIdle(std::int32_t Id, std::int32_t* pVal) override;
  HRESULT get_IsTankMaster(std::int32_t Id, std::int32_t* pVal) override;
  HRESULT get_IsLineActive(std::int32_t Id, std::int32_t* pVal) override;
  HRESULT get_IsLineAtActive(std::int32_t Idx, std::int32_t* pVal) override;

  // ---- the peers' events (their threads); they queue and never touch a line ----
  virtual void OnLimData(std::int32_t pnetId, std::int32_t status);
  virtual void OnTankData(std::int32_t tankId, std::int32_t status);
  virtual void OnConfTank(std::int32_t tankId, std::int32_t status);

  // ---- IVornOwner ----
  IPNetHost* PNetHost() override { return pnetRaw_.load(); }
  ITankManager* TankManager() override { return tanksRaw_.load(); }
  bool IsOffSignal(std::uint32_t signal) override;
  void FireOnChange(std::int32_t lineId, std::int32_t status) override;
  void FireOnTank(std::int32_t tankId, std::int32_t state) override;
  void FireOnSelect(std::int32_t lineId, std::int32_t state) override;
  void SetDataEvent() override;
  void InhibitChanged(CVORNLine* line) override;
  void TankReleased(CVORNTank* tank) override;
  void RemoveLine(CVORNLine* line) override;

  // ---- IVornConfigTarget ----
  CVORNLine* FindOrCreateLine(std::int32_t id) override;
  CVORNTank* FindOrCreateTank(std::int32_t id) override;
  void AddOffSignal(std::uint32_t signal) override;

  // ---- for the module's tests ----
  int State() const { return state_.load(); }
  std::vector<com::ComPtr<CVORNLine>> Lines();
  com::ComPtr<CVORNLine> LineById(std::int32_t id);
  std::vector<std::int32_t> TankIds();
  std::vector<std::uint32_t> OffSignals();
  std::size_t QueuedMessages() const { return queue_.Size(); }
  bool LinesFileWritten() const { return written_.load(); }

 protected:
  ~CVORND() override;

 private:
  // The worker's hooks.
  int OnStart() override;
  void OnData() override;
  void OnTimeout() override;
  void OnExit() override;

  // Pause disconnects the sinks, then parks the worker; Resume lets it go on and
  // reconnects them.
  HRESULT PauseWorker();
  HRESULT ResumeWorker();
  void Advise();
  void Unadvise();
  HRESULT InitModule();
  HRESULT FiniModule();
  // Fresh LIM and tank messages for every line after a reload.
  void Refresh();
  void Queue(const VornMessage& message, std::uint32_t read);
  void Fire(DISPID dispid, std::int32_t id, std::int32_t value);
  void WriteLines();
  void ReadLines();
  void ReleaseLinesAndTanks();

  std::mutex commandLock_;
  std::recursive_mutex objectLock_;
  std::atomic<int> state_{kNotInitialised};
  com::ConnectionPoint* events_ = nullptr;

  std::mutex peersLock_;
  com::ComPtr<IPNetHost> pnetHost_;
  com::ComPtr<ITankManager> tankManager_;
  std::atomic<IPNetHost*> pnetRaw_{nullptr};
  std::atomic<ITankManager*> tanksRaw_{nullptr};
  com::ComPtr<EventSink<_IPNetHostEvents>> pnetSink_;
  com::ComPtr<EventSink<_ITankManagerEvents>> tankSink_;
  com::SinkConnection pnetLink_;  // pnetSink_ on pnetHost_
  com::SinkConnection tankLink_;  // tankSink_ on tankManager_

  std::map<std::int32_t, com::ComPtr<CVORNLine>> lines_;  // one reference each
  std::map<std::int32_t, CVORNTank*> tanks_;
  std::mutex offLock_;
  std::set<std::uint32_t> offSignals_;

  VornMessageQueue queue_;
  zem::os::Event dataEvent_{false, false};
  std::atomic<bool> dataEventActive_{false};
  std::atomic<bool> wakeRequested_{false};
  std::atomic<bool> linesDirty_{false};
  // Clear while the lines hold Inhibits that the file may not have: from its reading at
  // the worker's start until a write succeeds. A manager whose worker never ran has
  // nothing to write, so it does not empty the file at its end.
  std::atomic<bool> written_{true};
};

}  // namespace zem::vorn
