// Fixture and doubles of the probe network host tests: a temporary root with a fresh
// system.db, DataAccess, EventUnit and the watchdog stand-in registered, the LOG queue
// read by the test and the fake link clock; stub lines that open without a transport; a
// unit that accepts devices on its connectors; devices the tests plug in per kind.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/PNetDataStatus.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/SafeArray.h"
#include "pnethub/PNetHost.h"
#include "probenet/PNetDevice.h"
#include "probenet/ProbeConnector.h"
#include "probenet/PNetUnit.h"
#include "probenet/tests/PtyFixture.h"
#include "tests/support/fakes/tests/PNetHostSink.h"

namespace zem::pnethub::test {

using com::ComPtr;
using pnet::CConnector;
using pnet::DeviceSettings;

// A line that opens unless its name begins with "BAD"; it has no transport. Each open is
// noted in the journal as "<kind> <name>#<number>".
class StubLine final : public CPNetInterface {
 public:
  StubLine(pnet::IPNetLineHost* host, int kind, std::vector<std::string>* journal)
      : CPNetInterface(host, 10000), kind_(kind), journal_(journal) {}
  ~StubLine() override { EndThread(); }
  int Kind() const override { return kind_; }
  HRESULT Open(const pnet::LineConfig& config) override {
    ++opens;
    SetIdentity(config);
    if (journal_) journal_->push_back((kind_ == 1 ? "framed " : "gauge ") + config.name + "#" + std::to_string(config.number));
    return config.name.rfind("BAD", 0) == 0 ? E_FAIL : S_OK;
  }
  void Close() override { StopThread(); }
  bool Recover() override { return true; }
  HRESULT Poll(const char*) override { return E_FAIL; }
  HRESULT Send(const void*, std::size_t, const char*) override { return E_FAIL; }
  HRESULT Receive(char*, std::size_t, std::size_t*, char*) override { return E_FAIL; }
  HRESULT TimeSync(std::uint32_t value, std::uint32_t) override {
    synced.push_back(value);
    return S_OK;
  }
  int opens = 0;
  std::vector<std::uint32_t> synced;

 protected:
  std::uint32_t CycleDelay() override { return 20; }

 private:
  int kind_;
  std::vector<std::string>* journal_;
};

// Stub lines for the framed kinds, as "com"/"udp" in the journal of what was made; like
// the built-in maker, none for a gauge line.
struct StubLines {
  std::vector<std::string> made, opened;
  LineMaker Maker() {
    return [this](LineKind kind, pnet::IPNetLineHost* host) -> CPNetInterface* {
      if (kind == LineKind::kGauge) return nullptr;
      made.push_back(kind == LineKind::kUdp ? "udp" : "com");
      return new StubLine(host, 1, &opened);
    };
  }
};

// A unit that accepts every device except those whose serial is "REFUSE"; one connector
// per connector number of the PNetID (a probe connector for the probe codes), gone with
// its last device.
class AcceptingUnit final : public pnet::CPNetUnit, public pnet::IUnitDeviceHost, public pnet::IConnectorOwner {
 public:
  using CPNetUnit::CPNetUnit;
  CConnector* AcceptDevice(int deviceCode, std::uint32_t pnetId, const std::string& serial) override {
    codes.push_back(deviceCode);
    if (serial == "REFUSE") return nullptr;
    std::lock_guard<std::mutex> guard(connectorsLock_);
    CConnector*& c = connectors_[(pnetId >> 8) & 0xF];
    if (!c) {
      c = pnet::CreateProbeConnector(deviceCode);
      if (!c) c = new CConnector();
      c->SetOwner(this);
    }
    return c;
  }
  void ConnectorEmptied(CConnector* connector) override {
    std::lock_guard<std::mutex> guard(connectorsLock_);
    std::erase_if(connectors_, [&](const auto& entry) { return entry.second == connector; });
  }
  std::vector<int> codes;

 private:
  ~AcceptingUnit() override {
    SaveState();
    std::map<unsigned, CConnector*> left;
    {
      std::lock_guard<std::mutex> guard(connectorsLock_);
      left.swap(connectors_);
    }
    for (auto& [number, c] : left) delete c;
  }
  std::mutex connectorsLock_;
  std::map<unsigned, CConnector*> connectors_;
};

// Every letter the PNET factory knows gives an accepting unit; the others none.
inline CPNetUnitCore* MakeAcceptingUnit(const char* address, pnet::IPNetLineHost* host, CPNetInterface* line) {
  if (std::string("BIPVW").find(address[0]) == std::string::npos || address[0] == 0) return nullptr;
  auto* unit = new AcceptingUnit(address, line);
  unit->SetHost(host);
  unit->AddRef();
  unit->SetAddress(address[1]);
  return unit;
}

// A device on a connector: it keeps its configuration and fires onDataProbe with the
// status it is given.
class TestDevice final : public pnet::CPNetDevice {
 public:
  explicit TestDevice(int probeKind, bool legacy = false) : kind_(probeKind), legacy_(legacy) {}
  int ProbeKind() const override { return kind_; }
  bool IsLegacy() const override { return legacy_; }
  void Configure(const DeviceSettings& s) override { settings = s; }
  void ProcessReading(std::uint32_t status) override {
    if (auto* host = Host()) host->FireEvent(DISPID_PNET_ONDATAPROBE, static_cast<std::int32_t>(PNetID()), static_cast<std::int32_t>(status));
  }
  DeviceSettings settings;

 protected:
  CPNetDevice* Clone() const override { return nullptr; }

