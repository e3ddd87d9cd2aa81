// A stand-in for the event manager ("EventUnit.EventManager"), registered under the event
// manager's own identities: a module of the Run list whose events log
// "event Begin <id> <class> <type> <source type> <source id> <channel> timed|untimed" and
// "event End <id> timed|untimed" at priority 6. New ids start at 100; Create of an id it
// did not make reopens a stored alarm when the id is below 1000 and fails otherwise.
// Members the host never calls answer E_NOTIMPL.
#include <map>
#include <mutex>

#include "common/interfaces/EventManager.h"
#include "platform/com/Module.h"
#include "platform/log/Log.h"

namespace zem::test {
namespace {

using zem::com::Variant;

// An event that only remembers what its setters were given and writes it to the log on Begin and
// End. It neither checks the order of calls nor keeps a begun or ended state, so repeated calls
// log repeated lines.
class CFakeEvent final : public zem::com::Object<CFakeEvent, IEvent> {
 public:
  explicit CFakeEvent(std::int32_t id) : id_(id) {}

  HRESULT Begin() override {
    // "timed" needs both a nonzero system start time and a user start time that was a date.
    // Setting only one of the two logs "untimed", which lets a test see that the host supplied the
    // pair.
    logMessage(LOG_PRI_INFO, "event Begin %d %d %d %d %d %d %s", id_, class_, type_, sourceType_, sourceId_,
               channel_, start_ != 0 && startUser_ ? "timed" : "untimed");
    return S_OK;
  }
  HRESULT End() override {
    // Judged by the end times alone; a timed Begin does not make the End timed.
    logMessage(LOG_PRI_INFO, "event End %d %s", id_, end_ != 0 && endUser_ ? "timed" : "untimed");
    return S_OK;
  }
  HRESULT Momentary() override { return E_NOTIMPL; }
  HRESULT Acknowledge() override { return E_NOTIMPL; }
  HRESULT get_Id(std::int32_t* v) override { return Get(id_, v); }
  HRESULT get_Class(std::int32_t* v) override { return Get(class_, v); }
  HRESULT put_Class(std::int32_t v) override { return Set(class_, v); }
  HRESULT get_Type(std::int32_t* v) override { return Get(type_, v); }
  HRESULT put_Type(std::int32_t v) override { return Set(type_, v); }
  HRESULT get_SourceType(std::int32_t* v) override { return Get(sourceType_, v); }
  HRESULT put_SourceType(std::int32_t v) override { return Set(sourceType_, v); }
  HRESULT get_SourceId(std::int32_t* v) override { return Get(sourceId_, v); }
  HRESULT put_SourceId(std::int32_t v) override { return Set(sourceId_, v); }
  // Stored and readable, but not part of either log line.
  HRESULT get_Overstep(float* v) override { return Get(overstep_, v); }
  HRESULT put_Overstep(float v) override { return Set(overstep_, v); }
  HRESULT get_StartTimeSystem(std::int64_t* v) override { return Get(start_, v); }
  HRESULT put_StartTimeSystem(std::int64_t v) override { return Set(start_, v); }
  HRESULT get_EndTimeSystem(std::int64_t* v) override { return Get(end_, v); }
  HRESULT put_EndTimeSystem(std::int64_t v) override { return Set(end_, v); }
  HRESULT get_AckTimeSystem(std::int64_t*) override { return E_NOTIMPL; }
  HRESULT get_StartTimeUser(Variant*) override { return E_NOTIMPL; }
  // Keeps only whether the value was a date, not the date itself. A variant of another type
  // succeeds as well and sets the flag back to false.
  HRESULT put_StartTimeUser(const Variant& v) override { return Set(startUser_, v.vt() == VT_DATE); }
  HRESULT get_EndTimeUser(Variant*) override { return E_NOTIMPL; }
  HRESULT put_EndTimeUser(const Variant& v) override { return Set(endUser_, v.vt() == VT_DATE); }
  HRESULT get_AckTimeUser(Variant*) override { return E_NOTIMPL; }
  HRESULT get_State(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_Link(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_Link(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_SourceChannel(std::int32_t* v) override { return Get(channel_, v); }
  HRESULT put_SourceChannel(std::int32_t v) override { return Set(channel_, v); }
  HRESULT get_AckUserId(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_AckUserId(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_EndStatus(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT put_EndStatus(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_Threshold(float*) override { return E_NOTIMPL; }
  HRESULT put_Threshold(float) override { return E_NOTIMPL; }

 protected:
  ~CFakeEvent() override = default;

 private:
  // The value has a type of its own so that one template serves all the setters; it is cast to the
  // field's type, and no range is checked.
  template <class T, class V>
  static HRESULT Set(T& field, V v) {
    field = static_cast<T>(v);
    return S_OK;
  }
  // Field and output share one type, so a getter whose pointer does not fit its field fails to
  // compile. A null pointer gives E_POINTER.
  template <class T>
  static HRESULT Get(const T& field, T* v) {
    if (!v) return E_POINTER;
    *v = field;
    return S_OK;
  }
  std::int32_t id_;
  // Values that were not set before Begin are logged as 0.
  std::int32_t class_ = 0, type_ = 0, sourceType_ = 0, sourceId_ = 0, channel_ = 0;
  float overstep_ = 0;
  std::int64_t start_ = 0, end_ = 0;
  bool startUser_ = false, endUser_ = false;
};

// Creates events and keeps them by id. The host reaches them through Create alone, since the other
// lookups are not implemented; Start and Stop only log the state they receive.
class CFakeEventManager final : public zem::com::Object<CFakeEventManager, IEventManager> {
 public:
  HRESULT Reload() override { return S_OK; }
  HRESULT Start(std::int32_t state) override {
    logMessage(LOG_PRI_INFO, "module EventUnit.EventManager Start(%d)", state);
    return S_OK;
  }
  HRESULT Stop(std::int32_t state) override {
    logMessage(LOG_PRI_INFO, "module EventUnit.EventManager Stop(%d)", state);
    return S_OK;
  }
  // Id 0 asks for a new event; another id asks for an existing one. On a fresh manager Create(0)
  // makes event 100, Create(100) then returns that same object, Create(7) makes event 7 as a
  // stored alarm, and Create(1000) fails with E_INVALIDARG.
  HRESULT Create(std::int32_t id, IEvent** event) override {
    if (!event) return E_POINTER;
    // Held to the end of the method, so the id counter, the lookup and the insertion act as one
    // step when several threads create events.
    std::lock_guard<std::mutex> guard(lock_);
    if (id == 0) {
      // The first new event gets 100 and the next 101. The new id is written back into the
      // parameter, so the lookup below finds the entry just made.
      id = nextId_++;
      events_[id] = zem::com::MakeObject<CFakeEvent>(id);
    }
    auto it = events_.find(id);
    if (it == events_.end()) {
      // Reached only for ids not yet in the map, so the limit does not apply to events made here:
      // an id of 1000 or more is found above once the counter has handed it out.
      if (id < 0 || id >= 1000) return E_INVALIDARG;
      // A reopened alarm carries nothing but its id; class, type, source and times start at zero
      // until the host sets them. It stays in the map, so the next Create of that id gives the
      // same object.
      it = events_.emplace(id, zem::com::MakeObject<CFakeEvent>(id)).first;
    }
    *event = it->second.get();
    (*event)->AddRef();
    return S_OK;
  }
  HRESULT Remove(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_ById(std::int32_t, IEvent**) override { return E_NOTIMPL; }
  HRESULT get_Event(std::int32_t, IEvent**) override { return E_NOTIMPL; }
  HRESULT NumberOfEvents(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT FindActive(std::int32_t, std::int32_t, std::int32_t, IEvent**) override { return E_NOTIMPL; }
  HRESULT FindActiveInChannel(std::int32_t, std::int32_t, std::int32_t, std::int32_t, IEvent**) override {
    return E_NOTIMPL;
  }

 protected:
  ~CFakeEventManager() override = default;

 private:
  // Guards nextId_ and events_, not the fields inside the events.
  std::mutex lock_;
  std::int32_t nextId_ = 100;
  // Holds a reference to each event, so an event keeps its values after the host has released it.
  // No method removes entries; they go with the manager.
  std::map<std::int32_t, zem::com::ComPtr<CFakeEvent>> events_;
};

const zem::com::TypeLibInfo& TypeLibrary() {
  static const zem::com::TypeLibInfo lib{
      .libid = LIBID_EVENTUNITLib,
      .majorVersion = 1,
      .minorVersion = 0,
      .name = "EVENTUNITLib",
      .helpString = "Event manager stand-in",
      .interfaces = {&IEventManager::Describe(), &IEvent::Describe(), &_IEventManagerEvents::Describe()},
      .coclasses = {{.clsid = CLSID_EventManager,
                     .name = "EventManager",
                     .description = "EventManager Class",
                     .progId = "EventUnit.EventManager.1",
                     .versionIndependentProgId = kEventManagerProgId,
                     .interfaces = {&IEventManager::Describe()},
                     .sources = {},
                     .classObject = &zem::com::ClassFactory<CFakeEventManager>::Instance}}};
  return lib;
}

}  // namespace
}  // namespace zem::test

ZEM_COM_MODULE(zem::test::TypeLibrary)
