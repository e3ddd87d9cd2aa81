/*
 * Turns tb_sensor and tb_threshold rows into sensors, channels and threshold alarms, and serves
 * their values to COM clients. A record's ReadRow checks a row and fills a config, which the
 * matching object copies; LoadAlarms queries by the sensor's id, so the sensor row has to be in
 * place first. ProcessChannel runs a channel's alarms on the level and status last stored in its
 * CSensorData, StepAlarms runs them without a reading. Loading and alarm methods expect the caller
 * to hold the module lock; getters take it themselves.
 */
#include "siteio/SensorObjects.h"

#include <cstdio>

#include "common/interfaces/DataAccess.h"
#include "platform/log/Log.h"

namespace zem::siteio {

using com::Bstr;
using com::ComPtr;

namespace {

// The call's result is not looked at: 0 stands if the row writes nothing.
std::int32_t Int(IROWKX* row, const char* column) {
  std::int32_t v = 0;
  row->get_ValueInteger(Bstr(column), &v);
  return v;
}
// Starts from the invalid value, not 0, because 0 is a usable threshold.
double Double(IROWKX* row, const char* column) {
  double v = InvalidDouble();
  row->get_ValueDouble(Bstr(column), &v);
  return v;
}
std::string Text(IROWKX* row, const char* column) {
  Bstr v;
  row->get_ValueString(Bstr(column), &v);
  return v.str();
}
std::string ThresholdKey(std::int32_t sensor, std::int32_t channel, std::int32_t signal) {
  return "tb_threshold sensor " + std::to_string(sensor) + " channel " + std::to_string(channel) + " signal " +
         std::to_string(signal);
}

// Gives out one more reference to an interface of an object (E_FAIL for none).
template <class I, class T>
HRESULT GiveOut(T* object, I** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!object) return E_FAIL;
  return object->QueryInterface(I::kIid, reinterpret_cast<void**>(out));
}

}  // namespace

// The set holds key and text joined, so one row can give several different warnings but each of
// them only once until Clear.
void LoadWarnings::Warn(const std::string& key, const char* what) {
  if (!seen_.insert(key + what).second) return;
  logMessage(LOG_PRI_WARNING, "snr: %s: %s", key.c_str(), what);
}

// ---- rows -------------------------------------------------------------------------------

std::int32_t CSensorRecord::ReadRow(IROWKX* row) {
  SensorConfig& c = config;
  c.id = Int(row, "snr_id");
  std::int64_t address = 0;
  row->get_ValueBigInteger(Bstr("snr_addr"), &address);
  // Read as 64 bits and cut to the low 32, so an address above 0x7FFFFFFF keeps its value:
  // 4294967295 becomes 0xFFFFFFFF.
  c.address = static_cast<std::uint32_t>(address);
  c.type = Text(row, "snr_type");
  c.label = Text(row, "snr_label");
  c.model = Text(row, "snr_model");
  c.location = Int(row, "snr_location");
  c.objectId = Int(row, "snr_objectid");
  // Case counts: "Y" and "Yes" make the sensor visible, "y" and an empty column do not.
  c.visible = Text(row, "snr_visible").starts_with("Y");
  // Id 0 passes; a negative id is turned into -1, the mark for a row that is not to be used.
  if (c.id < 0) {
    if (warnings_) warnings_->Warn("tb_sensor snr_id " + std::to_string(c.id), "sensor id out of range, row skipped");
    return -1;
  }
  if (c.visible) logMessage(LOG_PRI_NOTICE, "#{SNR;1;%d;%x;%s}#", c.id, c.address, c.model.c_str());
  return c.id;
}