 private:
  ~TestDevice() override = default;
  int kind_;
  bool legacy_;
};

// The client object of a test input: State is the device's PNetID; it holds a reference.
class TestInputObject final : public com::Object<TestInputObject, IInputDevice> {
 public:
  explicit TestInputObject(CPNetDeviceNode* device) : device_(device) { device_->AddRef(); }
  HRESULT get_State(std::int32_t* v) override {
    *v = static_cast<std::int32_t>(device_->PNetID());
    return S_OK;
  }
  HRESULT get_Toogled(std::int32_t* v) override {
    *v = 0;
    return S_OK;
  }

 private:
  ~TestInputObject() override { device_->Release(); }
  CPNetDeviceNode* device_;
};

class TestPoint final : public CPNetDeviceNode {
 public:
  void ProcessReading(std::uint32_t) override {}
  HRESULT NewObject(const IID& iid, void** out) override {
    *out = nullptr;
    if (iid != IInputDevice::kIid) return E_NOINTERFACE;
    ComPtr<IInputDevice> object(new TestInputObject(this));
    *out = object.Detach();
    return S_OK;
  }

 private:
  ~TestPoint() override = default;
};

// Plugs test devices in for every kind while it lives (of the requested probe or sensor
// kind).
class TestDeviceFactories {
 public:
  TestDeviceFactories() {
    for (DeviceKind kind : {DeviceKind::kProductProbe, DeviceKind::kSensor, DeviceKind::kDensityMeter,
                            DeviceKind::kVlldSensor})
      pnet::SetDeviceFactory(kind, [](const pnet::DeviceRequest& r) { return new TestDevice(r.kind); });
    for (DeviceKind kind : {DeviceKind::kInput, DeviceKind::kOutput})
      pnet::SetDeviceFactory(kind, [](const pnet::DeviceRequest&) { return new TestPoint(); });
  }
  ~TestDeviceFactories() {
    for (int k = 0; k < pnet::kDeviceKinds; ++k) pnet::SetDeviceFactory(static_cast<DeviceKind>(k), nullptr);
  }
};

// The PNetIDs of a list VARIANT.
inline std::vector<std::uint32_t> Ids(const com::Variant& list) {
  std::vector<std::uint32_t> ids;
  if (list.vt() != (VT_ARRAY | VT_VARIANT) || !list.parray()) return ids;
  const com::SafeArray& array = *list.parray();
  for (std::size_t i = 0; i < array.TotalElements(); ++i) {
    const com::Variant& v = array.At(i);
    if (v.vt() == VT_I4) ids.push_back(static_cast<std::uint32_t>(v.i4()));
  }
  return ids;
}

class HostFixture : public pnet::test::DatabaseFixture {
 protected:
  void SetUp() override {
    pnet::test::DatabaseFixture::SetUp();
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"EventUnit", "test_fake_watchdog"}));
    clock_.SetRealCap(100);
    pnet::SetPollRandom([] { return 0u; });
  }
  void TearDown() override {
    if (host_) {
      host_->Stop(CMD_STOP);
      host_->Stop(CMD_FINI);
    }
    host_.reset();
    sink_ = nullptr;
    pnet::SetPollRandom(nullptr);
    pnet::test::DatabaseFixture::TearDown();
  }
  // A host of the test's own with a sink recording its events.
  CPNetHost& Host(NetworkMakers makers = {}) {
    host_ = std::make_unique<CPNetHost>(std::move(makers));
    sink_ = ComPtr<zem::test::PNetHostSink>(new zem::test::PNetHostSink(nullptr));
    DWORD cookie = 0;
    EXPECT_EQ(com::AdviseSink(host_->Identity(), sink_->Identity(), _IPNetHostEvents::kIid, &cookie), S_OK);
    return *host_;
  }
  // Stub lines and accepting units.
  CPNetHost& StubHost() { return Host({lines_.Maker(), MakeAcceptingUnit}); }
  void Line(const std::string& name, const std::string& protocol) {
    db_->Exec("INSERT INTO tb_zemservice (srv_name, srv_visible, srv_iface, srv_proto) VALUES ('pnet', 'Y', '" + name +
              "', " + (protocol == "NULL" ? "NULL" : "'" + protocol + "'") + ")");
  }
  void Unit(const std::string& line, const std::string& address, int nice = 0) {
    db_->Exec("INSERT INTO tb_peripherial (prh_iface, prh_type, prh_addr, prh_nice, prh_visible) VALUES ('" + line +
              "', '" + address.substr(0, 1) + "', '" + address.substr(1) + "', " + std::to_string(nice) + ", 'Y')");
  }
  void Probe(std::uint32_t id, const std::string& type, const std::string& serial) {
    db_->Exec("INSERT INTO tb_probe (prb_addr, prb_type, prb_serial, prb_model, prb_fprio, prb_tprio, prb_velocity, "
              "prb_visible) VALUES (" + std::to_string(id) + ", '" + type + "', '" + serial + "', 'M1', 3, 4, 2850.5, 'Y')");
  }
  std::vector<std::string> Events() { return sink_->Texts(); }
  int Logs(const std::string& text) { return log_->Count(text); }
  // Waits until the LOG holds every record written so far by this process.
  void SyncLog() {
    const std::string marker = "test marker " + std::to_string(++markers_);
    logMessage(LOG_PRI_INFO, "%s", marker.c_str());
    ASSERT_TRUE(log_->WaitFor(marker));
  }

  StubLines lines_;
  std::unique_ptr<CPNetHost> host_;
  ComPtr<zem::test::PNetHostSink> sink_;
  int markers_ = 0;
};

}  // namespace zem::pnethub::test
