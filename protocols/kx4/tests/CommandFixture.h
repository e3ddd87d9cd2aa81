// The command processor as the engine's worker drives it: a root with a fresh system.db
// and DataAccess, the tank manager stand-in (started) handed out by the InterfaceManager
// stand-in, and the framer on an in-memory channel. Replies are compared, framed, with the
// data files in tests/replies/ (ZEM_UPDATE_REPLIES=1 rewrites them; review the change).
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "common/interfaces/ModuleControl.h"
#include "common/interfaces/TankUnit.h"
#include "platform/com/Activation.h"
#include "protocols/kx4/Kx4Command.h"
#include "protocols/kx4/tests/Kx4TestSupport.h"
#include "protocols/tests/FrameFixture.h"
#include "protocols/tls350/tests/MemoryChannel.h"
#include "tests/support/fakes/FakeInterfaceManager.h"
#include "tests/support/fakes/FakeTankManager.h"

namespace zem::protocols::test {

class CommandFixture : public FrameFixture {
 protected:
  void SetUp() override {
    FrameFixture::SetUp();
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"test_fake_tank_manager"}));
    ASSERT_EQ(zem::com::CreateInstance<ITankManager>(kTankManagerProgId, &tanks_), S_OK);
    ASSERT_EQ(tanks_->QueryInterface(zem::test::IFakeTankManagerControl::kIid, fake_.put_void()), S_OK);
    fake_->Reset();
    tanks_->Start(CMD_INIT);
    tanks_->Start(CMD_START);
    interfaces_ = std::make_unique<zem::test::FakeInterfaceManager>();
    interfaces_->Offer(kTankManagerProgId, tanks_.get());
    ASSERT_TRUE(interfaces_->Register());
    framer_.SetChannel(&channel_);
    ASSERT_EQ(command_.OpenClients(), S_OK);
  }
  void TearDown() override {
    command_.CloseClients();
    interfaces_.reset();
    fake_ = nullptr;
    tanks_ = nullptr;
    FrameFixture::TearDown();
  }

  // What the processor writes for one frame's data.
  std::string Ask(const std::string& data, HRESULT readResult = S_OK) {
    channel_.writes.clear();
    command_.Dispatch(data.data(), data.size(), readResult);
    return channel_.Sent();
  }

  // The framed reply must be the file's data, framed.
  void ExpectReplyFile(const std::string& request, const std::string& file) {
    const std::string sent = Ask(request);
    const std::string path = std::string(ZEM_KX4_REPLIES_DIR) + "/" + file;
    const char* update = std::getenv("ZEM_UPDATE_REPLIES");
    if (update && std::string(update) == "1" && sent.size() >= 3) {
      std::ofstream(path, std::ios::binary) << sent.substr(1, sent.size() - 3);
      return;
    }
    std::ifstream in(path, std::ios::binary);
    ASSERT_TRUE(in) << path;
    const std::string expected((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(sent, Kx4Frame(expected)) << request << " against " << file;
  }

  zem::com::ComPtr<ITankManager> tanks_;
  zem::com::ComPtr<zem::test::IFakeTankManagerControl> fake_;
  std::unique_ptr<zem::test::FakeInterfaceManager> interfaces_;
  MemoryChannel channel_;
  CKX4Framer framer_;
  CKX4Command command_{&framer_};
};

}  // namespace zem::protocols::test