// Load runs once per channel over the same sensor's rows, so each pass drops the rows of the other
// channels. Returns thd_signal as the row's id, or -1 for a row to leave out.
std::int32_t CThresholdRecord::ReadRow(IROWKX* row) {
  ThresholdConfig& c = config;
  c.sensorId = Int(row, "thd_objectid");
  c.channel = Int(row, "thd_objectsubid");
  // Needed even though the query names the sensor: for an id of 0 or less WhereAllText adds no
  // condition and rows of other sensors arrive here too.
  if (c.sensorId != sensorId_) return -1;
  if (c.channel != channel_) {
    // A row on channel 5 matches none of the four passes and is met by each; the shared
    // LoadWarnings keeps that to one log line. Rows on the other valid channels are dropped
    // silently.
    if ((c.channel < 0 || c.channel >= kChannels) && warnings_)
      warnings_->Warn(ThresholdKey(c.sensorId, c.channel, Int(row, "thd_signal")),
                      "channel outside 0-3, row skipped");
    return -1;
  }
  c.type = Int(row, "thd_signal");
  c.compareKind = Int(row, "thd_class");
  c.threshold = Double(row, "thd_value");
  c.hysteresis = Double(row, "thd_histeresis");
  // The delays stay signed here so that the check below can see a negative one; once cast, -1 is
  // 4294967295 seconds.
  const std::int32_t onDelay = Int(row, "thd_ondelay");
  const std::int32_t offDelay = Int(row, "thd_offdelay");
  c.startDelay = static_cast<std::uint32_t>(onDelay);
  c.endDelay = static_cast<std::uint32_t>(offDelay);
  c.flags = Int(row, "thd_flags");
  if (warnings_) {
    const std::string key = ThresholdKey(c.sensorId, c.channel, c.type);
    if (c.compareKind < 0 || c.compareKind > 3) warnings_->Warn(key, "unknown compare kind, the alarm never changes");
    if (onDelay < 0 || offDelay < 0) warnings_->Warn(key, "negative delay, taken as unsigned seconds");
    // The signal is the row's id, so two rows with the same one compete for a single alarm. For
    // sensor ids above 0 the query sorts by thd_value, which decides which row is the later.
    if (!types_.insert(c.type).second) warnings_->Warn(key, "signal twice on the channel, the later row wins");
  }
  logMessage(LOG_PRI_NOTICE, "#{SNR;2;%d/%d;%d;%f;%f;%u;%u;%d}#", c.sensorId, c.channel, c.compareKind, c.threshold,
             c.hysteresis, c.startDelay, c.endDelay, c.type);
  return c.type;
}

// ---- SensorData -------------------------------------------------------------------------

std::unique_lock<std::recursive_mutex> CSensorData::Guard() {
  // The lock is returned to the caller and held until the caller's local variable goes out of
  // scope.
  return std::unique_lock<std::recursive_mutex>(module_ ? module_->Lock() : own_);
}

HRESULT CSensorData::get_Level(double* pVal) {
  if (!pVal) return E_POINTER;
  auto lock = Guard();
  *pVal = level_;
  return S_OK;
}

HRESULT CSensorData::get_Status(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  auto lock = Guard();
  *pVal = status_;
  return S_OK;
}

// ---- SensorAlarm ------------------------------------------------------------------------

template <class T, class F>
HRESULT CSensorAlarm::Read(T* out, F read) {
  // The pointer is checked before locking; the reader runs under the lock, so it may touch the row
  // and the alarm machine.
  if (!out) return E_POINTER;
  std::lock_guard lock(module_ ? module_->Lock() : own_);
  *out = read();
  return S_OK;
}

HRESULT CSensorAlarm::get_State(std::int32_t* pVal) {
  // Only kActive reads as 1; every other state of the machine gives 0.
  return Read(pVal, [&] { return State() == kActive ? 1 : 0; });
}
HRESULT CSensorAlarm::get_Type(std::int32_t* pVal) {
  return Read(pVal, [&] { return config_.type; });
}
HRESULT CSensorAlarm::get_Threshold(double* pVal) {
  return Read(pVal, [&] { return config_.threshold; });
}
HRESULT CSensorAlarm::get_Hysteresis(double* pVal) {
  return Read(pVal, [&] { return config_.hysteresis; });
}
HRESULT CSensorAlarm::get_StartDelay(std::uint32_t* pVal) {
  return Read(pVal, [&] { return config_.startDelay; });
}
HRESULT CSensorAlarm::get_EndDelay(std::uint32_t* pVal) {
  return Read(pVal, [&] { return config_.endDelay; });
}
HRESULT CSensorAlarm::get_WorstLevel(double* pVal) {
  return Read(pVal, [&] { return static_cast<double>(Worst()); });
}

// ---- SensorAlarms -----------------------------------------------------------------------

CSensorAlarms::CSensorAlarms(SensorModule* module) : module_(module), info_(this) {}

// Mutex() reaches into the module, so the module must outlive every collection, including one that
// a client still holds.
CSensorAlarms::~CSensorAlarms() {
  std::lock_guard lock(Mutex());
  alarms_.Clear();
}

CDazItem* CSensorAlarms::Info::CreateItem() {
  auto* a = new (std::nothrow) CSensorAlarm(owner_->module_);
  // Balanced by the Release in CSensorAlarm::Destroy. A client's own reference keeps the alarm
  // alive after the collection has dropped it.
  if (a) a->AddRef();  // the collection's reference
  return a;
}

// Starts with AND because SelectText already has a WHERE. Sensor 12 gives " AND thd_objectid =
// '12' ORDER BY thd_value".
std::string CSensorAlarms::Info::WhereAllText() {
  if (sensorId <= 0) return {};
  char buf[96];
  std::snprintf(buf, sizeof buf, " AND %s = '%d' ORDER BY %s", "thd_objectid", static_cast<int>(sensorId), "thd_value");
  return buf;
}

