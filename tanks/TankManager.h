// CTankManager: the spine of TankUnit. It answers the module commands, owns the tank
// list, listens to the peers whose events drive the tanks and runs the worker that does
// all the tank work on a 500 ms rhythm (the work itself: TankCycleHooks).
//
// Threads and locks:
//  - The tank-list lock (TankListLock) is the outermost lock: the worker holds it for a
//    whole pass, the commands while they change the list. It is re-entrant on its own
//    thread. Events raised while a thread holds it are fired on that thread, in order,
//    once it has released it, so a subscriber that reads the tank inventory from its
//    handler (from another process too) never waits for the lock its caller holds.
//  - Sinks run on the peers' threads and take only a tank's data lock or the queue lock,
//    then set the wake event.
//  - NewConfiguration is fired on the command's thread, with no lock held.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/ComErrorHook.h"
#include "common/TickDeadline.h"
#include "common/WorkerThread.h"
#include "common/interfaces/ErrorInfo.h"
#include "common/interfaces/Pnethub.h"
#include "common/interfaces/SalesUnit.h"
#include "common/interfaces/TankUnit.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Object.h"
#include "platform/os/Event.h"
#include "platform/time/OleDate.h"
#include "platform/time/ZemTime.h"
#include "tanks/Tank.h"
#include "tanks/TankCycleHooks.h"
#include "tanks/TankEventQueue.h"
#include "tanks/TankGroup.h"
#include "tanks/ShiftSchedule.h"
#include "tanks/TankUnitSettings.h"

