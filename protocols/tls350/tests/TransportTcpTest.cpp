// The inventory inquiries through the vrproto350 plug-in on loopback, loaded as the gateway
// loads it, for every client behaviour of ClientCases.h and with a new connection per
// inquiry: i20100, I20100, i21400 and I21400 of the example tanks on the reply files'
// clock, each answered byte-exact (the files in replies/), one answer a request.
#include <gtest/gtest.h>

#include <string>

#include "protocols/tls350/tests/ClientCases.h"
#include "protocols/tls350/tests/commands/HistoryFixture.h"

namespace zem::protocols::test {
namespace {

constexpr int kReconnections = 25;

class TransportTcpTest : public PlugInFixture {
 protected:
  void SetUp() override {
    PlugInFixture::SetUp();
    LoadReplyFilesFixture();
  }
};

TEST_F(TransportTcpTest, TheInventoryInquiriesAreAnsweredByteExactForEveryClientBehaviour) {
  ReplyFilesClock clock;  // the replies' date; no client is dropped for silence
  Activate();
  for (const char* request : {"i20100", "I20100", "i21400", "I21400"}) {
    SCOPED_TRACE(request);
    const std::string expected = ReplyFile(std::string(request) + "-litres.bin");
    ASSERT_FALSE(expected.empty());
    for (const ClientBehaviour& b : kClientBehaviours) {
      SCOPED_TRACE(b.name);
      const auto result = RunClient(b, request, port_);
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.out, Repeated(expected, b.requests));
    }
    const auto loop = ReconnectPerRequest(port_, request, kReconnections);
    EXPECT_EQ(loop.status, 0) << loop.err;
    EXPECT_EQ(loop.out, Repeated(expected, kReconnections));
  }
  Settle();
  EXPECT_EQ(CountOf("too long protocol frame"), 0);
  EXPECT_TRUE(log_->TextsStartingWith("reject client").empty());
}

// The history reports of the reply files (the rows of HistoryFixture.h), each form of
// every command for every client behaviour; then a display client that asks I20200,
// I20500 and I20700 on a new connection each, LF-terminated, and reads each to its ETX.
TEST_F(TransportTcpTest, TheHistoryReportsAreAnsweredByteExactForEveryClientBehaviour) {
  ReplyFilesClock clock;
  LoadTanks(HistoryTanks());
  zem::com::ComPtr<zem::test::IFakeTankManagerControl> fake;
  ASSERT_EQ(tankManager_->QueryInterface(zem::test::IFakeTankManagerControl::kIid, fake.put_void()), S_OK);
  fake->SetGroup(kHistoryGroup);
  db_->Exec(HistoryRows());
  Activate();
  for (const char* code : {"202", "20C", "20B", "215", "205", "206", "203", "209", "207", "208", "20G", "204", "251"}) {
    for (const char form : {'i', 'I'}) {
      const std::string request = form + std::string(code) + "00";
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
  for (int round = 0; round < 3; ++round) {
    for (const char* request : {"I20200", "I20500", "I20700"}) {
      const auto one = ReconnectPerRequest(port_, request, 1, "\n");
      EXPECT_EQ(one.status, 0) << one.err;
      EXPECT_EQ(one.out, ReplyFile(std::string(request) + ".bin"));
    }
  }
  Settle();
  EXPECT_EQ(CountOf("too long protocol frame"), 0);
}

}  // namespace
}  // namespace zem::protocols::test
