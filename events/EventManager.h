// The event and alarm manager: CEvent (one alarm, one tb_alarm row), CEventManager (the
// alarm list of the process, the connection point of _IEventManagerEvents, the delayed
// action worker) and the alarm action rules over tb_action x tb_actionarg.
//
// Locking: one recursive alarm-list lock per manager guards the list, every field of its
// events, their queues of delayed actions and the report requester pointer. Save and
// Change are fired, and action rules run, with that lock released, so a subscriber that
// blocks or calls back cannot stall other alarms.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/DazTable.h"
#include "common/WorkerThread.h"
#include "common/interfaces/EventManager.h"
#include "common/interfaces/ReportUnit.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Object.h"
#include "platform/os/Event.h"
#include "platform/time/ZemTime.h"

namespace zem::events {

class CEventManager;

// The fields of one alarm, in the order of its tb_alarm record.
struct AlarmFields {
  std::int32_t id = 0;
  std::int32_t state = EVENT_STATE_NEW;
  std::int32_t cls = 0;
  std::int32_t type = 0;
  std::int32_t sourceType = 0;
  std::int32_t sourceId = 0;
  std::int32_t sourceChannel = 0;
  float overstep = 0;
  std::uint64_t startSystem = 0;
  double startUser = 0;
  std::uint64_t endSystem = 0;
  double endUser = 0;
  std::uint64_t ackSystem = 0;  // 0: not acknowledged
  double ackUser = 0;
  std::int32_t link = 0;
  std::int32_t ackUserId = 0;
  std::int32_t endStatus = 0;
  float threshold = 0;
  bool modified = false;
};

// A tb_alarm row in transit.
class CAlarmRecord final : public CDazRecord {
 public:
  std::int32_t ReadRow(IROWKX* row) override;
  // Writes every column but alm_id when the record is modified (S_OK), else S_FALSE.
  HRESULT WriteRow(IROWKX* row) override;
  std::int32_t GetId() override { return f.id; }
  std::unique_ptr<CDazRecord> Clone() const override { return CloneOf(*this); }

  AlarmFields f;
};

// One queued delayed action of an alarm.
struct DelayedAction {
  CZemTime base;           // the alarm's StartTimeSystem
  std::uint32_t delay = 0;  // seconds
  bool ackCancel = false;
  std::int32_t ruleId = 0;
  std::int32_t alarmId = 0;
};

// On-states of the action rules.
enum OnState : int {
  kOnBegin = 1,
  kOnEndUnacked = 2,
  kOnAckActive = 3,
  kOnEndAcked = 4,
  kOnAckEnded = 5,
};

// One rule row (tb_action joined with tb_actionarg).
struct ActionRule {
  std::int32_t id = 0;
  std::int32_t signal = 0;
  std::int32_t object = 0;
  std::int32_t objectId = 0;
  std::int32_t objectSubId = 0;
  std::string onState;
  std::int32_t delay = 0;
  std::string ackCancel;
  std::int32_t code = 0;
  std::int32_t actionId = 0;
  std::int32_t arg1 = 0;
  std::int32_t arg2 = 0;
  std::string arg3;
};

class CEvent final : public com::Object<CEvent, IEvent>, public CDazItem {
 public:
  // An event of the manager (owner) or, created through its own coclass, of none: that
  // one keeps its values but refuses the transitions (E_UNEXPECTED).
  explicit CEvent(CEventManager* owner = nullptr);

