/*
 * Carries readings from the probe network through a queue to the loaded sensors and their alarms.
 * OnDataSensor fetches a unit's channels, queues them and sets the wake event; ApplyQueued takes
 * them out, and Apply updates the sensors under Lock() and fires the new-data events after
 * releasing it. Lock() guards the sensor list, peers_ the pointers to the event manager and the
 * network host. A reload cuts off the readings, pauses the worker and detaches the alarms before
 * it touches the list, then undoes these steps in reverse.
 */
#include "siteio/SensorManager.h"

#include <algorithm>

#include "common/CreatePeer.h"
#include "common/ModuleVersion.h"
#include "common/QueueSettings.h"
#include "common/interfaces/DataAccess.h"
#include "platform/log/Log.h"
#include "platform/time/OleDate.h"

namespace zem::siteio {

using com::ComPtr;
using com::Variant;

namespace {

// The time this source file was compiled, which can be older than the rest of the module.
constexpr const char* kBuildDate = __DATE__ " " __TIME__;
constexpr std::int64_t kDay = 24LL * 3600 * kZemTimeUnitsPerSecond;

// A tb_alarm row of an open sensor alarm whose sensor is not loaded: its id, else -1.
class OrphanRow final : public CDazRecord, public CDazItem {
 public:
  // Without a set, as for the items OrphanInfo creates, no row is turned away for its sensor being
  // loaded.
  explicit OrphanRow(const std::set<std::int32_t>* loaded = nullptr) : loaded_(loaded) {}
  std::int32_t ReadRow(IROWKX* row) override {
    std::int32_t object = 0, objectId = 0;
    row->get_ValueInteger(com::Bstr("alm_object"), &object);
    if (object != 2) return -1;
    row->get_ValueInteger(com::Bstr("alm_objectid"), &objectId);
    if (loaded_ && loaded_->count(objectId)) return -1;
    // Cleared first, so that an id left from an earlier row cannot pass for this one when the read
    // fails.
    id_ = 0;
    row->get_ValueInteger(com::Bstr("alm_id"), &id_);
    return id_;
  }
  HRESULT WriteRow(IROWKX*) override { return S_FALSE; }
  std::int32_t GetId() override { return id_; }
  std::unique_ptr<CDazRecord> Clone() const override { return CloneOf(*this); }
  void Destroy() override { delete this; }
  void CopyFrom(CDazRecord&) override {}
  void CopyTo(CDazRecord&) override {}