HRESULT CSensorAlarms::Load(std::int32_t sensorId, std::int32_t channel, LoadWarnings* warnings) {
  // Must be set before LoadAll, since WhereAllText builds the query from it. The record is new for
  // each load, so its set of seen signals starts empty.
  info_.sensorId = sensorId;
  CThresholdRecord record(sensorId, channel, warnings);
  return alarms_.LoadAll(record, info_);
}

bool CSensorAlarms::AnyActive() const {
  for (int i = 0; i < Count(); ++i)
    if (At(i)->State() == AlarmBase::kActive) return true;
  return false;
}

HRESULT CSensorAlarms::get_Alarm(std::int32_t Index, ISensorAlarm** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  std::lock_guard lock(Mutex());
  if (Index < 0 || Index >= Count()) return E_INVALIDARG;
  return GiveOut(At(Index), pVal);
}

HRESULT CSensorAlarms::get_ByType(std::int32_t Type, ISensorAlarm** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  std::lock_guard lock(Mutex());
  for (int i = 0; i < Count(); ++i)
    if (At(i)->Config().type == Type) return GiveOut(At(i), pVal);
  return E_INVALIDARG;
}

HRESULT CSensorAlarms::NumberOfAlarms(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard lock(Mutex());
  *pVal = Count();
  return S_OK;
}

HRESULT CSensorAlarms::get_ZoneMap(Bstr* pVal) {
  if (!pVal) return E_POINTER;
  std::lock_guard lock(Mutex());
  *pVal = Bstr::Null();
  if (!sensor_ || sensor_->Config().type != "S") return S_OK;
  // The first zone alarm gives "40" (kind 1) or "04" (kind 2); each later one appends
  // "0" when the character at the current length is "4", else "4" - always "4", since
  // that position is one past the end.
  std::string map;
  for (int i = 0; i < Count(); ++i) {
    // Bits 4 and 5 of the signal hold the kind: 0x15 gives 1, 0x20 gives 2, while 0 and 3 are
    // passed over. Signals 0x10 and then 0x20 make "40" and then "404", so the collection's order
    // matters.
    const int k = (At(i)->Config().type >> 4) & 3;
    if (k != 1 && k != 2) continue;
    if (map.empty()) map = k == 1 ? "40" : "04";
    else map += '4';
  }
  *pVal = Bstr(map);
  return S_OK;
}

// ---- Sensor -----------------------------------------------------------------------------

CSensor::CSensor(SensorModule* module) : module_(module) {
  for (int c = 0; c < kChannels; ++c) {
    data_[static_cast<std::size_t>(c)] = com::MakeObject<CSensorData>(module);
    alarms_[static_cast<std::size_t>(c)] = com::MakeObject<CSensorAlarms>(module);
    // A plain pointer, not a reference: the sensor already holds the collection, and a counted
    // pointer back would keep both alive for good.
    alarms_[static_cast<std::size_t>(c)]->SetSensor(this);
  }
}

CSensor::~CSensor() {
  // In a running module this is the lock get_ZoneMap holds while it uses the sensor, so the back
  // pointer is not cleared under it.
  auto lock = Guard();
  for (auto& a : alarms_) a->SetSensor(nullptr);  // a client may keep a collection
}

std::unique_lock<std::recursive_mutex> CSensor::Guard() {
  return std::unique_lock<std::recursive_mutex>(module_ ? module_->Lock() : own_);
}

HRESULT CSensor::get_Id(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  auto lock = Guard();
  *pVal = config_.id;
  return S_OK;
}

HRESULT CSensor::get_Address(std::uint32_t* pVal) {
  if (!pVal) return E_POINTER;
  auto lock = Guard();
  *pVal = config_.address;
  return S_OK;
}

HRESULT CSensor::get_Type(Bstr* pVal) {
  if (!pVal) return E_POINTER;
  auto lock = Guard();
  *pVal = config_.type.empty() ? Bstr::Null() : Bstr(config_.type);
  return S_OK;
}

HRESULT CSensor::get_Name(Bstr* pVal) {
  if (!pVal) return E_POINTER;
  auto lock = Guard();
  *pVal = Bstr(config_.label);
  return S_OK;
}

HRESULT CSensor::get_Data(ISensorData** pVal) { return get_ChannelData(0, pVal); }
HRESULT CSensor::get_Alarms(ISensorAlarms** pVal) { return get_ChannelAlarms(0, pVal); }