  HRESULT Begin() override;
  HRESULT End() override;
  HRESULT Momentary() override;
  HRESULT Acknowledge() override;
  HRESULT get_Id(std::int32_t* pVal) override;
  HRESULT get_Class(std::int32_t* pVal) override;
  HRESULT put_Class(std::int32_t newVal) override;
  HRESULT get_Type(std::int32_t* pVal) override;
  HRESULT put_Type(std::int32_t newVal) override;
  HRESULT get_SourceType(std::int32_t* pVal) override;
  HRESULT put_SourceType(std::int32_t newVal) override;
  HRESULT get_SourceId(std::int32_t* pVal) override;
  HRESULT put_SourceId(std::int32_t newVal) override;
  HRESULT get_Overstep(float* pVal) override;
  HRESULT put_Overstep(float newVal) override;
  HRESULT get_StartTimeSystem(std::int64_t* pVal) override;
  HRESULT put_StartTimeSystem(std::int64_t newVal) override;
  HRESULT get_EndTimeSystem(std::int64_t* pVal) override;
  HRESULT put_EndTimeSystem(std::int64_t newVal) override;
  HRESULT get_AckTimeSystem(std::int64_t* pVal) override;
  HRESULT get_StartTimeUser(com::Variant* pVal) override;
  HRESULT put_StartTimeUser(const com::Variant& newVal) override;
  HRESULT get_EndTimeUser(com::Variant* pVal) override;
  HRESULT put_EndTimeUser(const com::Variant& newVal) override;
  HRESULT get_AckTimeUser(com::Variant* pVal) override;
  HRESULT get_State(std::int32_t* pVal) override;
  HRESULT get_Link(std::int32_t* pVal) override;
  HRESULT put_Link(std::int32_t newVal) override;
  HRESULT get_SourceChannel(std::int32_t* pVal) override;
  HRESULT put_SourceChannel(std::int32_t newVal) override;
  HRESULT get_AckUserId(std::int32_t* pVal) override;
  HRESULT put_AckUserId(std::int32_t newVal) override;
  HRESULT get_EndStatus(std::int32_t* pVal) override;
  HRESULT put_EndStatus(std::int32_t newVal) override;
  HRESULT get_Threshold(float* pVal) override;
  HRESULT put_Threshold(float newVal) override;

  // CDazItem: the list holds one reference, which Destroy gives back.
  void Destroy() override { Release(); }
  void CopyFrom(CDazRecord& record) override;
  void CopyTo(CDazRecord& record) override;

  // The manager's side; the caller holds the alarm-list lock.
  AlarmFields& Fields() { return f_; }
  std::vector<DelayedAction>& Queue() { return queue_; }
  // Queues the entry, or only renews delay and cancel flag of a queued one of its rule.
  void Enqueue(const DelayedAction& entry);

 private:
  std::recursive_mutex& Lock();
  template <class T>
  HRESULT Read(T AlarmFields::*field, T* out);
  template <class T>
  HRESULT Write(T AlarmFields::*field, T value);
  HRESULT ReadDate(double AlarmFields::*field, com::Variant* out);
  HRESULT WriteDate(double AlarmFields::*field, const com::Variant& value);
  // Writes the row (lock held); the caller fires Save afterwards.
  void Store();
  // Writes the row, then fires Save and Change with the lock released; gives the fields fired.
  AlarmFields StoreAndAnnounce(std::unique_lock<std::recursive_mutex>& lock);

  CEventManager* owner_;
  std::recursive_mutex ownLock_;  // for an event without manager
  AlarmFields f_;
  std::vector<DelayedAction> queue_;

 protected:
  ~CEvent() override;
};

class CEventManager final : public com::Object<CEventManager, IEventManager, com::ConnectionPointContainerImpl> {
 public:
  static constexpr bool kPerProcess = true;
  static constexpr int kInitialPassCountdown = 60;
  static constexpr DWORD kWorkerPeriodMs = 500;

  // passCountdown: worker time-outs to skip before delayed-action passes begin.
  explicit CEventManager(int passCountdown = kInitialPassCountdown, DWORD periodMs = kWorkerPeriodMs);
  ~CEventManager() override;

