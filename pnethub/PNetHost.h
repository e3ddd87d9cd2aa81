// CPNetHost: the probe network host's COM object ("Pnethub.PNetHost", one per process):
// the module commands over the network's lines, units and devices (Network.h), the
// getters and lists of IPNetHost, discovery, the time-sync broadcast and the connection
// point of _IPNetHostEvents.
//
// Module states: 0 not initialised, 1 configured (CMD_INIT), 2 started (CMD_START: the
// lines' workers run). A command out of turn answers kPNetWrongState and changes nothing;
// single-object getters and PeripherialList answer E_ACCESSDENIED unless started.
// Discover, Reload and MeasureTimeSync called from another process log their caller and
// obey the "Writers" list under Software\Brevik\pnethub (common/WriterRule.h).
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "common/interfaces/Pnethub.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Object.h"
#include "pnethub/Network.h"

namespace zem::pnethub {

class CPNetHost final : public com::Object<CPNetHost, IPNetHost, com::ConnectionPointContainerImpl> {
 public:
  static constexpr bool kPerProcess = true;
  // Tests make their own hosts; the module's class object makes the process's one.
  explicit CPNetHost(NetworkMakers makers = {});
  ~CPNetHost() override;

  // ---- IModuleControl ----
  HRESULT Reload() override;
  HRESULT Start(std::int32_t nCmd) override;
  HRESULT Stop(std::int32_t nCmd) override;

  // ---- IPNetHost ----
  HRESULT Discover(std::int32_t PNetID) override;
  HRESULT get_Peripherial(std::int32_t PNetID, IPNetPeripherial** pVal) override;
  HRESULT get_DiscoverState(std::int32_t* pVal) override;
  HRESULT EnumIOPeripherial(IEnumIOPeripherial** pVal) override;
  HRESULT get_RegularProbe(std::int32_t PNetID, IRegularProbe** pVal) override;
  HRESULT get_RegularProbeList(com::Variant* pVal) override;
  HRESULT get_SensorDevice(std::int32_t PNetID, ISensorDevice** pVal) override;
  HRESULT get_SensorDeviceList(com::Variant* pVal) override;
  HRESULT get_DensityMeter(std::int32_t PNetID, IDensityMeter** pVal) override;
  HRESULT get_DensityMeterList(com::Variant* pVal) override;
  HRESULT get_VLLDProbe(std::int32_t PNetID, IVLLDProbe** pVal) override;
  HRESULT get_VLLDProbeList(com::Variant* pVal) override;
  HRESULT get_LMPeripherial(std::int32_t PNetID, ILMPeripherial** pVal) override;
  HRESULT get_PeripherialList(com::Variant* pVal) override;
  HRESULT get_SMPeripherialList(com::Variant* pVal) override;
  HRESULT get_IOPeripherialList(com::Variant* pVal) override;
  HRESULT get_LMPeripherialList(com::Variant* pVal) override;
  HRESULT get_InputDevice(std::int32_t PNetID, IInputDevice** pVal) override;
  HRESULT get_InputDeviceList(com::Variant* pVal) override;
  HRESULT get_OutputDevice(std::int32_t PNetID, IOutputDevice** pVal) override;
  HRESULT get_OutputDeviceList(com::Variant* pVal) override;
  HRESULT UploadFirmware(std::int32_t PNetID, const com::Bstr& FirmwarePath) override;
  HRESULT get_UploadFirmwareState(std::int32_t PNetID, std::int32_t* pVal) override;
  HRESULT MeasureTimeSync(std::uint32_t newVal) override;
  HRESULT LogSentinelCount() override;
  HRESULT get_VLLDSensor(std::int32_t PNetID, IVLLDSensor** pVal) override;
  HRESULT get_VLLDSensorList(com::Variant* pVal) override;

  CPNetNetwork& Network() { return network_; }
  int ModuleState() const { return state_.load(); }

 private:
  bool Started() const { return state_.load() == 2; }
  // Fires to every sink in connection order, noting the sink being called.
  void Fire(DISPID dispid, std::int32_t first, std::int32_t second);
  // A single-object getter over a device map; `unknown` names the kind in the warning
  // for an unknown PNetID (none: no warning).
  template <class I>
  HRESULT DeviceObject(DeviceKind kind, std::int32_t id, const char* unknown, I** out);
  HRESULT DeviceList(DeviceKind kind, com::Variant* out);
  HRESULT UnitList(bool (*keep)(char), com::Variant* out);
  // The writer rule for a member called from another process.
  static bool Allowed(const char* member);

  com::ConnectionPoint* events_;
  std::atomic<IDispatch*> delivering_{nullptr};
  std::recursive_mutex control_;  // the module commands (Reload runs Stop and Start)
  std::mutex discover_;           // one Discover at a time
  std::atomic<int> state_{0};
  CPNetNetwork network_;
};

}  // namespace zem::pnethub