HRESULT CSensor::get_Installed(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  auto lock = Guard();
  *pVal = config_.visible ? 1 : 0;
  return S_OK;
}

HRESULT CSensor::get_ChannelData(std::int32_t ChannelIndex, ISensorData** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  // Checked before Data(), which indexes the array without a range check.
  if (ChannelIndex < 0 || ChannelIndex >= kChannels) return E_INVALIDARG;
  auto lock = Guard();
  return GiveOut(Data(ChannelIndex), pVal);
}

HRESULT CSensor::get_ChannelAlarms(std::int32_t ChannelIndex, ISensorAlarms** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  if (ChannelIndex < 0 || ChannelIndex >= kChannels) return E_INVALIDARG;
  auto lock = Guard();
  return GiveOut(Alarms(ChannelIndex), pVal);
}

HRESULT CSensor::NumberOfWorkingChannels(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  auto lock = Guard();
  *pVal = workingChannels_;
  return S_OK;
}

// Copies the address under the lock, then asks the device through a host reference of its own.
// Callers must not hold the module lock: it is re-entrant, so leaving the inner block would give
// up only one level and the device call would still block other threads.
template <class F>
HRESULT CSensor::Live(Bstr* out, F read) {
  if (!out) return E_POINTER;
  if (!module_) return E_ACCESSDENIED;
  std::uint32_t address = 0;
  {
    auto lock = Guard();
    address = config_.address;
  }
  // The device is asked with the lock released: the host may take its time.
  ComPtr<IPNetHost> host = module_->PNetHost();
  if (!host) return E_FAIL;
  ComPtr<ISensorDevice> device;
  // The cast keeps the bits, so 0xFFFFFFFF is passed as -1. A success code without a device counts
  // as failure too.
  if (FAILED(host->get_SensorDevice(static_cast<std::int32_t>(address), device.put())) || !device) return E_FAIL;
  return read(device.get(), out);
}

HRESULT CSensor::get_FirmwareVersion(Bstr* pVal) {
  return Live(pVal, [](ISensorDevice* d, Bstr* out) { return d->get_FirmwareVersion(out); });
}
HRESULT CSensor::get_FirmwareDate(Bstr* pVal) {
  return Live(pVal, [](ISensorDevice* d, Bstr* out) { return d->get_FirmwareBuildDate(out); });
}
HRESULT CSensor::get_SerialString(Bstr* pVal) {
  return Live(pVal, [](ISensorDevice* d, Bstr* out) { return d->get_Serial(out); });
}
// Asks the device; the model read from tb_sensor is not used here.
HRESULT CSensor::get_Model(Bstr* pVal) {
  return Live(pVal, [](ISensorDevice* d, Bstr* out) { return d->get_Model(out); });
}

void CSensor::LoadAlarms(LoadWarnings* warnings) {
  for (int c = 0; c < kChannels; ++c) Alarms(c)->Load(config_.id, c, warnings);
}

// The new level and status must be stored with Set before this call, as the alarms read them from
// the channel's data.
void CSensor::ProcessChannel(int channel) {
  CSensorData* data = Data(channel);
  CSensorAlarms* alarms = Alarms(channel);
  for (int i = 0; i < alarms->Count(); ++i) {
    CSensorAlarm* a = alarms->At(i);
    // With status 1 on channel 2 a status alarm is not run at all and gets no value, while level
    // alarms still run on the stored level. On channel 0 the same code is processed as 1.0.
    if (a->IsStatusAlarm()) {
      const std::int32_t s = data ? data->Status() : 0;
      // Channels 1 to 3 report 1 and 2 for "no sensor there": not a reading.
      if (channel >= 1 && (s == 1 || s == 2)) continue;
      a->Process(static_cast<double>(s));
    } else {
      a->Process(data ? data->Level() : InvalidDouble());
    }
  }
}

// Covers all four channels, whatever the number of working channels.
void CSensor::StepAlarms() {
  for (int c = 0; c < kChannels; ++c)
    for (int i = 0; i < Alarms(c)->Count(); ++i) Alarms(c)->At(i)->Step();
}

// Reaches only alarms present at the time of the call, so LoadAlarms has to come first;
// DetachAlarms likewise misses an alarm that has already left its collection.
void CSensor::AttachAlarms(IEventManager* manager) {
  for (int c = 0; c < kChannels; ++c)
    for (int i = 0; i < Alarms(c)->Count(); ++i) Alarms(c)->At(i)->Attach(manager);
}

void CSensor::DetachAlarms() {
  for (int c = 0; c < kChannels; ++c)
    for (int i = 0; i < Alarms(c)->Count(); ++i) Alarms(c)->At(i)->Detach();
}

}  // namespace zem::siteio
