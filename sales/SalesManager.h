// CSalesManager: the pump sales module's root object, one per process. Protocol engines
// queue pump and tank transactions and states; the probe network host's onDataLIM queues
// the relay states of its LIM units. The worker (1000 ms period, log channel
// "zem/sales") hands each message to the sales model, runs its tick and announces the
// changed tanks; the state file keeps the totalisers across restarts.
//
// Locking: module commands run one at a time; the manager lock guards the model, the
// last transaction, the protocol mark and the save deadline; the state files have their
// own lock, taken before the manager lock and held by a load from the model's rebuild to
// its restore; the queue has its own mutex and is never taken together with the manager
// lock; the peer pointers have another. Events are fired on the worker with no lock held.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "common/EventSink.h"
#include "common/StrictTickDeadline.h"
#include "common/WorkerThread.h"
#include "common/interfaces/Pnethub.h"
#include "common/interfaces/SalesUnit.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Object.h"
#include "platform/com/SinkConnection.h"
#include "platform/os/Event.h"
#include "sales/SalesConfig.h"
#include "sales/SalesModel.h"
#include "sales/SalesQueue.h"

namespace zem::sales {

// Settings: HKEY_LOCAL_MACHINE "Software\Brevik\SalesUnit": QueueWaitMs (DWORD, default
// 2000): how long a full queue holds a producer; Writers: the programs that may call
// Transaction, SetProtocol and ChangeHoseOffsets (common/WriterRule.h; unset: any).
inline constexpr const char* kSalesSettingsKey = "Software\\Brevik\\SalesUnit";
inline constexpr DWORD kDefaultQueueWaitMs = 2000;
inline constexpr std::uint32_t kSaveIntervalMs = 900000;

class CSalesManager final : public com::Object<CSalesManager, ISalesManager, com::ConnectionPointContainerImpl> {
 public:
  static constexpr bool kPerProcess = true;
  static constexpr DWORD kWorkerPeriodMs = 1000;

  CSalesManager();
  ~CSalesManager() override;

  // IModuleControl
  HRESULT Reload() override;
  HRESULT Start(std::int32_t nState) override;
  HRESULT Stop(std::int32_t nState) override;
  // ISalesManager
  HRESULT Transaction(std::uint32_t SeqNo, std::int32_t PumpNo, std::int32_t HoseNo, double VendVolume1,
                      double VendVolume2, double Totalizer1, double Totalizer2, double MaxTotal) override;
  HRESULT PumpStatus(std::int32_t PumpNo, std::int32_t PumpStatus, std::int32_t HoseNo,
                     std::int32_t HoseStatus) override;
  HRESULT Sale(std::int32_t TankId, double* pTotalizer, double* pTotalizerComp, double* pSale, double* pSaleComp,
               std::int32_t* pDataType) override;
  HRESULT Status(std::int32_t TankId, std::int32_t* pStatus) override;
  HRESULT TankTransaction(std::int32_t TankId, double VendVolume, double Totalizer, double MaxTotal) override;
  HRESULT TankStatus(std::int32_t TankId, std::int32_t State) override;
  HRESULT GroupOpen() override;
  HRESULT GroupClose() override;
  HRESULT SetProtocol(std::int32_t Type) override;
  HRESULT UnsetProtocol(std::int32_t Type) override;
  HRESULT get_HoseOffset1(std::int32_t PumpNo, std::int32_t HoseNo, double* pVal) override;
  HRESULT get_HoseOffset2(std::int32_t PumpNo, std::int32_t HoseNo, double* pVal) override;
  HRESULT ChangeHoseOffsets(std::int32_t PumpNo, std::int32_t HoseNo, double Offset1, double Offset2) override;

  // Words 4 to 11 of a LIM message from the unit's relay states and error register; false
  // without a host or unit, or when a read fails.
  static bool ReadLimStates(IPNetHost* host, std::int32_t pnetId, SalesMessage* message);
  // The probe network host's onDataLIM, on its thread.
  void OnDataLim(std::int32_t pnetId, std::int32_t status);
  // The worker's steps (tests call them on a manager whose worker does not run).
  void OnWorkerSignal();
  void OnWorkerTimeout();
  // Writes both state files with the flag; false when one could not be written.
  bool SaveState(int running);
  // For tests: the model under the manager lock, the queued messages.
  void InspectSite(const std::function<void(const cSite&)>& look);
  int SiteMode();
  int ProtocolMode();
  std::size_t QueuedMessages() { return queue_.Size(); }

 private:
  class Worker final : public CWorkerThread {
   public:
    Worker(CSalesManager* owner, zem::os::Event* wake, DWORD period) : CWorkerThread(wake, period), owner_(owner) {}
    ~Worker() override { Stop(INFINITE); }

   protected:
    void OnStart() override;
    void OnSignal() override { owner_->OnWorkerSignal(); }
    void OnTimeout() override { owner_->OnWorkerTimeout(); }
    void OnExit() override;

   private:
    CSalesManager* owner_;
  };

  bool Queue(const SalesMessage& message);  // false when the full queue dropped it
  // Takes and dispatches every queued message; how many.
  std::size_t DispatchQueued();
  void Dispatch(const SalesMessage& message);
  void FireChanges();
  void SaveIfDue();
  void LoadConfig();
  // With fileLock_ held.
  void RestoreStateLocked();
  bool SaveStateLocked(int running);
  void Advise();
  void Unadvise();
  com::ComPtr<IPNetHost> PNetHost();

  std::mutex commands_;  // one module command (Start, Stop, Reload) at a time
  std::mutex lock_;     // the manager lock
  cSite site_;
  SalesTables tables_;
  struct LastTransaction {
    std::uint32_t seqNo;
    std::int32_t pump;
  };
  std::optional<LastTransaction> lastTransaction_;
  bool protocolClaimed_ = false;
  std::uint8_t restoreFlag_ = 0;
  StrictTickDeadline saveDeadline_;
  std::mutex fileLock_;  // the state files: one writer at a time, none during a load

  com::ConnectionPoint* events_;
  CSalesQueue queue_;
  zem::os::Event wake_;
  Worker worker_;
  std::mutex peers_;
  com::ComPtr<IPNetHost> pnetHost_;
  com::ComPtr<EventSink<_IPNetHostEvents>> sink_;
  com::SinkConnection pnetLink_;  // sink_ on pnetHost_
};

}  // namespace zem::sales
