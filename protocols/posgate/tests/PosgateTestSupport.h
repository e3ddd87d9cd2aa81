// What the gateway's module tests share: a root with a schema database, DataAccess and
// the tank manager stand-in registered, test engine libraries copied into the engine
// folder under several names, an InterfaceManager stand-in served by the test process
// (it hands out the tank manager stand-in and a sensor manager of its own that fires
// NewConfiguration; each can be withheld), the LOG queue collected and the engines'
// call records.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/interfaces/InterfaceManager.h"
#include "common/interfaces/Posgate.h"
#include "common/interfaces/SensorUnit.h"
#include "common/interfaces/TankUnit.h"
#include "platform/com/Activation.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Object.h"
#include "protocols/posgate/tests/EngineCalls.h"
#include "tests/support/LogCollector.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/fakes/FakeTankManager.h"

namespace zem::posgate::test {

class CTestSensorManager final
    : public zem::com::Object<CTestSensorManager, ISensorManager, zem::com::ConnectionPointContainerImpl> {
 public:
  CTestSensorManager() { events_ = &AddConnectionPoint(_ISensorManagerEvents::kIid); }
  HRESULT Reload() override { return S_OK; }
  HRESULT Start(std::int32_t) override { return S_OK; }
  HRESULT Stop(std::int32_t) override { return S_OK; }
  HRESULT get_ById(std::int32_t, ISensor**) override { return E_NOTIMPL; }
  HRESULT get_ByAddress(std::uint32_t, ISensor**) override { return E_NOTIMPL; }
  HRESULT get_Sensor(std::int32_t, ISensor**) override { return E_NOTIMPL; }
  HRESULT Data(std::int32_t, ISensorData**) override { return E_NOTIMPL; }
  HRESULT NumberOfSensors(std::int32_t* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT ChannelData(std::int32_t, std::int32_t, ISensorData**) override { return E_NOTIMPL; }
  // The number of sinks it reached.
  std::size_t FireNewConfiguration(std::int32_t id, std::int32_t status) {
    return events_->Fire(DISPID_SENSOR_NEWCONFIGURATION, {zem::com::Variant(id), zem::com::Variant(status)});
  }

 protected:
  ~CTestSensorManager() override = default;

 private:
  zem::com::ConnectionPoint* events_ = nullptr;
};

struct HandOut {
  static inline std::atomic<bool> tank{true};
  static inline std::atomic<bool> sensor{true};
  static inline IDispatch* tankManager = nullptr;
  static inline IDispatch* sensorManager = nullptr;
};

class CTestInterfaceManager final : public zem::com::Object<CTestInterfaceManager, IInterfaceManager> {
 public:
  HRESULT GetInterface(const GUID*, IDispatch**) override { return E_NOTIMPL; }
  HRESULT GetInterfaceVB(const zem::com::Bstr& name, IDispatch** out) override {
    *out = nullptr;
    if (name.str() == kTankManagerProgId && HandOut::tank && HandOut::tankManager)
      return HandOut::tankManager->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(out));
    if (name.str() == kSensorManagerProgId && HandOut::sensor && HandOut::sensorManager)
      return HandOut::sensorManager->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(out));
    return E_ACCESSDENIED;
  }
  HRESULT get_InterfaceList(zem::com::Variant*) override { return E_NOTIMPL; }
  HRESULT get_SystemState(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT Reload() override { return E_NOTIMPL; }
  HRESULT get_LTNVState(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_SystemClass(std::int32_t*) override { return E_NOTIMPL; }

 protected:
  ~CTestInterfaceManager() override = default;
};

// One row of tb_zemservice.
struct ServiceRow {
  std::string visible = "Y";
  std::string iface = "NET1";
  std::string proto = "eng";
  std::string listen = ":2374";
  std::string units;
  std::string extras;
  std::string name = "pos";
  ServiceRow& Visible(std::string v) { visible = std::move(v); return *this; }
  ServiceRow& Iface(std::string v) { iface = std::move(v); return *this; }
  ServiceRow& Proto(std::string v) { proto = std::move(v); return *this; }
  ServiceRow& Listen(std::string v) { listen = std::move(v); return *this; }
  ServiceRow& Units(std::string v) { units = std::move(v); return *this; }
  ServiceRow& Extras(std::string v) { extras = std::move(v); return *this; }
  ServiceRow& Name(std::string v) { name = std::move(v); return *this; }
};

inline std::string Quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

class PosgateFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<zem::test::TempRoot>();
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
    log_ = std::make_unique<zem::test::LogCollector>();
    ASSERT_TRUE(log_->Ok());
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess", "posgate", "test_fake_tank_manager"}));
    const std::filesystem::path folder = root_->MakeDir("Disk/ZEM/Lib/POS");
    for (const char* name : {"eng", "second", "mosk", "Block", "abc"})
      std::filesystem::copy_file(ZEM_POSGATE_TEST_ENGINE, folder / (std::string(name) + ".so"));
    std::filesystem::copy_file(ZEM_POSGATE_TEST_NOEXPORT, folder / "noexport.so");
    ASSERT_EQ(zem::com::CreateInstance<IDispatch>(kTankManagerProgId, &tankManager_), S_OK);
    sensorManager_ = zem::com::MakeObject<CTestSensorManager>();
    HandOut::tankManager = tankManager_.get();
    HandOut::sensorManager = static_cast<ISensorManager*>(sensorManager_.get());
    HandOut::tank = HandOut::sensor = true;
    ASSERT_EQ(tankManager_.As(&fakeTanks_), S_OK);
    RegisterHost();
  }
  void TearDown() override {
    pos_ = nullptr;
    RevokeHost();
    HandOut::tankManager = HandOut::sensorManager = nullptr;
    fakeTanks_ = nullptr;
    tankManager_ = nullptr;
    sensorManager_ = nullptr;
    log_.reset();
    db_.reset();
    root_.reset();
  }

