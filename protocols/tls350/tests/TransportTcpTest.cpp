// The inventory inquiries through the vrproto350 plug-in on loopback, loaded as the gateway
// loads it, for every client behaviour of ClientCases.h and with a new connection per
// inquiry: i20100, I20100, i21400 and I21400 of the example tanks on the reply files'
// clock, each answered byte-exact (the files in replies/), one answer a request.
#include <gtest/gtest.h>

#include <string>

#include "protocols/tls350/tests/ClientCases.h"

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

}  // namespace
}  // namespace zem::protocols::test
