// The sensor module's objects: Sensor (one tb_sensor row) with four channels, each with
// a SensorData (the last level and status read) and a SensorAlarms collection of
// SensorAlarm objects (one tb_threshold row each, with the threshold alarm machine).
//
// Every object of the running module shares the module's one re-entrant lock
// (SensorModule::Lock): the COM getters take it for each read, the manager holds it
// while it loads, applies readings and runs alarms. The collections are CDazTables on
// the lenient policy whose Lock is that same lock, so the row objects' CopyFrom and
// CopyTo never take it again. An object created by a client from its ProgID belongs to
// no module and guards itself with a lock of its own.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>

#include "common/AlarmBase.h"
#include "common/DazTable.h"
#include "common/SystemDatabase.h"
#include "common/interfaces/Pnethub.h"
#include "common/interfaces/SensorUnit.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Object.h"

namespace zem::siteio {

inline constexpr int kChannels = 4;

// What the objects of the running module share.
class SensorModule {
 public:
  virtual ~SensorModule() = default;
  std::recursive_mutex& Lock() { return lock_; }
  // The probe network host of the running module (null before CMD_START and after CMD_STOP).
  virtual com::ComPtr<IPNetHost> PNetHost() = 0;

 private:
  std::recursive_mutex lock_;
};

// The bad rows of one configuration load, each warned about once.
class LoadWarnings {
 public:
  void Warn(const std::string& key, const char* what);
  void Clear() { seen_.clear(); }

 private:
  std::set<std::string> seen_;
};

// The configuration of a sensor (tb_sensor).
struct SensorConfig {
  std::int32_t id = 0;
  std::uint32_t address = 0;
  std::string type;
  std::string label;
  std::string model;
  std::int32_t location = 0;
  std::int32_t objectId = 0;
  bool visible = false;
};

// The configuration of a threshold alarm (tb_threshold).
struct ThresholdConfig {
  std::int32_t sensorId = 0;
  std::int32_t channel = 0;
  std::int32_t type = 0;
  std::int32_t compareKind = 0;
  double threshold = 0;
  double hysteresis = 0;
  std::uint32_t startDelay = 0;
  std::uint32_t endDelay = 0;
  std::int32_t flags = 0;
};

// Scratch record of tb_sensor rows; the id is snr_id.
class CSensorRecord final : public CDazRecord {
 public:
  explicit CSensorRecord(LoadWarnings* warnings = nullptr) : warnings_(warnings) {}
  std::int32_t ReadRow(IROWKX* row) override;
  HRESULT WriteRow(IROWKX*) override { return S_FALSE; }  // never saved
  std::int32_t GetId() override { return config.id; }
  std::unique_ptr<CDazRecord> Clone() const override { return CloneOf(*this); }
  SensorConfig config;

 private:
  LoadWarnings* warnings_;
};

// Scratch record of one channel's tb_threshold rows: rows of another sensor or channel
// are not usable; the id is thd_signal.
class CThresholdRecord final : public CDazRecord {
 public:
  CThresholdRecord(std::int32_t sensorId, std::int32_t channel, LoadWarnings* warnings = nullptr)
      : sensorId_(sensorId), channel_(channel), warnings_(warnings) {}
  std::int32_t ReadRow(IROWKX* row) override;
  HRESULT WriteRow(IROWKX*) override { return S_FALSE; }
  std::int32_t GetId() override { return config.type; }
  std::unique_ptr<CDazRecord> Clone() const override { return CloneOf(*this); }
  ThresholdConfig config;

 private:
  std::int32_t sensorId_;
  std::int32_t channel_;
  LoadWarnings* warnings_;
  std::set<std::int32_t> types_;  // signals seen on this channel in this load
};

class CSensorData final : public com::Object<CSensorData, ISensorData> {
 public:
  explicit CSensorData(SensorModule* module = nullptr) : module_(module) {}
  HRESULT get_Level(double* pVal) override;
  HRESULT get_Status(std::int32_t* pVal) override;

  // The manager's side, module lock held.
  void Set(double level, std::int32_t status) {
    level_ = level;
    status_ = status;
  }
  double Level() const { return level_; }
  std::int32_t Status() const { return status_; }

 protected:
  ~CSensorData() override = default;

 private:
  std::unique_lock<std::recursive_mutex> Guard();
  SensorModule* module_;
  std::recursive_mutex own_;
  double level_ = InvalidDouble();
  std::int32_t status_ = 1;
};

// A threshold alarm: its configuration row and the alarm machine (sensor build) that
// answers from it.
class CSensorAlarm final : public com::Object<CSensorAlarm, ISensorAlarm>, public CDazItem, public AlarmBase {
 public:
  explicit CSensorAlarm(SensorModule* module = nullptr) : AlarmBase(AlarmBuild::kSensor), module_(module) {}

  HRESULT get_State(std::int32_t* pVal) override;
  HRESULT get_Type(std::int32_t* pVal) override;
  HRESULT get_Threshold(double* pVal) override;
  HRESULT get_Hysteresis(double* pVal) override;
  HRESULT get_StartDelay(std::uint32_t* pVal) override;
  HRESULT get_EndDelay(std::uint32_t* pVal) override;
  HRESULT get_WorstLevel(double* pVal) override;

  // CDazItem: the collection holds one reference.
  void Destroy() override { Release(); }
  void CopyFrom(CDazRecord& record) override { config_ = static_cast<CThresholdRecord&>(record).config; }
  void CopyTo(CDazRecord& record) override { static_cast<CThresholdRecord&>(record).config = config_; }

