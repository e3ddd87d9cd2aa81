// CEvent: one alarm, its properties, its four transitions and its tb_alarm record.
#include <cmath>

#include "common/interfaces/DataAccess.h"
#include "events/EventManager.h"
#include "platform/log/Log.h"
#include "platform/time/OleDate.h"

namespace zem::events {

using com::Bstr;
using com::Variant;

// ---- tb_alarm record --------------------------------------------------------------------

namespace {

// An alarm's state machine and its mapping to a database row live here. A transition changes the
// fields under the lock, stores the record, releases the lock, announces Save and Change, and then
// runs the action rules for that transition. Property setters only change the field and flag the
// record as modified; the next transition or the manager's save writes it. The lock is the
// manager's own when there is one, so alarms and the alarm list are guarded together. The
// transitions need an owner and return E_UNEXPECTED without one.
std::int32_t GetInt(IROWKX* row, const char* name) {
  std::int32_t v = 0;
  if (row) row->get_ValueInteger(Bstr(name), &v);
  return v;
}
// The column is signed 64-bit while the time is unsigned; the cast here and the one in putBig keep
// the bits, so a value survives the round trip.
std::uint64_t GetBig(IROWKX* row, const char* name) {
  std::int64_t v = 0;
  if (row) row->get_ValueBigInteger(Bstr(name), &v);
  return static_cast<std::uint64_t>(v);
}
float GetFloat(IROWKX* row, const char* name) {
  double v = 0;
  if (row) row->get_ValueDouble(Bstr(name), &v);
  return static_cast<float>(v);
}
// A NULL column is not VT_DATE and becomes 0.0, which putDate writes back as NULL because it is
// below 1.0.
double GetDate(IROWKX* row, const char* name) {
  Variant v;
  if (row) row->get_ValueDateTime(Bstr(name), &v);
  return v.vt() == VT_DATE ? v.date() : 0.0;
}

}  // namespace

std::int32_t CAlarmRecord::ReadRow(IROWKX* row) {
  if (!row) return -1;
  f.id = GetInt(row, "alm_id");
  f.state = GetInt(row, "alm_state");
  f.cls = GetInt(row, "alm_class");
  f.type = GetInt(row, "alm_signal");
  f.sourceType = GetInt(row, "alm_object");
  f.sourceId = GetInt(row, "alm_objectid");
  f.sourceChannel = GetInt(row, "alm_objectsubid");
  f.overstep = GetFloat(row, "alm_overstep");
  f.startSystem = GetBig(row, "alm_occurs_ct");
  f.startUser = GetDate(row, "alm_occurs");
  f.endSystem = GetBig(row, "alm_ends_ct");
  f.endUser = GetDate(row, "alm_ends");
  f.ackSystem = GetBig(row, "alm_checkedout_ct");
  f.ackUser = GetDate(row, "alm_checkedout");
  f.link = GetInt(row, "alm_link");
  f.ackUserId = GetInt(row, "alm_uid");
  f.endStatus = GetInt(row, "alm_status");
  f.threshold = GetFloat(row, "alm_threshold");
  // A row just read equals the database, so WriteRow skips it until a setter or StoreAlarm raises
  // the flag.
  f.modified = false;
  return f.id;
}

HRESULT CAlarmRecord::WriteRow(IROWKX* row) {
  // This is tested before the row pointer: an unmodified record answers S_FALSE even without a
  // row.
  if (!f.modified) return S_FALSE;
  if (!row) return E_POINTER;
  HRESULT first = S_OK;
  // Remembers the first failure while the remaining columns are still tried, so the caller learns
  // the earliest cause.
  auto keep = [&first](HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(first)) first = hr;
  };
  auto putInt = [&](const char* name, std::int32_t v) { keep(row->put_ValueInteger(Bstr(name), v)); };
  auto putBig = [&](const char* name, std::uint64_t v) {
    keep(row->put_ValueBigInteger(Bstr(name), static_cast<std::int64_t>(v)));
  };
  // Dates below 1.0 are "not set" and stored as NULL, except the start date.
  auto putDate = [&](const char* name, double d, bool always) {
    keep(row->put_ValueDateTime(Bstr(name), always || d >= 1.0 ? Variant::Date(d) : Variant()));
  };
  // alm_id is not written; the id only travels from the row to the record.
  putInt("alm_state", f.state);
  putInt("alm_class", f.cls);
  putInt("alm_signal", f.type);
  putInt("alm_object", f.sourceType);
  putInt("alm_objectid", f.sourceId);
  putInt("alm_objectsubid", f.sourceChannel);
  keep(row->put_ValueDouble(Bstr("alm_overstep"), static_cast<double>(f.overstep)));
  putBig("alm_occurs_ct", f.startSystem);
  putDate("alm_occurs", f.startUser, true);
  putBig("alm_ends_ct", f.endSystem);
  putDate("alm_ends", f.endUser, false);
  putBig("alm_checkedout_ct", f.ackSystem);
  putDate("alm_checkedout", f.ackUser, false);
  putInt("alm_link", f.link);
  putInt("alm_uid", f.ackUserId);
  putInt("alm_status", f.endStatus);
  keep(row->put_ValueDouble(Bstr("alm_threshold"), static_cast<double>(f.threshold)));
  return FAILED(first) ? first : S_OK;
}

