// A stand-in for the probe network host ("Pnethub.PNetHost"), registered under the host's
// own identities: one object per process that hands out the devices and units a test set
// (FakePNetHost.h, README.md) and fires _IPNetHostEvents from its own thread. Module
// commands follow the host's states (0, 1 initialised, 2 started; 4317 out of turn) and
// log "module Pnethub.PNetHost Start(%d)" / "Stop(%d)" at priority 6.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "common/PNetDataStatus.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Module.h"
#include "platform/com/SafeArray.h"
#include "platform/log/Log.h"
#include "platform/os/Paths.h"
#include "tests/support/fakes/FakePNetDevices.h"
#include "tests/support/fakes/FakePNetScript.h"

namespace zem::test {
namespace {

using zem::com::ComPtr;
using zem::com::Variant;

// Finds the event by its DISPID in the interface description. The pointer belongs to that
// description, so the caller does not free it. nullptr means no such event: Fire uses that to
// refuse a bad DISPID, because Deliver builds a std::string from the result without a check.
const char* EventName(DISPID dispid) {
  for (const auto& m : _IPNetHostEvents::Describe().members)
    if (m.dispid == dispid) return m.name.c_str();
  return nullptr;
}

// Three locks divide the work: control_ for module commands, state_.mu for the records and
// queueLock_ for the firing thread's queue. Sinks run on that thread and may call back into the
// getters, so no event is fired while state_.mu or queueLock_ is held.
class CFakePNetHost final : public zem::com::Object<CFakePNetHost, IPNetHost, zem::com::ConnectionPointContainerImpl,
                                                    IFakePNetHostControl> {
 public:
  static constexpr bool kPerProcess = true;

  CFakePNetHost() : events_(&AddConnectionPoint(_IPNetHostEvents::kIid)) { Instance() = this; }

  // The process's object once made (the library's exit stops its thread through it).
  static CFakePNetHost*& Instance() {
    // A function static holding a plain pointer: it needs no destructor, so it can still be read
    // while other statics are being destroyed.
    static CFakePNetHost* instance = nullptr;
    return instance;
  }
  // Stops from whatever state the host is in, where Stop(CMD_STOP) would refuse any state but 2.
  void StopAtExit() {
    std::lock_guard<std::mutex> guard(control_);
    moduleState_ = 0;
    StopThread();
  }

  // ---- Module control -----------------------------------------------------------------
  // Forgets the devices (not the puts) and follows the script file from its first line again.
  HRESULT Reload() override {
    logMessage(LOG_PRI_INFO, "module Pnethub.PNetHost Reload");
    std::lock_guard<std::mutex> guard(control_);
    // Only the thread is restarted: moduleState_ stays as it was, so on a started host the getters
    // go on answering during the reload, from emptied maps once ClearDevices has run.
    const bool wasStarted = moduleState_ == 2;
    // The thread has to stop before scriptOffset_ is rewound below, because it reads and advances
    // the offset without a lock. Events still queued are dropped with it.
    StopThread();
    {
      std::lock_guard<std::mutex> state(state_.mu);
      state_.ClearDevices();
    }
    scriptOffset_ = 0;
    if (wasStarted) StartThread();
    return S_OK;
  }
  HRESULT Start(std::int32_t cmd) override {
    logMessage(LOG_PRI_INFO, "module Pnethub.PNetHost Start(%d)", cmd);
    std::lock_guard<std::mutex> guard(control_);
    // CMD_INIT is accepted in state 0 and again in state 1, where it changes nothing; only a
    // started host refuses it.
    if (cmd == CMD_INIT) {
      if (moduleState_ == 2) return kPNetWrongState;
      moduleState_ = 1;
      return S_OK;
    }
    // CMD_START works from state 1 alone, so starting twice, or before CMD_INIT, gives
    // kPNetWrongState, as does an unknown command.
    if (cmd != CMD_START || moduleState_ != 1) return kPNetWrongState;
    // Set before the thread exists: it may run script lines at once, and a sink called from them
    // needs the getters to see a started host.
    moduleState_ = 2;
    StartThread();
    return S_OK;
  }
  HRESULT Stop(std::int32_t cmd) override {
    logMessage(LOG_PRI_INFO, "module Pnethub.PNetHost Stop(%d)", cmd);
    std::lock_guard<std::mutex> guard(control_);
    if (cmd == CMD_STOP) {
      if (moduleState_ != 2) return kPNetWrongState;
      moduleState_ = 1;  // first: a sink still running on the thread sees the host stopped
      StopThread();
      return S_OK;
    }
    // CMD_FINI needs the thread stopped first, so state 2 is refused; states 0 and 1 both end in
    // 0.
    if (cmd != CMD_FINI || moduleState_ == 2) return kPNetWrongState;
    moduleState_ = 0;
    return S_OK;
  }

  // ---- IPNetHost ------------------------------------------------------------------------
  HRESULT Discover(std::int32_t id) override {
    // The request is only recorded, for Puts to return. No event follows from it, and it is
    // accepted in any module state.
    std::lock_guard<std::mutex> guard(state_.mu);
    state_.NotePut("host Discover " + HexId(id));
    return S_OK;
  }
  HRESULT get_Peripherial(std::int32_t id, IPNetPeripherial** out) override {
    // The lambda runs inside Lookup with state_.mu held, so it may read the maps directly, but
    // nothing it calls may lock that mutex again.
    return Lookup(out, [&]() -> ComPtr<IPNetPeripherial> {
      if (!state_.units.count(id)) return {};
      return MakePeripherialObject(&state_, id);
    });
  }
  HRESULT get_DiscoverState(std::int32_t* v) override {
    if (!v) return E_POINTER;
    *v = 0;
    return S_OK;
  }
  HRESULT EnumIOPeripherial(IEnumIOPeripherial** out) override {
    if (out) *out = nullptr;
    return E_NOTIMPL;
  }
  HRESULT get_RegularProbe(std::int32_t id, IRegularProbe** out) override {
    return Lookup(out, [&]() -> ComPtr<IRegularProbe> {
      auto it = state_.probes.find(id);
      if (it == state_.probes.end()) return Unknown("probe", id);
      return MakeProbeObject(it->second);
    });
  }
  HRESULT get_RegularProbeList(Variant* v) override { return List(state_.probes, v); }
  HRESULT get_SensorDevice(std::int32_t id, ISensorDevice** out) override {
    return Lookup(out, [&]() -> ComPtr<ISensorDevice> {
      auto it = state_.sensors.find(id);
      if (it == state_.sensors.end()) return Unknown("sensor", id);
      return MakeSensorObject(it->second);
    });
  }
  HRESULT get_SensorDeviceList(Variant* v) override { return List(state_.sensors, v); }
  HRESULT get_DensityMeter(std::int32_t id, IDensityMeter** out) override {
    return Lookup(out, [&]() -> ComPtr<IDensityMeter> {
      auto it = state_.densities.find(id);
      if (it == state_.densities.end()) return Unknown("density meter", id);
      return MakeDensityObject(it->second);
    });
  }
  HRESULT get_DensityMeterList(Variant* v) override { return List(state_.densities, v); }
  HRESULT get_VLLDProbe(std::int32_t, IVLLDProbe** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // A started host never has such a probe, so every id gets the answer Lookup gives for an
    // unknown one, and the matching list below is always empty.
    return Started() ? E_NOINTERFACE : E_ACCESSDENIED;
  }
  HRESULT get_VLLDProbeList(Variant* v) override { return List(std::map<std::int32_t, int>{}, v); }
  HRESULT get_LMPeripherial(std::int32_t id, ILMPeripherial** out) override {
    // Lookup can report a missing object only as E_NOINTERFACE. The lambda sets hr to carry a
    // second outcome out: a unit that exists but whose letter is not 'P' gives E_FAIL.
    HRESULT hr = S_OK;
    const HRESULT found = Lookup(out, [&]() -> ComPtr<ILMPeripherial> {
      if (!state_.units.count(id)) {
        logMessage(LOG_PRI_WARNING, "pnethub: request unknown LIM: %X", static_cast<unsigned>(id));
        return {};
      }
      if (zem::pnet::UnitLetter(id) != 'P') {
        logMessage(LOG_PRI_WARNING, "pnethub: mismatch request LIM: %X", static_cast<unsigned>(id));
        hr = E_FAIL;
        return {};
      }
      return MakeLimObject(&state_, id);
    });
    // hr wins when the letter did not match; otherwise Lookup's own result stands, including
    // E_POINTER and E_ACCESSDENIED, for which the lambda never ran.
    return FAILED(hr) ? hr : found;
  }
  HRESULT get_PeripherialList(Variant* v) override {
    // Cleared before the state check, so a caller refused with E_ACCESSDENIED still holds an empty
    // Variant. The null check for a started host is in Units. The other list getters answer in any
    // module state.
    if (v) *v = Variant();
    if (!Started()) return E_ACCESSDENIED;
    return Units(v, [](char) { return true; });
  }
  HRESULT get_SMPeripherialList(Variant* v) override {
    return Units(v, [](char t) { return t == 'V' || t == 'W' || t == 'B' || t == 'G'; });
  }
  HRESULT get_IOPeripherialList(Variant* v) override { return Units(v, [](char t) { return t == 'I'; }); }
  HRESULT get_LMPeripherialList(Variant* v) override { return Units(v, [](char t) { return t == 'P'; }); }
  HRESULT get_InputDevice(std::int32_t id, IInputDevice** out) override {
    return Lookup(out, [&]() -> ComPtr<IInputDevice> {
      if (!state_.inputs.count(id)) return {};
      return MakeInputObject(&state_, id);
    });
  }
  HRESULT get_InputDeviceList(Variant* v) override { return List(state_.inputs, v); }
  HRESULT get_OutputDevice(std::int32_t id, IOutputDevice** out) override {
    return Lookup(out, [&]() -> ComPtr<IOutputDevice> {
      if (!state_.outputs.count(id)) return {};
      return MakeOutputObject(&state_, id);
    });
  }
  HRESULT get_OutputDeviceList(Variant* v) override { return List(state_.outputs, v); }
  HRESULT UploadFirmware(std::int32_t id, const zem::com::Bstr& path) override {
    std::lock_guard<std::mutex> guard(state_.mu);
    state_.NotePut("host UploadFirmware " + HexId(id) + " " + path.str());
    return S_OK;
  }
  HRESULT get_UploadFirmwareState(std::int32_t id, std::int32_t* v) override {
    if (!v) return E_POINTER;
    *v = 0;
    // The value is 0 for every id; only the return code tells a known unit from an unknown one.
    std::lock_guard<std::mutex> guard(state_.mu);
    return state_.units.count(id) ? S_OK : E_NOINTERFACE;
  }
  HRESULT MeasureTimeSync(std::uint32_t value) override {
    std::lock_guard<std::mutex> guard(state_.mu);
    state_.NotePut("host MeasureTimeSync " + std::to_string(value));
    return S_OK;
  }
  HRESULT LogSentinelCount() override { return S_OK; }
  HRESULT get_VLLDSensor(std::int32_t id, IVLLDSensor** out) override {
    return Lookup(out, [&]() -> ComPtr<IVLLDSensor> {
      auto it = state_.vllds.find(id);
      if (it == state_.vllds.end()) return Unknown("vlld sensor", id);
      return MakeVlldObject(it->second);
    });
  }
  HRESULT get_VLLDSensorList(Variant* v) override { return List(state_.vllds, v); }

  // ---- IFakePNetHostControl -------------------------------------------------------------
  HRESULT SetProbe(const FakeProbe& p) override { return Store(state_.probes, p); }
  HRESULT SetDensity(const FakeDensity& d) override { return Store(state_.densities, d); }
  HRESULT SetSensor(const FakeSensor& s) override { return Store(state_.sensors, s); }
  HRESULT SetVlld(const FakeSensor& s) override { return Store(state_.vllds, s); }
  HRESULT SetUnit(const FakeUnit& u) override {
    // A unit is stored under its own PNetID, without a device part. The getters look units up by
    // exact key, so a record under a device's id would not be found by the unit's id.
    if (u.pnetId != static_cast<std::int32_t>(zem::pnet::UnitOf(u.pnetId))) return E_INVALIDARG;
    return Store(state_.units, u);
  }
  HRESULT SetInput(std::int32_t id, std::int32_t value) override {
    std::lock_guard<std::mutex> guard(state_.mu);
    // Goes through the state's own SetInput, since an input's change has side effects; an output
    // is a plain number and is assigned.
    state_.SetInput(id, value);
    return S_OK;
  }
  HRESULT SetOutput(std::int32_t id, std::int32_t value) override {
    std::lock_guard<std::mutex> guard(state_.mu);
    state_.outputs[id] = value;
    return S_OK;
  }
  HRESULT GetProbe(std::int32_t id, FakeProbe* p) override { return Copy(state_.probes, id, p); }
  HRESULT GetUnit(std::int32_t id, FakeUnit* u) override { return Copy(state_.units, id, u); }
  HRESULT Remove(std::int32_t id) override {
    std::lock_guard<std::mutex> guard(state_.mu);
    // S_FALSE, when nothing had this id, is still a success code: a test that cares has to compare
    // with S_OK.
    return state_.Erase(id) ? S_OK : S_FALSE;
  }
  HRESULT Fire(DISPID dispid, std::int32_t first, std::int32_t second) override {
    // The DISPID is checked first, so a bad one gives E_INVALIDARG even on a stopped host.
    if (!EventName(dispid)) return E_INVALIDARG;
    return Queue({Item{.dispid = dispid, .first = first, .second = second, .script = std::nullopt}});
  }
  HRESULT Script(std::string_view lines) override {
    std::vector<ScriptCommand> commands;
    // The whole text is parsed before anything is queued, so an error in the last line leaves the
    // earlier ones unrun.
    if (!ParseScript(lines, &commands)) return E_INVALIDARG;
    std::vector<Item> items;
    for (auto& c : commands) items.push_back(Item{.script = std::move(c)});
    // All the items go in under one hold of the queue lock, so an event fired from another thread
    // cannot land between two lines of one script.
    return Queue(std::move(items));
  }
  bool WaitIdle(std::chrono::milliseconds timeout) override {
    std::unique_lock<std::mutex> lock(queueLock_);
    // busy_ covers the item already taken off the queue but still running. A sink must not wait
    // here: its own event keeps busy_ true, so the wait would last until the timeout and return
    // false.
    return idle_.wait_for(lock, timeout, [&] { return queue_.empty() && !busy_; });
  }
  std::vector<std::string> Fired() override {
    std::lock_guard<std::mutex> guard(queueLock_);
    return fired_;
  }
  std::vector<std::string> Puts() override {
    std::lock_guard<std::mutex> guard(state_.mu);
    return state_.puts;
  }
  void ClearPuts() override {
    std::lock_guard<std::mutex> guard(state_.mu);
    state_.puts.clear();
  }
  void Reset() override {
    {
      std::lock_guard<std::mutex> guard(control_);
      moduleState_ = 0;
      // StopThread does nothing when no thread runs, so Reset works from any state. Called from
      // outside the firing thread it has joined it on return, so no event or script line can
      // refill what is cleared below.
      StopThread();
      scriptOffset_ = 0;
    }
    events_->UnadviseAll();
    std::lock_guard<std::mutex> guard(state_.mu);
    state_.Clear();
    // Taken while state_.mu is held, which sets the order of these two locks: code holding
    // queueLock_ must not go on to lock state_.mu.
    std::lock_guard<std::mutex> queued(queueLock_);
    fired_.clear();
  }

 private:
  // One entry of the queue: a script command when script has a value, otherwise an event with its
  // two arguments.
  struct Item {
    DISPID dispid = 0;
    std::int32_t first = 0, second = 0;
    std::optional<ScriptCommand> script;
  };

  // Reads the atomic and does not take control_. Stop holds control_ while it joins the thread, so
  // a sink calling a getter at that moment would otherwise block the thread being joined.
  bool Started() const { return moduleState_ == 2; }
  // A getter of one object: E_ACCESSDENIED unless started; make() runs under the state
  // lock and gives nullptr for an unknown PNetID (E_NOINTERFACE).
  template <class I, class F>
  HRESULT Lookup(I** out, F make) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!Started()) return E_ACCESSDENIED;
    ComPtr<I> object;
    {
      // The lock covers only finding and making the object; the pointer is handed over after it is
      // released.
      std::lock_guard<std::mutex> guard(state_.mu);
      object = make();
    }
    if (!object) return E_NOINTERFACE;
    *out = object.Detach();
    return S_OK;
  }
  // Returns nullptr_t so that one helper serves the lambdas for every interface type: it converts
  // to whichever ComPtr they return.
  static std::nullptr_t Unknown(const char* what, std::int32_t id) {
    logMessage(LOG_PRI_WARNING, "pnethub: request unknown %s: %x", what, static_cast<unsigned>(id));
    return nullptr;
  }
  // The PNetIDs of a map, ascending, as an array of VT_I4 VARIANTs.
  template <class M>
  HRESULT List(const M& map, Variant* v) {
    if (!v) return E_POINTER;
    std::vector<std::int32_t> ids;
    {
      // Only the ids are collected under the lock; the array is built afterwards from the copy.
      // The order comes from iterating a map sorted by key.
      std::lock_guard<std::mutex> guard(state_.mu);
      for (const auto& [id, record] : map) ids.push_back(id);
    }
    *v = IdArray(ids);
    return S_OK;
  }
  template <class Keep>
  HRESULT Units(Variant* v, Keep keep) {
    if (!v) return E_POINTER;
    std::vector<std::int32_t> ids;
    {
      // Same shape as List, but keep sees the type letter of each unit's id and decides whether it
      // is listed.
      std::lock_guard<std::mutex> guard(state_.mu);
      for (const auto& [id, unit] : state_.units)
        if (keep(zem::pnet::UnitLetter(id))) ids.push_back(id);
    }
    *v = IdArray(ids);
    return S_OK;
  }
  static Variant IdArray(const std::vector<std::int32_t>& ids) {
    // With no ids this makes an array of zero elements, not an empty Variant. Two ids 0x561010 and
    // 0x562010 land at indexes 0 and 1.
    auto array = zem::com::SafeArray::Vector(VT_VARIANT, static_cast<ULONG>(ids.size()));
    for (std::size_t i = 0; i < ids.size(); ++i) array.PutElement({static_cast<LONG>(i)}, Variant::I4(ids[i]));
    return Variant(std::move(array));
  }
  template <class M, class R>
  HRESULT Store(M& map, const R& record) {
    std::lock_guard<std::mutex> guard(state_.mu);
    // Replaces the whole record, so a field the test left at its default overwrites an earlier
    // value. A script line instead changes just the fields it names.
    map[record.pnetId] = record;
    return S_OK;
  }
  template <class M, class R>
  HRESULT Copy(M& map, std::int32_t id, R* out) {
    if (!out) return E_POINTER;
    std::lock_guard<std::mutex> guard(state_.mu);
    auto it = map.find(id);
    if (it == map.end()) return E_INVALIDARG;
    *out = it->second;
    return S_OK;
  }