  // AlarmBase, from the row.
  std::int32_t Type() override { return config_.type; }
  std::int32_t Class() override { return 7; }
  std::int32_t SourceType() override { return 2; }
  std::int32_t SourceId() override { return config_.sensorId; }
  std::int32_t CompareKind() override { return config_.compareKind; }
  double Threshold() override { return config_.threshold; }
  std::int32_t SourceChannel() override { return config_.channel; }
  double Hysteresis() override { return config_.hysteresis; }
  std::int32_t ThresholdFlags() override { return config_.flags; }
  std::uint32_t StartDelay() override { return config_.startDelay; }
  std::uint32_t EndDelay() override { return config_.endDelay; }

  // A status alarm compares the channel's status code, a level alarm its level.
  bool IsStatusAlarm() const { return (config_.flags & 1) != 0; }
  const ThresholdConfig& Config() const { return config_; }

 protected:
  ~CSensorAlarm() override = default;

 private:
  template <class T, class F>
  HRESULT Read(T* out, F read);
  SensorModule* module_;
  std::recursive_mutex own_;
  ThresholdConfig config_;
};

class CSensor;

class CSensorAlarms final : public com::Object<CSensorAlarms, ISensorAlarms> {
 public:
  explicit CSensorAlarms(SensorModule* module = nullptr);

  HRESULT get_Alarm(std::int32_t Index, ISensorAlarm** pVal) override;
  HRESULT get_ByType(std::int32_t Type, ISensorAlarm** pVal) override;
  HRESULT NumberOfAlarms(std::int32_t* pVal) override;
  HRESULT get_ZoneMap(com::Bstr* pVal) override;

  // The manager's side, module lock held.
  HRESULT Load(std::int32_t sensorId, std::int32_t channel, LoadWarnings* warnings);
  void Clear() { alarms_.Clear(); }
  int Count() const { return alarms_.GetCount(); }
  CSensorAlarm* At(int i) const { return static_cast<CSensorAlarm*>(alarms_.At(i)); }
  // Set by the sensor that owns the collection; cleared when it goes.
  void SetSensor(CSensor* sensor) { sensor_ = sensor; }
  bool AnyActive() const;

 protected:
  ~CSensorAlarms() override;

 private:
  class Info final : public CDazTableInfo {
   public:
    explicit Info(CSensorAlarms* owner) : owner_(owner) {}
    CDazItem* CreateItem() override;
    void Lock() override { owner_->Mutex().lock(); }
    void Unlock() override { owner_->Mutex().unlock(); }
    std::string DatabaseName() override { return kSystemDatabasePath; }
    std::string TableName() override { return "tb_threshold"; }
    std::string SelectText() override { return "SELECT * FROM tb_threshold WHERE thd_object = '2'"; }
    std::string WhereAllText() override;
    std::string WhereIdText() override { return {}; }
    std::int32_t sensorId = 0;

   private:
    CSensorAlarms* owner_;
  };
  std::recursive_mutex& Mutex() { return module_ ? module_->Lock() : own_; }

  SensorModule* module_;
  std::recursive_mutex own_;
  CSensor* sensor_ = nullptr;
  Info info_;
  CDazTable alarms_{DazErrorPolicy::kLenient};
};

class CSensor final : public com::Object<CSensor, ISensor>, public CDazItem {
 public:
  explicit CSensor(SensorModule* module = nullptr);

  HRESULT get_Id(std::int32_t* pVal) override;
  HRESULT get_Address(std::uint32_t* pVal) override;
  HRESULT get_Type(com::Bstr* pVal) override;
  HRESULT get_Name(com::Bstr* pVal) override;
  HRESULT get_Data(ISensorData** pVal) override;
  HRESULT get_Alarms(ISensorAlarms** pVal) override;
  HRESULT get_Installed(std::int32_t* pVal) override;
  HRESULT get_ChannelData(std::int32_t ChannelIndex, ISensorData** pVal) override;
  HRESULT get_ChannelAlarms(std::int32_t ChannelIndex, ISensorAlarms** pVal) override;
  HRESULT NumberOfWorkingChannels(std::int32_t* pVal) override;
  HRESULT get_FirmwareVersion(com::Bstr* pVal) override;
  HRESULT get_FirmwareDate(com::Bstr* pVal) override;
  HRESULT get_SerialString(com::Bstr* pVal) override;
  HRESULT get_Model(com::Bstr* pVal) override;

  void Destroy() override { Release(); }
  void CopyFrom(CDazRecord& record) override { config_ = static_cast<CSensorRecord&>(record).config; }
  void CopyTo(CDazRecord& record) override { static_cast<CSensorRecord&>(record).config = config_; }

  // The manager's side, module lock held.
  const SensorConfig& Config() const { return config_; }
  CSensorData* Data(int channel) const { return data_[static_cast<std::size_t>(channel)].get(); }
  CSensorAlarms* Alarms(int channel) const { return alarms_[static_cast<std::size_t>(channel)].get(); }
  std::int32_t WorkingChannels() const { return workingChannels_; }
  void SetWorkingChannels(std::int32_t n) { workingChannels_ = n; }
  // Loads the four alarm collections.
  void LoadAlarms(LoadWarnings* warnings);
  // Runs the alarms of one channel on its new reading (level or status by alarm kind).
  void ProcessChannel(int channel);
  void StepAlarms();
  void AttachAlarms(IEventManager* manager);
  void DetachAlarms();

 protected:
  ~CSensor() override;

 private:
  std::unique_lock<std::recursive_mutex> Guard();
  // A live property of the sensor's device on the probe network.
  template <class F>
  HRESULT Live(com::Bstr* out, F read);

  SensorModule* module_;
  std::recursive_mutex own_;
  SensorConfig config_;
  std::int32_t workingChannels_ = 0;
  std::array<com::ComPtr<CSensorData>, kChannels> data_;
  std::array<com::ComPtr<CSensorAlarms>, kChannels> alarms_;
};

}  // namespace zem::siteio
