// Fixture of the input and output module tests: a temporary root with a fresh system.db,
// a board (serial number, inputs "0 0 0"), the real DataAccess and EventUnit reached
// through the InterfaceManager stand-in, the probe network host stand-in started, and
// InputUnit and OutputUnit registered.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "common/interfaces/EventManager.h"
#include "common/interfaces/Pnethub.h"
#include "platform/board/Board.h"
#include "platform/com/Activation.h"
#include "platform/os/Registry.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/fakes/FakeInterfaceManager.h"
#include "tests/support/fakes/FakePNetHost.h"

namespace zem::siteio::test {

using com::ComPtr;

// Builds the surroundings of a module under test from the bottom up: root and database, board
// files, registration, then the running event manager and probe network host. The module itself is
// left to the derived fixture, so that a test can first add rows or change files. A derived
// TearDown must stop and release its module before it calls this one, which takes those services
// away.
class IoFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<zem::test::TempRoot>();
    // Drops a store left open by an earlier test, so that the registration below works on the new
    // root.
    zem::os::CloseRegistryStore();
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
    root_->MakeDir("Disk/ZEM/Tmp");
    root_->WriteFile(zem::board::kSerialNumberFile, "2D00000123456789\n");
    root_->WriteFile(zem::board::kInputsFile, "0 0 0\n");
    ASSERT_TRUE(zem::test::RegisterModules(
        *root_, {"DataAccess", "EventUnit", "test_fake_pnethost", "InputUnit", "OutputUnit"}));
    ASSERT_EQ(com::CreateInstance<IEventManager>(kEventManagerProgId, &events_), S_OK);
    ASSERT_EQ(events_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(events_->Start(CMD_START), S_OK);
    interfaces_ = std::make_unique<zem::test::FakeInterfaceManager>();
    interfaces_->Offer(kEventManagerProgId, events_.get());
    ASSERT_TRUE(interfaces_->Register());
    ASSERT_EQ(com::CreateInstance<IPNetHost>(kPNetHostProgId, &host_), S_OK);
    // The same object seen through its test interface, which sets unit states, fires events and
    // lists the puts.
    ASSERT_EQ(host_->QueryInterface(zem::test::IFakePNetHostControl::kIid, fake_.put_void()), S_OK);
    fake_->Reset();
    ASSERT_EQ(host_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(host_->Start(CMD_START), S_OK);
  }
  void TearDown() override {
    // GoogleTest calls TearDown even when an ASSERT ended SetUp early, so these pointers may still
    // be null.
    if (fake_) fake_->Reset();
    fake_ = nullptr;
    host_ = nullptr;
    // Withdrawn before the event manager stops, so that no one is handed one that is going down.
    interfaces_.reset();
    if (events_) {
      events_->Stop(CMD_STOP);
      events_->Stop(CMD_FINI);
    }
    events_ = nullptr;
    zem::os::CloseRegistryStore();
    db_.reset();
    root_.reset();
  }

  // Returns as soon as the condition holds, but a false result costs the whole timeout, so a test
  // that expects nothing to happen should pass a short one. The last check after the deadline
  // means that even a zero timeout tests once.
  static bool Eventually(const std::function<bool()>& condition,
                         std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
  }
  std::string Query(const std::string& sql) const { return db_->Scalar(sql).value_or("none"); }

  std::unique_ptr<zem::test::TempRoot> root_;
  std::unique_ptr<zem::test::TestDatabase> db_;
  ComPtr<IEventManager> events_;
  std::unique_ptr<zem::test::FakeInterfaceManager> interfaces_;
  ComPtr<IPNetHost> host_;
  ComPtr<zem::test::IFakePNetHostControl> fake_;
};

}  // namespace zem::siteio::test
