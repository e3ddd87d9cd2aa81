// CPNetSensorInterfaceUnit: the sensor modules B1 to B8, 16 connectors of one probe or
// one sensor each. The module does not search for its devices: the host's configuration
// creates a connector object per device (CreateConnector), the unit sends the resulting
// layout ('A' plain, 'B' extended for probes that feed a density meter too) whenever the
// module reports itself not configured, and decodes the connector answers
// (SensorModuleDecoder.h). No state file is written: the next process finds an open
// alarm in tb_alarm.
//
// Locks: the table under tableLock_, which the worker holds over a whole answer and the
// host's registration takes through AcceptDevice.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "probenet/ConnectorTable.h"
#include "probenet/PNetDevice.h"
#include "probenet/PNetUnit.h"

namespace zem::pnet {

inline constexpr int kSensorModuleConnectors = 16;
// Firmware above this version (1.13) understands the extended layout.
inline constexpr std::uint32_t kExtendedLayoutFirmware = 113;

// The layout command of a module's connector objects (nullptr: an empty connector).
std::string SensorModuleLayout(const std::array<CConnector*, kSensorModuleConnectors>& connectors, bool extended);

class CPNetSensorInterfaceUnit final : public CPNetUnit,
                                       public ConnectorTable,
                                       public IUnitDeviceHost,
                                       public IConnectorOwner {
 public:
  // address: 'B' and the digit.
  CPNetSensorInterfaceUnit(const char* address, CPNetInterface* line);

  void ProcessAnswer(const char* answer, std::size_t length) override;
  // The connectors turn unknown, then the base.
  void PostEvent() override;
  int ProcessStatusAnswer(const char* payload, std::size_t length) override;
  // The layout: extended when supported and a probe feeds more than one device; a
  // module that does not acknowledge it gets the plain one, and the plain one from then on.
  HRESULT Configure() override;
  // No firmware image is stored in this build: nothing can be uploaded (E_FAIL).
  HRESULT RequestFirmwareUpload(int kind) override;
  void SaveState() override {
    if (IsStale()) CPNetUnit::SaveState();
  }

  // ---- ConnectorTable ----
  int NumberOfConnectors() const override { return kSensorModuleConnectors; }
  int NumberOfDevices(int id) const override;
  CConnector* CreateConnector(int code, std::uint32_t id, const std::string& serial) override;
  CConnector* RemoveConnector(CConnector* connector) override;
  CConnector* ConnectorAt(int c, int i) const override;
  void SetConnectorAt(int c, int i, CConnector* connector) override;
  int CountAt(int c) const override;

  CConnector* AcceptDevice(int deviceCode, std::uint32_t pnetId, const std::string& serial) override {
    return CreateConnector(deviceCode, pnetId, serial);
  }
  void ConnectorEmptying(CConnector*) override { emptying_.fetch_add(1); }
  void ConnectorEmptied(CConnector* connector) override {
    RemoveConnector(connector);
    emptying_.fetch_sub(1);
  }

  std::uint32_t Qf() const { return qf_.load(); }
  bool ExtendedLayoutSupported() const { return extendedSupported_.load(); }
  std::recursive_mutex& TableLock() const { return tableLock_; }

 protected:
  // Deletes the connector objects that hold no device; one that does stays with its
  // devices and no longer knows the unit.
  ~CPNetSensorInterfaceUnit() override;

 private:
  void MarkConnectorsUnknown();
  void ProcessConnectorAnswer(int c, const char* text);
  std::array<CConnector*, kSensorModuleConnectors> Snapshot() const;

  std::array<CConnector*, kSensorModuleConnectors> connectors_{};
  mutable std::recursive_mutex tableLock_;
  std::atomic<std::uint32_t> qf_{0};
  std::atomic<bool> extendedSupported_{true};
  std::atomic<int> emptying_{0};
};

}  // namespace zem::pnet
