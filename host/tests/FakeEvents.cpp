// A stand-in for the event manager ("EventUnit.EventManager"): a module of the Run list
// whose events log "event Begin <id> <class> <type> <source type> <source id> <channel>"
// and "event End <id>". New ids start at 100; Create of an id it did not make reopens a
// stored alarm when the id is below 1000 and fails otherwise.
#include <map>
#include <mutex>

#include "host/tests/TestModules.h"
#include "platform/com/Module.h"
#include "platform/log/Log.h"

namespace zem::host::test {
namespace {

// Holds what the host sets and reports it in the log. Begin and End check no order and do not
// change the fields, so the log shows just what the caller did.
class CFakeEvent : public zem::com::Object<CFakeEvent, IFakeEvent> {
 public:
  explicit CFakeEvent(std::int32_t id) : id_(id) {}
  HRESULT Begin() override {
    // "timed" needs both a nonzero system start time and a user start time that came as a date;
    // one without the other gives "untimed".
    logMessage(LOG_PRI_INFO, "event Begin %d %d %d %d %d %d %s", id_, class_, type_, sourceType_, sourceId_,
               channel_, start_ != 0 && startUser_ ? "timed" : "untimed");
    return S_OK;
  }
  HRESULT End() override {
    // Looks at the end times alone, so a reopened alarm whose start was not set can still log
    // "timed".
    logMessage(LOG_PRI_INFO, "event End %d %s", id_, end_ != 0 && endUser_ ? "timed" : "untimed");
    return S_OK;
  }
  HRESULT get_Id(std::int32_t* v) override {
    *v = id_;
    return S_OK;
  }
  HRESULT put_Class(std::int32_t v) override { return Set(class_, v); }
  HRESULT put_Type(std::int32_t v) override { return Set(type_, v); }
  HRESULT put_SourceType(std::int32_t v) override { return Set(sourceType_, v); }
  HRESULT put_SourceId(std::int32_t v) override { return Set(sourceId_, v); }
  HRESULT put_SourceChannel(std::int32_t v) override { return Set(channel_, v); }
  // Accepted and dropped; no log line shows it.
  HRESULT put_Overstep(float) override { return S_OK; }
  HRESULT put_StartTimeSystem(std::int64_t v) override { return Set(start_, v); }
  HRESULT put_EndTimeSystem(std::int64_t v) override { return Set(end_, v); }
  // Keeps just whether the variant held a date, not the time itself, which would differ from run
  // to run.
  HRESULT put_StartTimeUser(const zem::com::Variant& v) override { return Set(startUser_, v.vt() == VT_DATE); }
  HRESULT put_EndTimeUser(const zem::com::Variant& v) override { return Set(endUser_, v.vt() == VT_DATE); }

 private:
  template <class T, class V>
  static HRESULT Set(T& field, V v) {
    field = static_cast<T>(v);
    return S_OK;
  }
  std::int32_t id_;
  std::int32_t class_ = 0, type_ = 0, sourceType_ = 0, sourceId_ = 0, channel_ = 0;
  std::int64_t start_ = 0, end_ = 0;
  bool startUser_ = false, endUser_ = false;
};

// The map holds a reference to each event for the manager's lifetime, so Create with a known id
// returns the same object with its fields as they were.
class CFakeEventManager : public zem::com::Object<CFakeEventManager, IFakeEventManager> {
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
  HRESULT Create(std::int32_t id, IFakeEvent** event) override {
    // Covers both the id counter and the map, so two callers cannot get the same new id.
    std::lock_guard<std::mutex> guard(lock_);
    // Zero asks for a new event: the first gets 100, the next 101. The new id replaces the
    // argument, so the lookup below finds the entry just made.
    if (id == 0) {
      id = nextId_++;
      events_[id] = zem::com::MakeObject<CFakeEvent>(id);
    }
    auto it = events_.find(id);
    if (it == events_.end()) {
      // Stored alarms below 1000 are reopened; others are unknown.
      if (id < 0 || id >= 1000) return E_INVALIDARG;
      // A reopened event starts with its fields at zero; nothing is read from the database.
      it = events_.emplace(id, zem::com::MakeObject<CFakeEvent>(id)).first;
    }
    *event = it->second.get();
    (*event)->AddRef();
    // The caller owns the reference added above and has to release it; the map keeps its own. On
    // E_INVALIDARG the out pointer is not written.
    return S_OK;
  }

 private:
  std::mutex lock_;
  std::int32_t nextId_ = 100;
  std::map<std::int32_t, zem::com::ComPtr<CFakeEvent>> events_;
};

// Built on the first call and kept until the program ends. The ProgID is the one the Run lists
// name, so a test chooses this manager or the real one by the module it registers.
const zem::com::TypeLibInfo& TypeLibrary() {
  static const zem::com::TypeLibInfo lib{
      .libid = zem::com::MakeGuid("{5E1C7A20-3B4D-4C8E-9F10-2A3B4C5D6E23}"),
      .majorVersion = 1,
      .minorVersion = 0,
      .name = "FakeEventUnitLib",
      .helpString = "Event manager stand-in",
      .interfaces = {&IFakeEventManager::Describe(), &IFakeEvent::Describe()},
      .coclasses = {{.clsid = zem::com::MakeGuid("{5E1C7A20-3B4D-4C8E-9F10-2A3B4C5D6E14}"),
                     .name = "EventManager",
                     .description = "EventManager Class",
                     .progId = "EventUnit.EventManager.1",
                     .versionIndependentProgId = "EventUnit.EventManager",
                     .interfaces = {&IFakeEventManager::Describe()},
                     .sources = {},
                     .classObject = &zem::com::ClassFactory<CFakeEventManager>::Instance}}};
  return lib;
}

}  // namespace
}  // namespace zem::host::test

ZEM_COM_MODULE(zem::host::test::TypeLibrary)