  // IModuleControl
  HRESULT Reload() override;
  HRESULT Start(std::int32_t State) override;
  HRESULT Stop(std::int32_t State) override;
  // IEventManager
  HRESULT Create(std::int32_t Id, IEvent** ppEvent) override;
  HRESULT Remove(std::int32_t Id) override;
  HRESULT get_ById(std::int32_t Id, IEvent** ppEvent) override;
  HRESULT get_Event(std::int32_t Index, IEvent** ppEvent) override;
  HRESULT NumberOfEvents(std::int32_t* pCount) override;
  HRESULT FindActive(std::int32_t Type, std::int32_t SourceType, std::int32_t SourceId, IEvent** ppEvent) override;
  HRESULT FindActiveInChannel(std::int32_t Type, std::int32_t SourceType, std::int32_t SourceId,
                              std::int32_t Channel, IEvent** ppEvent) override;

  // One worker time-out: counts down, then runs a delayed-action pass.
  void OnWorkerTimeout();
  CZemTime MarkTime();

  // For the events of this manager.
  std::recursive_mutex& AlarmLock() { return lock_; }
  void FireChange(const AlarmFields& f);
  void FireSave(std::int32_t id);
  void StoreAlarm(CEvent& event);
  // Selects the rules of the alarm's key for the on-state and runs them; with
  // allowDelay, rules with a delay are queued on the event instead. Lock not held.
  void RunRules(CEvent& event, const AlarmFields& key, int onState, bool allowDelay);

 private:
  class Worker final : public CWorkerThread {
   public:
    Worker(CEventManager* owner, zem::os::Event* wake, DWORD period)
        : CWorkerThread(wake, period), owner_(owner) {}
    ~Worker() override { Stop(INFINITE); }

   protected:
    void OnTimeout() override { owner_->OnWorkerTimeout(); }

   private:
    CEventManager* owner_;
  };
  class AlarmInfo final : public CDazTableInfo {
   public:
    explicit AlarmInfo(CEventManager* m) : m_(m) {}
    CDazItem* CreateItem() override;
    void Lock() override { m_->lock_.lock(); }
    void Unlock() override { m_->lock_.unlock(); }
    std::string DatabaseName() override { return {}; }
    std::string TableName() override { return "tb_alarm"; }
    std::string SelectText() override { return "SELECT * FROM tb_alarm"; }
    std::string WhereAllText() override { return " WHERE alm_state < '2'"; }
    std::string WhereIdText() override { return " WHERE alm_id = "; }

   private:
    CEventManager* m_;
  };

  CEvent* Listed(int index) const { return static_cast<CEvent*>(alarms_.At(index)); }
  void LoadPendingState();
  void RequeueAll();
  void RequeueDelayed(CEvent& event, CZemTime mark);
  void RunDuePass();
  void ExecuteRule(const ActionRule& rule, std::int32_t alarmId, const com::ComPtr<IReportRequester>& requester);
  void SavePendingActions();
  void LoadPendingActions();
  com::ComPtr<IReportRequester> Requester();

  std::recursive_mutex lock_;
  AlarmInfo info_;
  CDazTable alarms_;
  com::ConnectionPoint* events_;
  com::ComPtr<IReportRequester> requester_;
  zem::os::Event wake_;  // never set: the worker only times out
  Worker worker_;
  CZemTime mark_;
  std::atomic<int> passCountdown_;
};

// Rule selection (tb_action x tb_actionarg): the rules of a key and on-state, or the one
// rule of an id (for delayed execution; empty when it was deleted meanwhile).
std::vector<ActionRule> MatchActions(std::int32_t type, std::int32_t sourceType, std::int32_t sourceId,
                                     std::int32_t sourceChannel, int onState);
std::vector<ActionRule> ActionById(std::int32_t ruleId);

// The mark-time file "\Disk\ZEM\Tmp\action.tmp": tag "ACTION01" and the 64-bit mark.
bool WriteMarkFile(CZemTime mark);
// Reads and deletes the file; false (mark untouched) when absent, short or foreign.
bool ReadMarkFile(CZemTime* mark);

}  // namespace zem::events