// ---- CEvent -----------------------------------------------------------------------------

CEvent::CEvent(CEventManager* owner) : owner_(owner) {}
CEvent::~CEvent() = default;

// The mutex has to be recursive: a transition holds it while StoreAlarm and CopyTo take it again
// on the same thread.
std::recursive_mutex& CEvent::Lock() { return owner_ ? owner_->AlarmLock() : ownLock_; }

void CEvent::CopyFrom(CDazRecord& record) {
  auto& r = static_cast<CAlarmRecord&>(record);
  std::lock_guard lock(Lock());
  // The id belongs to the list item, not to the copied record, so it is put back after the whole
  // structure is overwritten.
  const std::int32_t id = m_id;
  f_ = r.f;
  f_.id = id;
}

void CEvent::CopyTo(CDazRecord& record) {
  auto& r = static_cast<CAlarmRecord&>(record);
  std::lock_guard lock(Lock());
  r.f = f_;
  r.f.id = m_id;
}

// Keeps at most one entry per rule. Queueing a rule again refreshes its delay and cancel flag but
// leaves the base time, so repeated requeueing neither doubles an action nor restarts its wait.
// The lock is not taken here; the manager's callers hold it.
void CEvent::Enqueue(const DelayedAction& entry) {
  for (DelayedAction& q : queue_) {
    if (q.ruleId == entry.ruleId) {
      q.delay = entry.delay;
      q.ackCancel = entry.ackCancel;
      return;
    }
  }
  queue_.push_back(entry);
}

// Shared body of the plain getters: the member pointer selects the field, and the copy is made
// under the lock.
template <class T>
HRESULT CEvent::Read(T AlarmFields::*field, T* out) {
  if (!out) return E_POINTER;
  std::lock_guard lock(Lock());
  *out = f_.*field;
  return S_OK;
}

// Shared body of the plain setters. Nothing is stored or announced, so a client can fill in
// several properties and then call a transition that writes them together.
template <class T>
HRESULT CEvent::Write(T AlarmFields::*field, T value) {
  std::lock_guard lock(Lock());
  f_.*field = value;
  f_.modified = true;
  return S_OK;
}

HRESULT CEvent::ReadDate(double AlarmFields::*field, Variant* out) {
  if (!out) return E_POINTER;
  std::lock_guard lock(Lock());
  *out = Variant::Date(f_.*field);
  return S_OK;
}

HRESULT CEvent::WriteDate(double AlarmFields::*field, const Variant& value) {
  // Callers pass VT_DATE; other kinds are converted, and refused when they cannot be.
  Variant date;
  // Deref comes first so that a date passed by reference is recognised as one.
  if (value.Deref().vt() == VT_DATE) date = value.Deref();
  else if (FAILED(value.ConvertTo(VT_DATE, &date))) return DISP_E_TYPEMISMATCH;
  return Write(field, date.date());
}

void CEvent::Store() {
  if (owner_) owner_->StoreAlarm(*this);
}

// Expects the lock to be held and returns with it released. Subscribers are called outside the
// lock, so they may call back into this alarm or the manager from another thread without a
// deadlock. The returned copy keeps the values of this transition even if a subscriber changes the
// alarm meanwhile; the rules are matched against that copy.
AlarmFields CEvent::StoreAndAnnounce(std::unique_lock<std::recursive_mutex>& lock) {
  // The record is written before Save and Change go out, so a subscriber that reads the database
  // on them can find the new state.
  Store();
  const AlarmFields key = f_;
  lock.unlock();
  owner_->FireSave(key.id);
  owner_->FireChange(key);
  return key;
}

