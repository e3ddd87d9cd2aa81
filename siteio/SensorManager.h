// CSensorManager: the sensor module's root object, one per process. It loads the sensors
// and their threshold alarms from tb_sensor and tb_threshold, turns the probe network's
// onDataSensor events into queued readings (on the network's thread) and lets one worker
// apply them: the channels' data, the alarms, then NewData for each channel read.
//
// Locking: the module lock (SensorModule::Lock, re-entrant) guards the collections, every
// sensor object and the alarms; the reading queue has its own mutex; the peer pointers
// (event manager, probe network host, sink cookie) another one. NewData is fired with
// the module lock released, so a sink may call back into the module from any thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <vector>

#include "common/DazTable.h"
#include "common/EventSink.h"
#include "common/WorkerThread.h"
#include "common/interfaces/EventManager.h"
#include "common/interfaces/Pnethub.h"
#include "common/interfaces/SensorUnit.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Object.h"
#include "platform/com/SinkConnection.h"
#include "platform/os/Event.h"
#include "platform/time/ZemTime.h"
#include "siteio/ReadingQueue.h"
#include "siteio/SensorObjects.h"

namespace zem::siteio {

// Settings: HKEY_LOCAL_MACHINE "Software\Brevik\SensorUnit", value QueueWaitMs (DWORD):
// how long a full reading queue holds the probe network's thread (default 2000 ms).
inline constexpr const char* kSensorSettingsKey = "Software\\Brevik\\SensorUnit";
inline constexpr DWORD kDefaultQueueWaitMs = 2000;

class CSensorManager final : public com::Object<CSensorManager, ISensorManager, com::ConnectionPointContainerImpl>,
                             public SensorModule {
 public:
  static constexpr bool kPerProcess = true;
  static constexpr DWORD kWorkerPeriodMs = 500;

  explicit CSensorManager(DWORD periodMs = kWorkerPeriodMs);
  ~CSensorManager() override;

  // IModuleControl
  HRESULT Reload() override;
  HRESULT Start(std::int32_t State) override;
  HRESULT Stop(std::int32_t State) override;
  // ISensorManager
  HRESULT get_ById(std::int32_t Id, ISensor** pVal) override;
  HRESULT get_ByAddress(std::uint32_t Address, ISensor** pVal) override;
  HRESULT get_Sensor(std::int32_t Index, ISensor** pVal) override;
  HRESULT Data(std::int32_t Id, ISensorData** pVal) override;
  HRESULT NumberOfSensors(std::int32_t* pVal) override;
  HRESULT ChannelData(std::int32_t Id, std::int32_t ChannelIndex, ISensorData** pVal) override;

  com::ComPtr<IPNetHost> PNetHost() override;

  // The probe network host's onDataSensor, on its thread: reads the device's channels
  // into a reading, queues it and wakes the worker.
  void OnDataSensor(std::int32_t pnetId, std::int32_t status);
  // The worker's steps (also called by tests on a manager without a running worker).
  void ApplyQueued();
  void OnWorkerTimeout();
  std::size_t QueuedReadings() { return queue_.Size(); }

 private:
  class Worker final : public CWorkerThread {
   public:
    Worker(CSensorManager* owner, zem::os::Event* wake, DWORD period) : CWorkerThread(wake, period), owner_(owner) {}
    ~Worker() override { Stop(INFINITE); }

   protected:
    void OnStart() override;
    void OnSignal() override { owner_->ApplyQueued(); }
    void OnTimeout() override { owner_->OnWorkerTimeout(); }
    void OnExit() override;

   private:
    CSensorManager* owner_;
  };
  class SensorInfo final : public CDazTableInfo {
   public:
    explicit SensorInfo(CSensorManager* m) : m_(m) {}
    CDazItem* CreateItem() override;
    void Lock() override { m_->Lock().lock(); }
    void Unlock() override { m_->Lock().unlock(); }
    std::string DatabaseName() override { return kSystemDatabasePath; }
    std::string TableName() override { return "tb_sensor"; }
    std::string SelectText() override { return "SELECT * FROM tb_sensor WHERE snr_id < 1000"; }
    std::string WhereAllText() override { return {}; }
    std::string WhereIdText() override { return {}; }

   private:
    CSensorManager* m_;
  };
  struct NewDataCall {
    std::int32_t sensorId;
    std::int32_t channel;
    double level;
    std::int32_t status;
  };

  CSensor* Listed(int index) const { return static_cast<CSensor*>(sensors_.At(index)); }
  CSensor* FindById(std::int32_t id) const;
  void LoadConfiguration();
  // Attaches every alarm to the event manager, then ends the open alarms of sensors that
  // are no longer configured.
  void AttachAlarms();
  void EndAlarmsOfRemovedSensors(IEventManager* manager, const std::set<std::int32_t>& loaded);
  void DetachAlarms();
  void Advise();
  void Unadvise();
  void Apply(const SensorReading& reading);
  void DailyRecord();
  com::ComPtr<IEventManager> EventManager();

  SensorInfo info_;
  CDazTable sensors_{DazErrorPolicy::kLenient};
  LoadWarnings warnings_;
  com::ConnectionPoint* events_;
  CReadingQueue queue_;
  zem::os::Event wake_;
  Worker worker_;
  std::mutex peers_;
  com::ComPtr<IEventManager> eventManager_;
  com::ComPtr<IPNetHost> pnetHost_;
  com::ComPtr<EventSink<_IPNetHostEvents>> sink_;
  com::SinkConnection pnetLink_;  // sink_ on pnetHost_
  CZemTime nextDaily_;
};

}  // namespace zem::siteio
