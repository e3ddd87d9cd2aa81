// What the gateway's module tests share: a root with a schema database, DataAccess and
// the tank manager stand-in registered, test engine libraries copied into the engine
// folder under several names, the InterfaceManager stand-in (it hands out the tank
// manager stand-in and a sensor manager of its own that fires NewConfiguration; each can
// be withheld), the LOG queue collected and the engines' call records.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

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
#include "tests/support/fakes/FakeInterfaceManager.h"
#include "tests/support/fakes/FakeSensorManager.h"
#include "tests/support/fakes/FakeTankManager.h"

namespace zem::posgate::test {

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
    sensorManager_ = zem::com::MakeObject<zem::test::CFakeSensorManager>();
    ASSERT_EQ(tankManager_.As(&fakeTanks_), S_OK);
    interfaces_ = std::make_unique<zem::test::FakeInterfaceManager>(E_ACCESSDENIED);
    interfaces_->Offer(kTankManagerProgId, tankManager_.get());
    interfaces_->Offer(kSensorManagerProgId, static_cast<ISensorManager*>(sensorManager_.get()));
    RegisterHost();
  }
  void TearDown() override {
    pos_ = nullptr;
    interfaces_.reset();
    fakeTanks_ = nullptr;
    tankManager_ = nullptr;
    sensorManager_ = nullptr;
    log_.reset();
    db_.reset();
    root_.reset();
  }

  void RegisterHost() { ASSERT_TRUE(interfaces_->Register()); }
  void RevokeHost() { interfaces_->Revoke(); }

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
  zem::com::ComPtr<zem::test::CFakeSensorManager> sensorManager_;
  zem::com::ComPtr<IPOS> pos_;
  // Hands out the tank manager and the sensor manager; refuses with E_ACCESSDENIED.
  std::unique_ptr<zem::test::FakeInterfaceManager> interfaces_;
};

}  // namespace zem::posgate::test