  // ---- The firing thread ----------------------------------------------------------------
  HRESULT Queue(std::vector<Item> items) {
    // The check keeps items from piling up with no thread to run them. It comes before the lock,
    // so items queued while the host is being stopped may still be dropped by StopThread.
    if (!Started()) return E_ACCESSDENIED;
    std::lock_guard<std::mutex> guard(queueLock_);
    for (auto& item : items) queue_.push_back(std::move(item));
    wake_.notify_one();
    return S_OK;
  }
  void StartThread() {  // control_ held
    std::lock_guard<std::mutex> guard(queueLock_);
    // StopThread leaves the flag true; without this reset a restarted thread would end at its
    // first check.
    stopping_ = false;
    scriptFile_ = zem::os::Root() / kScriptFile;
    thread_ = std::thread([this] { Run(); });
  }
  void StopThread() {  // control_ held; what is still queued is dropped
    // Not joinable means never started or already stopped, which lets Reset and StopAtExit call
    // this unconditionally.
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> guard(queueLock_);
      // Changed under the lock so that the thread cannot test its wait condition, miss the flag
      // and then sleep through the notification.
      stopping_ = true;
      wake_.notify_one();
    }
    // A thread that joined itself would deadlock, so this case has to be split off before the
    // join.
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // a sink stopped the host: the thread ends when the sink returns
      return;
    }
    // Waits for a sink still running. queueLock_ was released above because the thread needs it to
    // finish its loop.
    thread_.join();
    std::lock_guard<std::mutex> guard(queueLock_);
    // Cleared only once the thread is gone; the notification then lets a waiting WaitIdle see an
    // empty queue.
    queue_.clear();
    idle_.notify_all();
  }
  // Runs what is queued, and every complete line added to the script file, in order.
  void Run() {
    std::unique_lock<std::mutex> lock(queueLock_);
    for (;;) {
      // The file is looked at only when nothing is queued, so queued items go ahead of new file
      // lines.
      if (queue_.empty() && !stopping_) {
        // Marks file lines as work in progress, so WaitIdle does not return between them. The lock
        // is dropped because Deliver takes it again for each event.
        busy_ = true;
        lock.unlock();
        FollowScriptFile();
        lock.lock();
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
        // With nothing to do the thread wakes after kScriptPoll to look at the file again; a new
        // item or a stop wakes it sooner.
        wake_.wait_for(lock, kScriptPoll, [&] { return stopping_ || !queue_.empty(); });
      }
      // Tested before an item is taken, so a stop drops the rest of the queue instead of finishing
      // it.
      if (stopping_) return;
      if (queue_.empty()) continue;
      Item item = std::move(queue_.front());
      queue_.pop_front();
      busy_ = true;
      lock.unlock();
      if (item.script) RunScript(*item.script);
      else Deliver(item.dispid, item.first, item.second);
      lock.lock();
      busy_ = false;
      if (queue_.empty()) idle_.notify_all();
    }
  }
  // Carries out the lines added to the script file since the last look (a line that
  // does not parse is logged and skipped); an unfinished last line waits.
  void FollowScriptFile() {
    // Binary mode keeps text.size() equal to the bytes read, which the offset relies on; newline
    // translation would make the two differ.
    std::ifstream in(scriptFile_, std::ios::binary);
    if (!in || !in.seekg(static_cast<std::streamoff>(scriptOffset_))) return;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Only text up to the last newline is used. If "remove 1\nrem" is read from offset 0, the
    // newline is at 8, nine bytes are kept and the offset becomes 9, so "rem" is read again once
    // its line is complete.
    const std::size_t end = text.rfind('\n');
    if (end == std::string::npos) return;
    text.resize(end + 1);
    scriptOffset_ += text.size();
    std::string_view rest(text);
    while (!rest.empty()) {
      const std::string_view line = rest.substr(0, rest.find('\n'));
      // The text was cut just after a newline, so every line has one to skip and the + 1 cannot
      // run past the end.
      rest.remove_prefix(line.size() + 1);
      std::vector<ScriptCommand> commands;
      // Parsing line by line confines an error to its own line, unlike Script, which refuses the
      // whole text.
      if (!ParseScript(line, &commands)) {
        logMessage(LOG_PRI_ERR, "fake pnethost: bad script line: %.*s", static_cast<int>(line.size()), line.data());
        continue;
      }
      for (const auto& command : commands) RunScript(command);
    }
  }
  void RunScript(const ScriptCommand& command) {
    DISPID dispid = 0;
    std::int32_t first = 0, second = 0;
    // ApplyScript is true only for a fire command, and has released the state lock on return, so
    // the sinks can read the records.
    if (ApplyScript(command, &state_, &dispid, &first, &second)) Deliver(dispid, first, second);
  }
  // Fires on this thread with no lock of ours held (ConnectionPoint::Fire takes each sink
  // with a reference and calls it outside its own list lock).
  void Deliver(DISPID dispid, std::int32_t first, std::int32_t second) {
    const std::string text = std::string(EventName(dispid)) + " " + HexId(first) + " " + HexId(second);
    {
      // Noted before the sinks are called, so a sink that asks for Fired already finds its own
      // event there.
      std::lock_guard<std::mutex> guard(queueLock_);
      fired_.push_back(text);
    }
    NoteFakeCall("pnethost fired " + text);
    events_->Fire(dispid, {Variant::I4(first), Variant::I4(second)});
  }

  static constexpr const char* kScriptFile = "fake-pnethost.txt";
  static constexpr std::chrono::milliseconds kScriptPoll{20};

  zem::com::ConnectionPoint* events_;
  // Live views hold a pointer to this member, so it has to outlive the objects made from it.
  FakePNetState state_;
  std::mutex control_;  // serialises the module commands and the thread's start and stop
  std::atomic<int> moduleState_{0};
  std::filesystem::path scriptFile_;  // set before the thread starts
  std::size_t scriptOffset_ = 0;      // the thread's while it runs
  // Guards queue_, busy_, stopping_ and fired_. wake_ is for the firing thread, idle_ for callers
  // of WaitIdle.
  std::mutex queueLock_;
  std::condition_variable wake_, idle_;
  std::deque<Item> queue_;
  bool busy_ = false, stopping_ = false;
  std::vector<std::string> fired_;
  std::thread thread_;
};