  void RegisterHost() {
    ASSERT_EQ(CoRegisterClassObject(CLSID_InterfaceManager, zem::com::ClassFactory<CTestInterfaceManager>::Instance(),
                                    CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie_),
              S_OK);
    registered_ = true;
  }
  void RevokeHost() {
    if (registered_) CoRevokeClassObject(cookie_);
    registered_ = false;
  }

  void AddRow(const ServiceRow& r) {
    db_->Exec("INSERT INTO tb_zemservice (srv_name, srv_visible, srv_iface, srv_proto, srv_listen, srv_units, "
              "srv_extras) VALUES (" +
              Quote(r.name) + "," + Quote(r.visible) + "," + Quote(r.iface) + "," + Quote(r.proto) + "," +
              Quote(r.listen) + "," + Quote(r.units) + "," + Quote(r.extras) + ")");
  }
  void ClearRows() { db_->Exec("DELETE FROM tb_zemservice"); }

  // A new gateway object, created by ProgID as the host does.
  zem::com::ComPtr<IPOS> NewPos() {
    zem::com::ComPtr<IPOS> pos;
    EXPECT_EQ(zem::com::CreateInstance<IPOS>(kPosProgId, &pos, CLSCTX_INPROC_SERVER), S_OK);
    return pos;
  }
  void Run(IPOS* pos) {
    ASSERT_EQ(pos->Start(CMD_INIT), S_OK);
    ASSERT_EQ(pos->Start(CMD_START), S_OK);
  }
  void Finish(IPOS* pos) {
    EXPECT_EQ(pos->Stop(CMD_STOP), S_OK);
    EXPECT_EQ(pos->Stop(CMD_FINI), S_OK);
  }

  std::vector<EngineCall> Calls() const { return ReadEngineCalls(root_->path()); }
  // The calls of one kind, as "<file>#<engine> <argument>".
  std::vector<std::string> CallsOf(const std::string& call) const {
    std::vector<std::string> out;
    for (const EngineCall& c : Calls())
      if (c.call == call) out.push_back(c.file + "#" + std::to_string(c.engine) + (c.argument.empty() ? "" : " " + c.argument));
    return out;
  }
  void ExpectEachReleasedOnce() const { test::ExpectEachReleasedOnce(Calls()); }
  // The gateway's state, found by the commands it accepts (the probe changes it).
  static int ProbeState(IPOS* pos) {
    if (pos->Stop(CMD_STOP) != POS_E_WRONG_STATE) return 2;
    if (pos->Start(CMD_START) != POS_E_WRONG_STATE) return 1;
    return 0;
  }

  std::unique_ptr<zem::test::TempRoot> root_;
  std::unique_ptr<zem::test::TestDatabase> db_;
  std::unique_ptr<zem::test::LogCollector> log_;
  zem::com::ComPtr<IDispatch> tankManager_;
  zem::com::ComPtr<zem::test::IFakeTankManagerControl> fakeTanks_;
  zem::com::ComPtr<CTestSensorManager> sensorManager_;
  zem::com::ComPtr<IPOS> pos_;
  DWORD cookie_ = 0;
  bool registered_ = false;
};

}  // namespace zem::posgate::test