HRESULT CEvent::Begin() {
  if (!owner_) return E_UNEXPECTED;
  std::unique_lock lock(Lock());
  // Only an alarm not yet begun and with a type can begin. Beginning it a second time returns S_OK
  // without another store, event or action.
  if (f_.state < EVENT_STATE_ACTIVE && f_.type != 0) {
    f_.state = EVENT_STATE_ACTIVE;
    const AlarmFields key = StoreAndAnnounce(lock);
    // Begin is the one transition that allows delays; its delayed rules are queued instead of run.
    owner_->RunRules(*this, key, kOnBegin, true);
    return S_OK;
  }
  // Copied while the lock is still held, for the check after it is released.
  const std::int32_t type = f_.type;
  lock.unlock();
  if (type == 0) logMessage(LOG_PRI_WARNING, "event: invalid signal received %x", static_cast<unsigned>(type));
  return S_OK;
}

// Ends an alarm from any earlier state, also one that never began. The end times are not set here:
// put them before this call, since values put later wait for another store.
HRESULT CEvent::End() {
  if (!owner_) return E_UNEXPECTED;
  std::unique_lock lock(Lock());
  if (f_.state >= EVENT_STATE_ENDED) return S_OK;
  // Taken before the lock is released, so an acknowledgement made by a subscriber during the
  // announcement does not change which end this was.
  const bool acknowledged = f_.ackSystem != 0;
  f_.state = EVENT_STATE_ENDED;
  const AlarmFields key = StoreAndAnnounce(lock);
  lock.lock();
  // Waiting Begin actions are dropped. The state was set to ended before this, so a Begin still
  // running its rules on another thread sees it in RunRules and queues nothing afterwards.
  queue_.clear();
  lock.unlock();
  owner_->RunRules(*this, key, acknowledged ? kOnEndAcked : kOnEndUnacked, false);
  return S_OK;
}

// For an alarm without duration: it goes from new to ended in one step. The Begin rules run with
// delays disallowed, so a rule with a delay of 60 is carried out at once, not after a minute.
HRESULT CEvent::Momentary() {
  if (!owner_) return E_UNEXPECTED;
  std::unique_lock lock(Lock());
  if (f_.state != EVENT_STATE_NEW) return S_OK;
  f_.state = EVENT_STATE_ENDED;
  const AlarmFields key = StoreAndAnnounce(lock);
  owner_->RunRules(*this, key, kOnBegin, false);
  return S_OK;
}

HRESULT CEvent::Acknowledge() {
  if (!owner_) return E_UNEXPECTED;
  std::unique_lock lock(Lock());
  // A non-zero system time is the sign of an acknowledged alarm; a second call keeps the first
  // time.
  if (f_.ackSystem != 0) return S_OK;
  // An alarm must have begun before it can be acknowledged, but an ended one still can be.
  if (f_.state == EVENT_STATE_NEW) return E_INVALIDARG;
  // One reading supplies both the system time and the user's date, so the two describe the same
  // moment.
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  f_.ackSystem = now.system.Value();
  double date = 0;
  FileTimeToVariantDate(now.user.Value(), &date);
  f_.ackUser = date;
  const AlarmFields key = StoreAndAnnounce(lock);
  lock.lock();
  // Only the waiting actions whose rule asks for it are cancelled; the others still run when their
  // delay is over.
  std::erase_if(queue_, [](const DelayedAction& a) { return a.ackCancel; });
  lock.unlock();
  // The snapshot's state decides, so an end that arrives during the announcement does not turn
  // this into the other kind of acknowledgement.
  owner_->RunRules(*this, key, key.state == EVENT_STATE_ENDED ? kOnAckEnded : kOnAckActive, false);
  return S_OK;
}

