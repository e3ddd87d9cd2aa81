// The inventory inquiries through the vrproto350 plug-in on loopback, loaded as the gateway
// loads it, for every client behaviour of ClientCases.h and with a new connection per
// inquiry: i20100, I20100, i21400 and I21400 of the example tanks, on a pinned clock,
// answered byte-exact (the expected reply files beside the tests), one answer a request.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/os/Clock.h"
#include "protocols/tls350/tests/ClientCases.h"
#include "tests/support/TempRoot.h"

namespace zem::protocols::test {
namespace {

using namespace std::chrono_literals;

constexpr int kReconnections = 25;

std::string ExpectedReply(const std::string& name) {
  const auto path = zem::test::SourceDir() / "protocols" / "tls350" / "tests" / "expected" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

class TransportTcpTest : public PlugInFixture {
 protected:
  void SetUp() override {
    PlugInFixture::SetUp();
    LoadTanks(zem::test::ExampleTanks());
  }
};

TEST_F(TransportTcpTest, TheInventoryInquiriesAreAnsweredByteExactForEveryClientBehaviour) {
  zem::os::ManualClock clock;  // the date in the replies; no client is dropped for silence
  zem::os::ScopedClockSource scoped(clock);
  Activate();
  const struct {
    const char* request;
    const char* file;
  } inquiries[] = {
      {"i20100", "i20100-example.bin"},
      {"I20100", "I20100-example.bin"},
      {"i21400", "i21400-example.bin"},
      {"I21400", "I21400-example.bin"},
  };
  for (const auto& q : inquiries) {
    SCOPED_TRACE(q.request);
    const std::string expected = ExpectedReply(q.file);
    ASSERT_FALSE(expected.empty());
    for (const ClientBehaviour& b : kClientBehaviours) {
      SCOPED_TRACE(b.name);
      const auto result = RunClient(b, q.request, port_);
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.out, Repeated(expected, b.requests));
    }
    const auto loop = ReconnectPerRequest(port_, q.request, kReconnections);
    EXPECT_EQ(loop.status, 0) << loop.err;
    EXPECT_EQ(loop.out, Repeated(expected, kReconnections));
  }
  Settle();
  EXPECT_EQ(CountOf("too long protocol frame"), 0);
  EXPECT_EQ(log_->TextsStartingWith("reject client").size(), 0u);
}

}  // namespace
}  // namespace zem::protocols::test