namespace zem::tanks {

// The result of a module command in the wrong state (ERROR_INVALID_OPERATION).
inline constexpr HRESULT kInvalidOperation = 4317;
inline constexpr const char* kTankUnitKey = "Software\\Brevik\\ZEM\\TankUnit";
inline constexpr const char* kDefaultTmpFilePath = "\\Disk\\ZEM\\Tmp";
// Longest TmpFilePath value in characters (a buffer of 1044 bytes of wide characters).
inline constexpr std::size_t kMaxTmpFilePath = 521;
// A sink connection that is not made.
inline constexpr DWORD kNoCookie = 0xFEFEFEFE;

// Module states.
enum : std::int16_t { kStateNone = 0, kStateInitialised = 1, kStateStarted = 2 };

class TankDb;

class CTankManager final
    : public com::Object<CTankManager, ITankManager, ISupportErrorInfo, com::ConnectionPointContainerImpl> {
 public:
  static constexpr bool kPerProcess = true;
  static constexpr DWORD kWorkerPeriodMs = 500;
  static constexpr std::size_t kLoopEventLogThreshold = 10;
  static constexpr std::uint32_t kPeriodCheckMs = 30000;

  CTankManager();
  ~CTankManager() override;

  // ITankManager
  HRESULT Reload() override;
  HRESULT Start(std::int32_t nState) override;
  HRESULT Stop(std::int32_t nState) override;
  // ISupportErrorInfo: S_OK for ITankManager only.
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

  // The rules of each member are those of its description (common/interfaces/TankUnit.h).
  HRESULT get_TankByIdVB(std::int32_t Id, ITank** pp) override;
  HRESULT NumberOfTanks(std::int32_t* pVal) override;
  HRESULT NumberOfTankGroups(std::int32_t* pVal) override;
  HRESULT get_TankVB(std::int32_t Idx, ITank** pp) override;
  HRESULT get_TankByAddressVB(std::uint32_t Address, ITank** pp) override;
  HRESULT get_GroupVB(std::int32_t Idx, IDispatch** pp) override;
  HRESULT get_GroupByIdVB(std::int32_t Id, IDispatch** pp) override;
  HRESULT get_Tank(std::int32_t Idx, const GUID* riid, ITank** pp) override;
  HRESULT get_TankById(std::int32_t Id, const GUID* riid, ITank** pp) override;
  HRESULT get_TankByAddress(std::uint32_t Address, const GUID* riid, ITank** pp) override;
  HRESULT get_Group(std::int32_t Idx, const GUID* riid, IDispatch** pp) override;
  HRESULT get_GroupById(std::int32_t Id, const GUID* riid, IDispatch** pp) override;
  HRESULT get_ConfTankMinTemperature(double* pVal) override;
  HRESULT get_ConfTankMaxTemperature(double* pVal) override;
  HRESULT get_ConfTankMaxTemperatureDifference(double* pVal) override;
  HRESULT get_ConfTankReferenceTemperature(std::int32_t* pVal) override;
  HRESULT get_ConfTankBadReadingLimit(std::int16_t* pVal) override;
  HRESULT get_ConfTankHistoryToUse(std::int16_t* pVal) override;
  HRESULT get_ConfTankActivityRate(double* pVal) override;
  HRESULT get_ConfTankDebounceOn(std::int16_t* pVal) override;
  HRESULT get_ConfTankDebounceOnWeight(std::int16_t* pVal) override;
  HRESULT get_ConfTankDebounceOff(std::int16_t* pVal) override;
  HRESULT get_ConfTankDebounceOffWeight(std::int16_t* pVal) override;
  HRESULT get_ConfTankLeakRate(double* pVal) override;
  HRESULT get_ConfTankLeakTestDeliveryDelay(std::uint32_t* pVal) override;
  HRESULT get_ConfTankLeakTestActivityDelay(std::uint32_t* pVal) override;
  HRESULT get_ConfTankLeakTestPowerFailureDelay(std::uint32_t* pVal) override;
  HRESULT get_ConfTankLeakTestProbeFailureDelay(std::uint32_t* pVal) override;
  HRESULT get_ConfVolumetricTankLeakRate(double* pVal) override;
  HRESULT get_ConfVolumetricTankLeakTestDeliveryDelay(std::uint32_t* pVal) override;
  HRESULT get_ConfVolumetricTankLeakTestActivityDelay(std::uint32_t* pVal) override;
  HRESULT get_ConfVolumetricTankLeakTestPowerFailureDelay(std::uint32_t* pVal) override;
  HRESULT get_ConfVolumetricTankLeakTestProbeFailureDelay(std::uint32_t* pVal) override;
  HRESULT get_ConfMeasuredDensityTolerance(std::uint32_t* pVal) override;
  HRESULT SaveTanksInventory() override;
  HRESULT get_ConfStaticLeakTestClearAlarm(std::int32_t* pVal) override;
  HRESULT get_ConfEndOfDayTime(std::int16_t* pVal) override;
  HRESULT SaveTanksInventoryWait(std::uint32_t* pVal) override;
  HRESULT EndOfPeriodRequest(std::int32_t Type) override;
  HRESULT EndOfPeriodRequestName(std::int32_t Type, std::int32_t UserId, const zem::com::Bstr& PeriodName) override;
  HRESULT SetBookstock(std::int32_t TankId, double Bookstock, double BookstockTemp, double BookstockDensity, double BookstockDensityTemp, zem::com::Variant* BookstockNet, zem::com::Variant* BookstockBaseTemp, zem::com::Variant* BookstockBaseDensity) override;
  HRESULT GetBookstock(std::int32_t TankId, zem::com::Variant* Bookstock, zem::com::Variant* BookstockTemp, zem::com::Variant* BookstockNet, zem::com::Variant* BookstockBaseTemp, zem::com::Variant* BookstockBaseDensity) override;
  HRESULT SetBookstockDB(std::int32_t DeliveryId, double Bookstock, double BookstockTemp, double BookstockDensity, double BookstockDensityTemp, zem::com::Variant* BookstockNet, zem::com::Variant* BookstockBaseTemp, zem::com::Variant* BookstockBaseDensity) override;


  // ---- inventory (TankInventory.h) ----
  // The store pass over every requesting tank (takes the tank-list lock): 0 or the last
  // store code met.
  int StoreInventories();

  // ---- period ends ----
  // A client's request to close the running day (Type 0) or shift now: S_OK when a tank
  // took it, E_ABORT when none did, E_PENDING for a shift while a tank without pump data
  // has one pending, E_FAIL for a group without a first member.
  HRESULT EndOfPeriodRequestService(std::int32_t type, std::int32_t userId, const com::Bstr& periodName);
  // Logs, fires NewEndOfPeriodRequest and moves the last day end (type 0) or shift end.
  void AnnounceEndOfPeriod(std::int32_t tankId, std::int32_t type);
  ZEMTIME_CZEMTIME LastDayEnd() const;
  ZEMTIME_CZEMTIME LastShiftEnd() const;

  // ---- the sinks (run on the peers' threads) ----
  HRESULT onDataProbe(std::uint32_t pnetId, std::uint32_t status);
  HRESULT onDataDensity(std::uint32_t pnetId, std::uint32_t status);
  HRESULT onSalesData(std::int32_t tankId);
  HRESULT onSalesStatus(std::int32_t tankId);
  HRESULT onSiteState(std::int32_t open);
  HRESULT onAlarmChange(std::int32_t type, std::int32_t sourceType, std::int32_t sourceId, std::int32_t channel,
                        std::int32_t state);
  HRESULT onLLDActivityState(std::int32_t tankId, std::int32_t state);

  // ---- the worker's passes (public so that tests run them on their own thread) ----
  void OnSignalPass();
  void OnTimeoutPass();
  // Once per clock second (the caller holds the tank-list lock).
  void RunSecondCycle();
  HRESULT ProcessLeakReportEventEnd(std::int32_t type, std::int32_t sourceType, std::int32_t sourceId,
                                    std::int32_t channel, std::int32_t state);
  HRESULT ProcessLldActivity(std::int32_t tankId, std::int32_t state);
  // 1 = running, 0 = stopping; always 0.
  HRESULT SaveTanksCalculatedData(int running);

  // ---- the tank-list lock ----
  class TankListLock {
   public:
    explicit TankListLock(CTankManager& m);
    ~TankListLock();
    TankListLock(const TankListLock&) = delete;
    TankListLock& operator=(const TankListLock&) = delete;

   private:
    CTankManager& m_;
  };

  // ---- the configuration load (CMD_INIT, tank-list lock taken inside) ----
  // Every field of the settings to its default.
  void ApplyDefaultSetup();
  // The module settings and the shifts; the error that ended the load early, else a
  // success code.
  HRESULT LoadConfiguration();
  // The tank list and the group list; appends the id of every tank row to ids. S_OK, or
  // the DataAccess error that ended the load.
  HRESULT LoadTanksConfiguration(std::vector<std::int32_t>& ids);
  const TankUnitSettings& Settings() const { return settings_; }
  const ShiftSchedule& Shifts() const { return shifts_; }

  // ---- for the hooks (tank-list lock held) ----
  void AddTank(com::ComPtr<CTank> tank);
  std::size_t TankCount() const { return tanks_.size(); }
  CTank& TankAt(std::size_t index) const { return *tanks_[index]; }
  int FindTankIndexById(std::int32_t id) const;
  std::size_t GroupCount() const { return groups_.size(); }
  CTankGroup& GroupAt(std::size_t index) const { return *groups_[index]; }
  int FindGroupIndexById(std::int32_t id) const;
  int FindTankIndexByAddress(std::uint32_t address) const;
  // Also gives the meter's slot (0..3, or kReferenceMeterSlot).
  int FindTankIndexByDensityMeter(std::uint32_t address, int* slot) const;

  // ---- group services (TankGroupServices.cpp; tank-list lock held) ----
  // A tank without group (group id 0) is a group of one: its own leader and only member.
  // Members are numbered from 1; "every member" is n = 1..MemberCount(tank), member n by
  // GetGroupMember (the tank itself without group), the count read again at each step.
  int MemberCount(const CTank& tank) const;
  // 1 for group id 0; 0 unless started; else the tanks with that group id, at most 9.
  int CountGroupMembers(std::int32_t groupId) const;
  // The n-th tank (1..9) in list order with that group id; null for group id 0.
  CTank* GetGroupMember(std::int32_t groupId, int n) const;
  // Member n (1..9) of the tank's group object, else by its group id; null without group.
  CTank* Member(const CTank& tank, int n) const;
  // Member n of "every member" (above).
  CTank* VisitedMember(CTank& tank, int n) const;
  bool IsGroupLeader(const CTank& tank) const;
  // A member's level trend is rising (state 2).
  bool AnyMemberActive(CTank& tank) const;
  // The leader's totalizers have values and every member is up, without warning, with
  // product and water level, temperature, gross product and water volume.
  bool GroupDataComplete(CTank& leader) const;
  // Every member is up, without warning, with a product level.
  bool GroupLevelsKnown(CTank& tank) const;
  // The state file of every member (missing members skipped).
  void SaveGroupCalculated(CTank& tank);
  // Sales data of the leader's group (debug records 5 and 8); nothing for a non-leader.
  void SetSalesTotals(std::int32_t tankId, double totalizer, double compensated, std::int32_t dataType);
  // The pump activity bit 0x40 of the group (debug records 4 and 7); nothing for a non-leader.
  void SetPumpActivity(std::int32_t tankId, std::int32_t state);
  // The reference snapshot of every member when the group's data are complete; then the
  // leader's group deadline is due (1 ms).
  void TakeGroupSnapshot(CTank& tank);
  // The user time of the time library, broken down (nothing when calendar is null).
  static void LocalNow(zem::time::CalendarTime* calendar);

  // Events of _ITankManagerEvents; while this thread holds the tank-list lock they wait
  // for its release.
  void FireNewData(std::int32_t tankId, std::uint32_t status);
  void FireNewTankTLTRequest(std::int32_t tankId, std::int32_t type);
  void FireNewReport(std::int32_t tankId, std::int32_t reportType, std::int32_t reportId);
  void FireNewEndOfPeriodRequest(std::int32_t tankId, std::int32_t requestType);

  std::int16_t State() const { return state_.load(); }
  // The continuous time at the manager's construction (the base of the power-failure delay).
  CZemTime ModuleStartTime() const { return moduleStart_; }
  // The writer rule of the members that change the inventory: logged with the caller;
  // a program of another process that the Writers list does not name is refused.
  static bool AllowWriter(const char* member);
  std::string TmpFilePath() const;
  bool SiteOpen() const { return siteStateFlag_.load() != 0; }
  bool CalculatedDataSaved() const { return calculatedDataSaved_.load() != 0; }
  const CTankEventQueue& Queue() const { return queue_; }
  // Started with 30000 ms by CMD_START; read and restarted by the period check (tank-list
  // lock held).
  WindowTickDeadline& PeriodCheckDeadline() { return periodCheck_; }
  unsigned long WorkerThreadId() const { return worker_.ThreadId(); }
  // The per-tank work; the manager owns it (nullptr restores the module's own work, the
  // TankWork hooks). Set it while the worker is stopped.
  void SetHooks(std::unique_ptr<TankCycleHooks> hooks);
  TankCycleHooks& Hooks() { return *hooks_; }
  // The peers that probe processing reads (null when not connected), set at CMD_START under
  // the tank-list lock and read under it by the worker.
  IPNetHost* PNetHostPeer() const { return pnetHost_.get(); }
  ISalesManager* SalesPeer() const { return salesManager_.get(); }

 private:
  class Worker final : public CWorkerThread {
   public:
    explicit Worker(CTankManager& m) : m_(m) {}
    ~Worker() override { Stop(INFINITE); }

   protected:
    void OnStart() override;
    void OnSignal() override { m_.OnSignalPass(); }
    void OnTimeout() override { m_.OnTimeoutPass(); }

   private:
    CTankManager& m_;
  };

  // A peer module and the connection of this manager's sink (an EventSink of the peer's
  // event interface) to it.
  struct Peer {
    com::ComPtr<IUnknown> object;
    IID events{};
    DWORD cookie = kNoCookie;
    com::ComPtr<IUnknown> sink;
  };
  enum PeerIndex { kPNetHost, kSales, kSite, kEventManager, kLld, kPeerCount };

  // A deferred event: DISPID and arguments.
  struct PendingEvent {
    DISPID dispid;
    std::vector<std::int32_t> args;
  };

  // The module commands without the writer rule (Reload runs them).
  HRESULT StartCommand(std::int32_t nState);
  HRESULT StopCommand(std::int32_t nState);
  // A new client copy of the tank at index into *pp: S_OK or E_FAIL (lock held).
  HRESULT TankCopy(std::size_t index, ITank** pp);
  // A new client copy of the group at index into *pp (lock held).
  HRESULT GroupCopy(std::size_t index, IDispatch** pp);
  // The search of the tank getters: the first match for which a copy is made.
  template <class Match>
  HRESULT FindTankCopy(Match&& match, ITank** pp);

  HRESULT InitModule();
  HRESULT StartModule();
  HRESULT StopModule();
  HRESULT FiniModule();
  void ReadTmpFilePath();
  // After every change of tanks_ (tank-list lock held).
  void PublishList();
  // The tank of the sinks' view for which `match` holds, or null.
  template <class Match>
  com::ComPtr<CTank> SinkTank(Match&& match) const;
  // Takes a tank out of the list (marked released); tank-list lock held, the groups
  // released before (a group reaches its members by plain pointers).
  void RemoveTankAt(std::size_t index);
  // Releases every tank, last first, and every group (tank-list lock held).
  void ReleaseTanks();
  void ReleaseGroups();
  // The two loads; a failing guarded DataAccess call abandons them.
  HRESULT LoadSettings();
  HRESULT LoadTanks(std::vector<std::int32_t>& ids);
  // The group walk of the tank list load: db open; S_OK or E_FAIL.
  HRESULT BuildGroups(TankDb& db);
  void LoadTanksCalculatedData(std::vector<std::int32_t>& ids);
  void InitLldActivity();
  void ConnectPeers();
  void DisconnectPeers();
  void ReleasePeers();
  bool ConnectPeer(PeerIndex index, const char* progId, IUnknown* sink, const IID& events);
  void ReadSiteState();
  void PushEvent(const TankManagerEvent& event, const char* what);
  void ProcessQueue();
  void MinuteRotation();
  void Fire(DISPID dispid, std::vector<std::int32_t> args);
  void FireNow(DISPID dispid, const std::vector<std::int32_t>& args);
  void FireNewConfiguration(std::int32_t status);
  // Runs one hook call as its own operation: an abandoned one ends there.
  template <class F>
  void Guarded(F&& operation) {
    RunAbandonable(std::forward<F>(operation));
  }

  const CZemTime moduleStart_ = GetClassContinueTime();
  std::atomic<std::int16_t> state_{kStateNone};
  std::recursive_mutex commandLock_;  // one module command at a time (Reload runs the others)

  mutable std::recursive_mutex listLock_;
  std::thread::id listOwner_;  // valid while listDepth_ > 0
  int listDepth_ = 0;
  std::vector<PendingEvent> pending_;  // under listLock_
  std::vector<com::ComPtr<CTank>> tanks_;
  std::vector<com::ComPtr<CTankGroup>> groups_;
  TankUnitSettings settings_;
  ShiftSchedule shifts_;
  // The list as the sinks see it: a copy published after every change, so that a sink
  // finds its tank without the tank-list lock, and a tank outlives a late event.
  std::atomic<std::shared_ptr<const std::vector<com::ComPtr<CTank>>>> sinkView_;
  std::unique_ptr<TankCycleHooks> hooks_;
  std::string tmpFilePath_;
  std::atomic<std::int32_t> calculatedDataSaved_{1};
  std::atomic<std::int32_t> siteStateFlag_{1};
  std::int16_t lastSecond_ = 60;
  std::int16_t lastMinute_ = 60;
  std::uint32_t rotationIndex_ = 0;
  WindowTickDeadline periodCheck_;
  // The last announced period ends: written by the worker and by clients' threads.
  mutable std::mutex periodLock_;
  ZEMTIME_CZEMTIME lastDayEnd_;
  ZEMTIME_CZEMTIME lastShiftEnd_;

  CTankEventQueue queue_;
  Peer peers_[kPeerCount];
  com::ComPtr<IPNetHost> pnetHost_;
  com::ComPtr<ISalesManager> salesManager_;
  com::ConnectionPoint* events_ = nullptr;
  zem::os::Event wake_{false, false};  // auto-reset, unsignalled
  Worker worker_;
};

}  // namespace zem::tanks
