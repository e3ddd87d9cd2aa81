// A COM line over a real pty pair: a temporary root with a fresh system.db holding the
// line's tb_serial row, DataAccess registered, the "COMn:" name mapped to the slave of a
// pnetsim started in this process, and the link on a fake link clock.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/Registry.h"
#include "probenet/PNetFrame.h"
#include "probenet/PNetFrameLink.h"
#include "probenet/PNetSerialPort.h"
#include "probenet/PNetSettings.h"
#include "probenet/tests/LinkTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCollector.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"
#include "tools/pnetsim/Simulator.h"

namespace zem::pnet::test {

inline void SetSetting(const std::string& subKey, const std::string& name, const std::string& value) {
  zem::os::RegKey key;
  const std::string path = std::string(kPNetKey) + (subKey.empty() ? "" : "\\" + subKey);
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, path, key), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString(name, value), ERROR_SUCCESS);
}

inline void SetSettingDword(const std::string& name, DWORD value) {
  zem::os::RegKey key;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kPNetKey, key), ERROR_SUCCESS);
  ASSERT_EQ(key.SetDword(name, value), ERROR_SUCCESS);
}

class DatabaseFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<zem::test::TempRoot>();
    zem::os::CloseRegistryStore();
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess"}));
    log_ = std::make_unique<zem::test::LogCollector>();
    SetLinkClock(&clock_);
  }
  void TearDown() override {
    SetLinkClock(nullptr);
    log_.reset();
    zem::os::CloseRegistryStore();
    db_.reset();
    root_.reset();
  }
  void AddSerialRow(const std::string& name, int baud, int data, int stop, const std::string& parity) {
    db_->Exec("INSERT INTO tb_serial (ser_iface, ser_brate, ser_data, ser_stop, ser_parity) VALUES ('" + name + "', " +
              std::to_string(baud) + ", " + std::to_string(data) + ", " + std::to_string(stop) + ", '" + parity + "')");
  }
  bool Logged(const std::string& text) { return log_->WaitFor(text, std::chrono::seconds(3)); }

  FakeLinkClock clock_;
  std::unique_ptr<zem::test::TempRoot> root_;
  std::unique_ptr<zem::test::TestDatabase> db_;
  std::unique_ptr<zem::test::LogCollector> log_;
};

class PtyLinkFixture : public DatabaseFixture {
 protected:
  void SetUp() override {
    DatabaseFixture::SetUp();
    AddSerialRow("COM7:", 115200, 8, 1, "N");
    scene_ = root_->path() / "scene.txt";
  }
  void TearDown() override {
    StopLine();
    DatabaseFixture::TearDown();
  }
  // Starts pnetsim on the scene and opens COM7: on its slave.
  void StartLine(const std::string& scene, bool pacing = false) {
    StopLine();
    WriteScene(scene);
    std::string error;
    sim_ = pnetsim::Simulator::StartPty({scene_.string(), pacing}, &error);
    ASSERT_TRUE(sim_) << error;
    SetSetting("Ports", "COM7:", sim_->Where());
    port_ = std::make_unique<CPNetSerialPort>(&clock_);
    ASSERT_EQ(port_->Open("COM7:", 1000), S_OK);
    link_ = std::make_unique<CPNetFrameLink>(port_.get(), &clock_);
  }
  void StopLine() {
    link_.reset();
    port_.reset();
    sim_.reset();
  }
  void WriteScene(const std::string& text) { root_->WriteFile("scene.txt", text); }
  // The bytes of one direction once at least `size` of them were seen (2 s at most).
  Bytes Wire(pnetsim::Direction d, std::size_t size) {
    for (int i = 0; i < 200 && sim_->recorder().All(d).size() < size; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return sim_->recorder().All(d);
  }

  std::filesystem::path scene_;
  std::unique_ptr<pnetsim::Simulator> sim_;
  std::unique_ptr<CPNetSerialPort> port_;
  std::unique_ptr<CPNetFrameLink> link_;
};

}  // namespace zem::pnet::test
