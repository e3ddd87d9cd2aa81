// CPNetProbeUnit: the probe interface units, V1 to V8 (eight connectors) and the
// console's internal W1 (as many connectors as the barrier slots it reports, 4 until it
// does). It keeps the live connector table and the discovery table of a find, runs
// automatic and forced finds, services its connector objects between plain polls (find
// and configuration commands), decodes its status, find and data answers and sends the
// unit configuration.
//
// Locks: the two discovery masks under maskLock_; the tables under tableLock_, which
// the worker holds over a whole answer and the host's registration takes through
// AcceptDevice (the same thread or, at configuration, with the worker stopped). The
// host's DiscoveryBegin and DiscoveryEnd are called with neither mask lock held.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/StrictTickDeadline.h"
#include "probenet/ConnectorTable.h"
#include "probenet/PNetDevice.h"
#include "probenet/PNetUnit.h"
#include "probenet/ProbeAnswerDecoder.h"

namespace zem::pnet {

class CPNetProbeUnit final : public CPNetUnit,
                             public ConnectorTable,
                             public IUnitDeviceHost,
                             public IConnectorOwner,
                             private DeviceRegistrar {
 public:
  static constexpr std::uint32_t kDiscoveryDeadlineMs = 180000;
  static constexpr std::uint32_t kDirtyPeriodMs = 500;
  static constexpr std::uint32_t kRetryPeriodMs = 90000;
  static constexpr std::uint32_t kNever = 0xFFFFFFFFu;
  // The exponent of the retry factor on a shared connector is held here, so a long
  // retry interval never wraps into an immediate service (2^8 x 90 s is 6.4 hours).
  static constexpr int kMaxRetryExponent = 8;

  // address: 'V' or 'W' and the digit.
  CPNetProbeUnit(const char* address, CPNetInterface* line);

  // ---- the unit's turn ----
  // The device service, else the plain poll; 1 when a command went out instead.
  HRESULT Poll() override;
  void ProcessAnswer(const char* answer, std::size_t length) override;
  // The connectors turn unknown, then the base.
  void PostEvent() override;
  // A forced find on connector c (-1 all): E_ACCESSDENIED while lost, while a find
  // runs, or during a firmware upload.
  HRESULT Discover(int connector) override;
  // No firmware image is stored in this build: nothing can be uploaded (E_FAIL).
  HRESULT RequestFirmwareUpload(int kind) override;
  int ProcessStatusAnswer(const char* payload, std::size_t length) override;
  // "C@@D1,1/0"; sets the devices-known flag when any connector object exists.
  HRESULT Configure() override;
  // A removed unit ends its alarm; no state file is written (the next process finds an
  // open alarm in tb_alarm).
  void SaveState() override {
    if (IsStale()) CPNetUnit::SaveState();
  }

  // ---- ConnectorTable ----
  int NumberOfConnectors() const override;
  int NumberOfDevices(int id) const override;
  CConnector* CreateConnector(int code, std::uint32_t id, const std::string& serial) override;
  CConnector* RemoveConnector(CConnector* connector) override;
  CConnector* ConnectorAt(int c, int i) const override;
  void SetConnectorAt(int c, int i, CConnector* connector) override;
  int CountAt(int c) const override;

  // The host's registration asks the table for the connector of the device.
  CConnector* AcceptDevice(int deviceCode, std::uint32_t pnetId, const std::string& serial) override {
    return CreateConnector(deviceCode, pnetId, serial);
  }
  // From the thread that detached the connector's last device (a configuration or
  // client thread too); the destructor waits for the calls announced by ConnectorEmptying.
  void ConnectorEmptying(CConnector*) override { emptying_.fetch_add(1); }
  void ConnectorEmptied(CConnector* connector) override {
    RemoveConnector(connector);
    emptying_.fetch_sub(1);
  }

  // ---- finds ----
  HRESULT FindRequest(int c, int i, bool automatic);
  // The pending mask, or 0 when refused.
  int EnterDiscovery(int c, bool automatic);
  // true when nothing is pending any more.
  bool LeaveDiscovery(int c, bool complete);
  void PrepareFind(int c, int i);
  void FinishFind(int c, int i);

  // ---- device service ----
  // The configuration command of the object at (c, i); 1 when a foreign probe lacks its
  // velocity or model (nothing sent, it stays dirty), 0 for another kind. *sent says
  // whether a command went out.
  HRESULT ConfigureConnector(int c, int i, CConnector* connector, bool* sent = nullptr);
  struct Picked {
    int c = -1, i = -1;
    CConnector* connector = nullptr;
  };
  // The most overdue connector object, at most one per poll.
  Picked PickConnector(std::uint32_t now) const;
  // How long after its last service an object is due (kNever: not by the service).
  static std::uint32_t ServicePeriod(const CConnector& connector, int objectsOnConnector);

  // ---- state, for the peripheral objects and tests ----
  std::uint16_t ForcedMask() const;
  std::uint16_t PendingMask() const;
  bool DevicesKnown() const { return devicesKnown_.load(); }
  std::uint32_t Qf() const { return qf_.load(); }
  int BarrierSlots() const { return barrierSlots_.load(); }
  CConnector* DiscoveryAt(int c, int i) const;
  std::recursive_mutex& TableLock() const { return tableLock_; }

 protected:
  // Deletes the connector objects of both tables that hold no device; one that does
  // stays with its devices (their detach, on any thread, deletes it) and no longer
  // knows the unit.
  ~CPNetProbeUnit() override;

 private:
  using Positions = std::vector<CConnector*>;
  bool RegisterDevice(DeviceKind kind, std::uint32_t pnetId, int subKind, const std::string& serial) override;
  std::uint32_t PositionId(int c, int i) const;
  static CConnector* At(const std::array<Positions, kUnitConnectors>& table, int c, int i);
  static void Put(std::array<Positions, kUnitConnectors>& table, int c, int i, CConnector* connector);
  void MarkConnectorsUnknown();
  void ProcessConnectorAnswer(int c, const char* text);
  CConnector* ProcessFindAnswer(int c, const char* text);
  CConnector* FindProbeAnswer(int c, int i, const char* rest);
  CConnector* FindSensorAnswer(int c, int i, const char* rest);
  CConnector* MatchConnector(int kind, bool foreign, const std::string& serial, int c, int i);
  // After a find request that could not be sent: the objects set aside go back.
  void RestoreFind(int c, int i);
  // The decoder of the object's kind; its result.
  bool Decode(CConnector* connector, const char* text);
  bool ForcedOn(int c) const { return c >= 0 && c < 16 && (ForcedMask() & (1u << c)) != 0; }

  std::array<Positions, kUnitConnectors> live_, discovery_;
  mutable std::recursive_mutex tableLock_;
  mutable std::mutex maskLock_;
  std::uint16_t forced_ = 0, pending_ = 0;
  bool automatic_ = false;
  StrictTickDeadline discoveryDeadline_;
  std::atomic<bool> devicesKnown_{false};
  std::atomic<std::uint32_t> qf_{0};
  std::atomic<int> barrierSlots_{0};
  std::atomic<int> emptying_{0};  // ConnectorEmptied calls announced and not yet returned
};

}  // namespace zem::pnet