// A test program that ends with the host still started: the thread is stopped before the
// process's statics go.
struct StopThreadAtExit {
  ~StopThreadAtExit() {
    // Destroying a std::thread that is still joinable ends the process through std::terminate,
    // which this prevents for a started host. Instance() is null when no host was ever made.
    if (CFakePNetHost* host = CFakePNetHost::Instance()) host->StopAtExit();
  }
} stopThreadAtExit;

const zem::com::TypeLibInfo& TypeLibrary() {
  // Built on the first call and kept for the life of the process. IFakePNetHostControl is not in
  // the list: tests get it by QueryInterface, and the library describes just the host's own
  // interfaces.
  static const zem::com::TypeLibInfo lib{
      .libid = LIBID_PNETHUBLib,
      .majorVersion = 1,
      .minorVersion = 0,
      .name = "PNETHUBLib",
      .helpString = "pnethub 1.0 Type Library",
      .interfaces = {&IPNetHost::Describe(), &_IPNetHostEvents::Describe(), &IRegularProbe::Describe(),
                     &IDensityMeter::Describe(), &ISensorDevice::Describe(), &ISensorDeviceData::Describe(),
                     &IVLLDSensor::Describe(), &IVLLDData::Describe(), &IVLLDProbe::Describe(),
                     &IInputDevice::Describe(), &IOutputDevice::Describe(), &IPNetPeripherial::Describe(),
                     &IIOPeripherial::Describe(), &ILMPeripherial::Describe(), &ISMPeripherial::Describe(),
                     &IEnumIOPeripherial::Describe()},
      .coclasses = {{.clsid = CLSID_PNetHost,
                     .name = "PNetHost",
                     .description = "PNetHost Class",
                     .progId = kPNetHostProgIdVersion,
                     .versionIndependentProgId = kPNetHostProgId,
                     .interfaces = {&IPNetHost::Describe()},
                     .sources = {&_IPNetHostEvents::Describe()},
                     .classObject = &zem::com::ClassFactory<CFakePNetHost>::Instance}}};
  return lib;
}

}  // namespace
}  // namespace zem::test

ZEM_COM_MODULE(zem::test::TypeLibrary)