 private:
  const std::set<std::int32_t>* loaded_;
  std::int32_t id_ = 0;
};

// The locks do nothing because the table filled through this is local to
// EndAlarmsOfRemovedSensors. The query picks the sensor alarms by state; OrphanRow then drops
// those whose sensor is loaded.
class OrphanInfo final : public CDazTableInfo {
 public:
  CDazItem* CreateItem() override { return new (std::nothrow) OrphanRow(); }
  void Lock() override {}
  void Unlock() override {}
  std::string DatabaseName() override { return kSystemDatabasePath; }
  std::string TableName() override { return "tb_alarm"; }
  std::string SelectText() override { return "SELECT * FROM tb_alarm WHERE alm_state < 2 AND alm_object = 2"; }
  std::string WhereAllText() override { return {}; }
  std::string WhereIdText() override { return {}; }
};

}  // namespace

void CSensorManager::Worker::OnStart() {
  logOpen("zem/snr", kLogOptions, LOG_FAC_SENSOR);
  logMessage(LOG_PRI_INFO, "getting up");
}

void CSensorManager::Worker::OnExit() { logMessage(LOG_PRI_INFO, "shutting down"); }

CDazItem* CSensorManager::SensorInfo::CreateItem() {
  auto* s = new (std::nothrow) CSensor(m_);
  if (s) s->AddRef();  // the collection's reference
  return s;
}

CSensorManager::CSensorManager(DWORD periodMs)
    : info_(this), queue_(kDefaultQueueWaitMs), wake_(false, false), worker_(this, &wake_, periodMs) {
  events_ = &AddConnectionPoint(_ISensorManagerEvents::kIid);
  // The first daily record is due a full day after construction, not at a time of day.
  nextDaily_ = GetClassContinueTime() + kDay;
  ModuleVersion version(ZEM_THIS_MODULE);
  const char* fileVersion = SUCCEEDED(version.Load()) ? version.QueryValue(3) : "";
  logMessage(LOG_PRI_INFO, "snr: version %s - %s", fileVersion ? fileVersion : "", kBuildDate);
}

CSensorManager::~CSensorManager() {
  // The worker is stopped before Lock() is taken: its timeout takes the same lock, so waiting for
  // it with the lock held could hang.
  worker_.Stop(INFINITE);
  std::lock_guard lock(Lock());
  sensors_.Clear();
}

// ---- module protocol --------------------------------------------------------------------

HRESULT CSensorManager::Start(std::int32_t State) {
  // Any command but CMD_START just loads the configuration. CMD_START attaches alarms to the
  // sensors already listed, so the load has to come before it.
  if (State != CMD_START) {
    queue_.SetMaxWait(QueueWaitSetting(kSensorSettingsKey, kDefaultQueueWaitMs));
    LoadConfiguration();
    events_->Fire(DISPID_SENSOR_NEWCONFIGURATION, {Variant::I4(0), Variant::I4(1)});
    return S_OK;
  }
  // A peer that cannot be created leaves its pointer empty, without a message.
  ComPtr<IEventManager> manager;
  // Created before peers_ is taken, so threads that read the pointers do not wait for the
  // creation.
  CreatePeer(kEventManagerProgId, &manager);
  {
    std::lock_guard lock(peers_);
    eventManager_ = manager;
  }
  // Done before the worker starts, so that its first alarm step finds the alarms attached.
  AttachAlarms();
  worker_.Start();
  ComPtr<IPNetHost> host;
  CreatePeer(kPNetHostProgId, &host);
  {
    std::lock_guard lock(peers_);
    pnetHost_ = host;
  }
  // Comes last: OnDataSensor drops readings while there is no host, and the worker must be running
  // to empty the queue.
  Advise();
  return S_OK;
}

HRESULT CSensorManager::Stop(std::int32_t State) {
  // Any command but CMD_STOP just empties the sensor list, leaving the worker and the peers as
  // they are.
  if (State != CMD_STOP) {
    std::lock_guard lock(Lock());
    sensors_.Clear();
    return S_OK;
  }
  // Readings are cut off first, then the queued ones dropped, and the alarms are detached only
  // once the worker can no longer step them.
  Unadvise();
  queue_.Clear();
  worker_.Stop(INFINITE);
  DetachAlarms();
  std::lock_guard lock(peers_);
  eventManager_ = nullptr;
  pnetHost_ = nullptr;
  return S_OK;
}

HRESULT CSensorManager::Reload() {
  logMessage(LOG_PRI_INFO, "snr: reload");
  Unadvise();
  queue_.Clear();
  worker_.Pause();
  DetachAlarms();
  queue_.SetMaxWait(QueueWaitSetting(kSensorSettingsKey, kDefaultQueueWaitMs));
  LoadConfiguration();
  AttachAlarms();
  worker_.Resume();
  Advise();
  std::vector<std::uint32_t> addresses;
  {
    // The addresses are copied because OnDataSensor must run without Lock(): its Push can wait on
    // a full queue, which the worker can empty only by taking that lock.
    std::lock_guard lock(Lock());
    for (int i = 0; i < sensors_.GetCount(); ++i) addresses.push_back(Listed(i)->Config().address);
  }
  // Fetches the present levels for the newly loaded sensors instead of waiting for the network's
  // next event. Status 1 passes the bit test in OnDataSensor.
  for (const std::uint32_t a : addresses) OnDataSensor(static_cast<std::int32_t>(a), 1);
  events_->Fire(DISPID_SENSOR_NEWCONFIGURATION, {Variant::I4(0), Variant::I4(0)});
  return S_OK;
}

void CSensorManager::LoadConfiguration() {
  // Held through the whole load, so getters wait and never see a half-filled list. After the sort,
  // the indexes of get_Sensor follow the ids.
  std::lock_guard lock(Lock());
  warnings_.Clear();
  CSensorRecord record(&warnings_);
  sensors_.LoadAll(record, info_);
  sensors_.SortById();
  for (int i = 0; i < sensors_.GetCount(); ++i) Listed(i)->LoadAlarms(&warnings_);
}

void CSensorManager::AttachAlarms() {
  ComPtr<IEventManager> manager = EventManager();
  // Stays empty without an event manager, but then EndAlarmsOfRemovedSensors ends nothing, so
  // sensors that are loaded are not taken for removed.
  std::set<std::int32_t> loaded;
  if (manager) {
    std::lock_guard lock(Lock());
    for (int i = 0; i < sensors_.GetCount(); ++i) {
      Listed(i)->AttachAlarms(manager.get());
      loaded.insert(Listed(i)->Config().id);
    }
  }
  // Called after Lock() is released, so the table query and the event calls do not hold up the
  // getters.
  EndAlarmsOfRemovedSensors(manager.get(), loaded);
}

void CSensorManager::EndAlarmsOfRemovedSensors(IEventManager* manager, const std::set<std::int32_t>& loaded) {
  OrphanInfo info;
  OrphanRow record(&loaded);
  CDazTable orphans(DazErrorPolicy::kLenient);
  if (FAILED(orphans.LoadAll(record, info)) || !manager) return;
  // Taken once, so all alarms ended in this pass get the same end time.
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  double date = 0;
  FileTimeToVariantDate(now.user.Value(), &date);
  for (int i = 0; i < orphans.GetCount(); ++i) {
    ComPtr<IEvent> event;
    if (FAILED(manager->Create(orphans.At(i)->m_id, event.put())) || !event) continue;
    // Preset to ended, so an event whose state cannot be read is skipped rather than ended.
    std::int32_t state = EVENT_STATE_ENDED;
    event->get_State(&state);
    if (state >= EVENT_STATE_ENDED) continue;
    event->put_EndTimeSystem(static_cast<std::int64_t>(now.system.Value()));
    event->put_EndTimeUser(Variant::Date(date));
    event->put_EndStatus(1);
    event->End();
  }
}

void CSensorManager::DetachAlarms() {
  std::lock_guard lock(Lock());
  for (int i = 0; i < sensors_.GetCount(); ++i) Listed(i)->DetachAlarms();
}

void CSensorManager::Advise() {
  std::lock_guard lock(peers_);
  if (!pnetHost_) return;
  // The sink is made once and kept across Unadvise, so a reload does not register the handler a
  // second time.
  if (!sink_) {
    // Only onDataSensor is followed; the manager lives as long as the process.
    sink_ = com::MakeObject<EventSink<_IPNetHostEvents>>();
    sink_->On<&_IPNetHostEvents::onDataSensor>(
        [this](std::int32_t pnetId, std::int32_t status) { OnDataSensor(pnetId, status); });
  }
  pnetLink_.Advise(pnetHost_.get(), sink_->Identity(), sink_->Events());
}

void CSensorManager::Unadvise() { pnetLink_.Unadvise(); }

ComPtr<IPNetHost> CSensorManager::PNetHost() {
  // Returns a counted copy, so the caller's host stays valid even if Stop clears the member
  // meanwhile.
  std::lock_guard lock(peers_);
  return pnetHost_;
}

ComPtr<IEventManager> CSensorManager::EventManager() {
  std::lock_guard lock(peers_);
  return eventManager_;
}

// ---- readings ---------------------------------------------------------------------------

void CSensorManager::OnDataSensor(std::int32_t pnetId, std::int32_t status) {
  // Bit 0 has to be set: status 1 or 3 goes on, 0 or 2 is ignored.
  if ((status & 1) == 0) return;
  ComPtr<IPNetHost> host = PNetHost();
  if (!host) return;
  ComPtr<ISensorDevice> device;
  if (FAILED(host->get_SensorDevice(pnetId, device.put())) || !device) return;
  std::int32_t n = 0;
  // A failed count means no channels, yet the reading is still queued; Apply then sets the
  // sensor's working channels to 0.
  if (FAILED(device->get_NumberOfChannels(&n))) n = 0;
  n = std::clamp(n, 0, kChannels);
  SensorReading r;
  r.pnetId = pnetId;
  for (int c = 0; c < n; ++c) {
    ComPtr<ISensorDeviceData> data;
    const std::size_t i = static_cast<std::size_t>(c);
    // A channel is valid only when its data object, level and status were all obtained; one
    // failure leaves the other channels unaffected.
    r.valid[i] = SUCCEEDED(device->get_SensorData(static_cast<std::uint32_t>(c), data.put())) && data &&
                 SUCCEEDED(data->get_SignalLevel(&r.level[i])) && SUCCEEDED(data->get_SignalStatusCode(&r.status[i]));
  }
  queue_.Push(r);
  wake_.Set();
}

void CSensorManager::ApplyQueued() {
  while (std::optional<SensorReading> r = queue_.Pop()) Apply(*r);
}

void CSensorManager::Apply(const SensorReading& reading) {
  // Events are collected here and fired after the lock is released, so a subscriber that calls the
  // manager from another thread does not block on it.
  std::vector<NewDataCall> calls;
  {
    std::lock_guard lock(Lock());
    // The loop does not stop at a match, since several visible sensors may share an address.
    // Alarms are stepped for every sensor, matching or not.
    for (int i = 0; i < sensors_.GetCount(); ++i) {
      CSensor* s = Listed(i);
      if (s->Config().visible && s->Config().address == static_cast<std::uint32_t>(reading.pnetId)) {
        std::int32_t working = 0;
        for (int c = 0; c < kChannels; ++c) {
          const std::size_t k = static_cast<std::size_t>(c);
          // An invalid channel keeps its last level and status and fires no event.
          if (!reading.valid[k]) continue;
          ++working;
          s->Data(c)->Set(reading.level[k], reading.status[k]);
          s->ProcessChannel(c);
          calls.push_back({s->Config().id, c, reading.level[k], reading.status[k]});
        }
        s->SetWorkingChannels(working);
      }
      s->StepAlarms();
    }
  }
  for (const NewDataCall& c : calls)
    events_->Fire(DISPID_SENSOR_NEWDATA,
                  {Variant::I4(c.sensorId), Variant::I4(c.channel), Variant::R8(c.level), Variant::I4(c.status)});
}

void CSensorManager::OnWorkerTimeout() {
  // Runs before the lock is taken, because Apply locks for itself and must fire its events
  // unlocked.
  ApplyQueued();
  std::lock_guard lock(Lock());
  for (int i = 0; i < sensors_.GetCount(); ++i) Listed(i)->StepAlarms();
  DailyRecord();
}

void CSensorManager::DailyRecord() {
  // The caller holds Lock().
  if (GetClassContinueTime() <= nextDaily_) return;
  // Counted from the due time, not from now, so late ticks do not add up: due at 24 h and noticed
  // at 24 h 1 s, the next is still due at 48 h. After a longer gap each timeout makes up one day.
  nextDaily_ += kDay;
  for (int i = 0; i < sensors_.GetCount(); ++i) {
    CSensor* s = Listed(i);
    if (!s->Config().visible) continue;
    for (int c = 0; c < std::min(s->WorkingChannels(), kChannels); ++c)
      logMessage(LOG_PRI_NOTICE, "#{SNR;4;%d/%d;%d;%f;%d}#", s->Config().id, c, s->Alarms(c)->AnyActive() ? 1 : 0,
                 s->Data(c)->Level(), s->Data(c)->Status());
  }
}

// ---- getters ----------------------------------------------------------------------------

CSensor* CSensorManager::FindById(std::int32_t id) const {
  // The caller must hold Lock() and use the plain pointer only while it does.
  const int at = sensors_.IndexOfId(id);
  return at >= 0 ? Listed(at) : nullptr;
}

HRESULT CSensorManager::get_ById(std::int32_t Id, ISensor** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  std::lock_guard lock(Lock());
  CSensor* s = FindById(Id);
  // The interface is obtained under the lock, so the caller has its own reference before a reload
  // can drop the sensor from the list.
  return s ? s->QueryInterface(pVal) : E_INVALIDARG;
}

HRESULT CSensorManager::get_ByAddress(std::uint32_t Address, ISensor** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  std::lock_guard lock(Lock());
  // The first match in list order wins, and unlike in Apply a sensor that is not visible counts
  // too.
  for (int i = 0; i < sensors_.GetCount(); ++i)
    if (Listed(i)->Config().address == Address) return Listed(i)->QueryInterface(pVal);
  return E_INVALIDARG;
}

HRESULT CSensorManager::get_Sensor(std::int32_t Index, ISensor** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  std::lock_guard lock(Lock());
  // An index is good only until the next load, which may shift the sensors.
  if (Index < 0 || Index >= sensors_.GetCount()) return DISP_E_BADINDEX;
  return Listed(Index)->QueryInterface(pVal);
}

// Short form for channel 0.
HRESULT CSensorManager::Data(std::int32_t Id, ISensorData** pVal) { return ChannelData(Id, 0, pVal); }

HRESULT CSensorManager::NumberOfSensors(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard lock(Lock());
  *pVal = sensors_.GetCount();
  return S_OK;
}

HRESULT CSensorManager::ChannelData(std::int32_t Id, std::int32_t ChannelIndex, ISensorData** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  std::lock_guard lock(Lock());
  CSensor* s = FindById(Id);
  if (!s) return E_INVALIDARG;
  return s->get_ChannelData(ChannelIndex, pVal);
}

}  // namespace zem::siteio
