// The clock, setup and identification commands through the vrproto350 plug-in on
// loopback, loaded as the gateway loads it, for every client behaviour of ClientCases.h:
// a selection of them in both forms answered byte-exact (the files in replies/ that the
// command tests check), one answer a request.
#include <gtest/gtest.h>

#include <string>

#include "protocols/tls350/tests/ClientCases.h"
#include "protocols/tls350/tests/SetupFixtures.h"

namespace zem::protocols::test {
namespace {

class SetupTransportTest : public PlugInFixture {
 protected:
  void SetUp() override {
    PlugInFixture::SetUp();
    if (HasFatalFailure()) return;
    interfaces_->Offer(kSensorManagerProgId, [](IDispatch** out) {
      return SetupSensors()->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(out));
    });
    interfaces_->Offer(kLldManagerProgId, [](IDispatch** out) {
      const auto lines = zem::com::MakeObject<CNamedLineManager>(SetupLines());
      return lines->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(out));
    });
    zem::com::ComPtr<zem::test::IFakeTankManagerControl> fake;
    zem::com::ComPtr<ITankManager> manager;
    ASSERT_EQ(tankManager_->QueryInterface(zem::test::IFakeTankManagerControl::kIid, fake.put_void()), S_OK);
    ASSERT_EQ(tankManager_->QueryInterface(ITankManager::kIid, manager.put_void()), S_OK);
    fake->Reset();
    ASSERT_EQ(manager->Start(CMD_INIT), S_OK);
    ASSERT_EQ(manager->Start(CMD_START), S_OK);
    LoadSetupTanks(*fake);
    LoadSetupRows(*db_);
    db_->Exec("DELETE FROM tb_site; INSERT INTO tb_site (sit_id, sit_name) VALUES ('S-042', 'NORTH ROAD')");
    SetRegString("Software\\Brevik\\Kelda\\CurrentVersion", "Core", "4.1.17");
    SetRegString("Software\\Brevik\\Kelda\\CurrentVersion", "Report", "2.0.5");
    row_.units = "LCCK";
  }
};

TEST_F(SetupTransportTest, TheSetupCommandsAreAnsweredByteExactForEveryClientBehaviour) {
  ReplyFilesClock clock;  // the replies' date; no client is dropped for silence
  Activate();
  for (const char* code : {"501", "505", "601", "612", "621", "62A", "701", "781", "902"}) {
    for (const char* form : {"i", "I"}) {
      const std::string request = std::string(form) + code + "00";
      SCOPED_TRACE(request);
      const std::string expected = ReplyFile(request + ".bin");
      ASSERT_FALSE(expected.empty());
      for (const ClientBehaviour& b : kClientBehaviours) {
        SCOPED_TRACE(b.name);
        const auto result = RunClient(b, request, port_);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, Repeated(expected, b.requests));
      }
    }
  }
  Settle();
  EXPECT_EQ(CountOf("too long protocol frame"), 0);
  EXPECT_TRUE(log_->TextsStartingWith("reject client").empty());
}

}  // namespace
}  // namespace zem::protocols::test