HRESULT CEvent::get_Id(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard lock(Lock());
  *pVal = f_.id;
  return S_OK;
}
HRESULT CEvent::get_Class(std::int32_t* pVal) { return Read(&AlarmFields::cls, pVal); }
HRESULT CEvent::put_Class(std::int32_t v) { return Write(&AlarmFields::cls, v); }
HRESULT CEvent::get_Type(std::int32_t* pVal) { return Read(&AlarmFields::type, pVal); }
HRESULT CEvent::put_Type(std::int32_t v) { return Write(&AlarmFields::type, v); }
HRESULT CEvent::get_SourceType(std::int32_t* pVal) { return Read(&AlarmFields::sourceType, pVal); }
HRESULT CEvent::put_SourceType(std::int32_t v) { return Write(&AlarmFields::sourceType, v); }
HRESULT CEvent::get_SourceId(std::int32_t* pVal) { return Read(&AlarmFields::sourceId, pVal); }
HRESULT CEvent::put_SourceId(std::int32_t v) { return Write(&AlarmFields::sourceId, v); }
HRESULT CEvent::get_Overstep(float* pVal) { return Read(&AlarmFields::overstep, pVal); }
// Unlike the other setters this one announces a Change at once, after releasing the lock. The
// value itself is still not stored until a later save.
HRESULT CEvent::put_Overstep(float v) {
  std::unique_lock lock(Lock());
  f_.overstep = v;
  f_.modified = true;
  const AlarmFields key = f_;
  lock.unlock();
  if (owner_) owner_->FireChange(key);
  return S_OK;
}
HRESULT CEvent::get_StartTimeSystem(std::int64_t* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard lock(Lock());
  *pVal = static_cast<std::int64_t>(f_.startSystem);
  return S_OK;
}
HRESULT CEvent::put_StartTimeSystem(std::int64_t v) {
  // The interface has a signed type for what is kept unsigned; the casts in the getter and setter
  // undo each other.
  return Write(&AlarmFields::startSystem, static_cast<std::uint64_t>(v));
}
HRESULT CEvent::get_EndTimeSystem(std::int64_t* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard lock(Lock());
  *pVal = static_cast<std::int64_t>(f_.endSystem);
  return S_OK;
}
HRESULT CEvent::put_EndTimeSystem(std::int64_t v) { return Write(&AlarmFields::endSystem, static_cast<std::uint64_t>(v)); }
HRESULT CEvent::get_AckTimeSystem(std::int64_t* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard lock(Lock());
  *pVal = static_cast<std::int64_t>(f_.ackSystem);
  return S_OK;
}
HRESULT CEvent::get_StartTimeUser(Variant* pVal) { return ReadDate(&AlarmFields::startUser, pVal); }
HRESULT CEvent::put_StartTimeUser(const Variant& v) { return WriteDate(&AlarmFields::startUser, v); }
HRESULT CEvent::get_EndTimeUser(Variant* pVal) { return ReadDate(&AlarmFields::endUser, pVal); }
HRESULT CEvent::put_EndTimeUser(const Variant& v) { return WriteDate(&AlarmFields::endUser, v); }
HRESULT CEvent::get_AckTimeUser(Variant* pVal) { return ReadDate(&AlarmFields::ackUser, pVal); }
// There is no setter for the state or the acknowledge times: they change through the transitions,
// which also store and announce them.
HRESULT CEvent::get_State(std::int32_t* pVal) { return Read(&AlarmFields::state, pVal); }
HRESULT CEvent::get_Link(std::int32_t* pVal) { return Read(&AlarmFields::link, pVal); }
HRESULT CEvent::put_Link(std::int32_t v) { return Write(&AlarmFields::link, v); }
HRESULT CEvent::get_SourceChannel(std::int32_t* pVal) { return Read(&AlarmFields::sourceChannel, pVal); }
HRESULT CEvent::put_SourceChannel(std::int32_t v) { return Write(&AlarmFields::sourceChannel, v); }
HRESULT CEvent::get_AckUserId(std::int32_t* pVal) { return Read(&AlarmFields::ackUserId, pVal); }
HRESULT CEvent::put_AckUserId(std::int32_t v) { return Write(&AlarmFields::ackUserId, v); }
HRESULT CEvent::get_EndStatus(std::int32_t* pVal) { return Read(&AlarmFields::endStatus, pVal); }
HRESULT CEvent::put_EndStatus(std::int32_t v) { return Write(&AlarmFields::endStatus, v); }
HRESULT CEvent::get_Threshold(float* pVal) { return Read(&AlarmFields::threshold, pVal); }
HRESULT CEvent::put_Threshold(float v) { return Write(&AlarmFields::threshold, v); }

}  // namespace zem::events
