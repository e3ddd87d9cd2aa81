// The TLS-250 commands through the vrproto350 plug-in on loopback, loaded as the gateway
// loads it: A80, 200 and 100 of the TLS-250 tanks for every client behaviour of
// ClientCases.h and with a new connection per request, byte-exact against the files in
// replies/ that the command tests check; then the two requests of a public scanner module,
// 200 and 980 each followed by LF, replayed with socat (980 has no row: the empty TLS-250
// reply).
#include <gtest/gtest.h>

#include <string>

#include "protocols/tls350/tests/ClientCases.h"
#include "protocols/tls350/tests/Tls250Fixtures.h"

namespace zem::protocols::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

constexpr int kReconnections250 = 25;
const std::string kNoRow980 = "\x01" "9809FF25\x03"s;

class Tls250TransportTest : public PlugInFixture {
 protected:
  void SetUp() override {
    PlugInFixture::SetUp();
    if (HasFatalFailure()) return;
    LoadTanks(Tanks250());
    db_->Exec(kSite250Rows);
    row_.units = "LCCK";  // the TLS-250 replies are in US units all the same
  }
};

TEST_F(Tls250TransportTest, A80And200And100AreAnsweredByteExactForEveryClientBehaviour) {
  ReplyFilesClock clock;  // the replies' date; no client is dropped for silence
  Activate();
  for (const char* request : {"A80", "200", "100"}) {
    SCOPED_TRACE(request);
    const std::string expected = ReplyFile("t250-" + std::string(request) + ".bin");
    ASSERT_FALSE(expected.empty());
    for (const ClientBehaviour& b : kClientBehaviours) {
      SCOPED_TRACE(b.name);
      const auto result = RunClient(b, request, port_);
      EXPECT_EQ(result.status, 0) << result.err;
      EXPECT_EQ(result.out, Repeated(expected, b.requests));
    }
    const auto loop = ReconnectPerRequest(port_, request, kReconnections250);
    EXPECT_EQ(loop.status, 0) << loop.err;
    EXPECT_EQ(loop.out, Repeated(expected, kReconnections250));
  }
  Settle();
  EXPECT_EQ(CountOf("too long protocol frame"), 0);
  EXPECT_TRUE(log_->TextsStartingWith("reject client").empty());
}

TEST_F(Tls250TransportTest, TheScannerRequestsReplayedWithSocat) {
  ReplyFilesClock clock;
  Activate();
  const ClientBehaviour socatLf{"LF (socat)", kSocat, "\n"};
  const auto inventory = RunClient(socatLf, "200", port_);
  EXPECT_EQ(inventory.status, 0) << inventory.err;
  EXPECT_EQ(inventory.out, ReplyFile("t250-200.bin"));
  const auto unknown = RunClient(socatLf, "980", port_);
  EXPECT_EQ(unknown.status, 0) << unknown.err;
  EXPECT_EQ(unknown.out, kNoRow980);
  // Both on one connection, as a scanner that keeps it open would send them.
  const auto both = zem::test::RunProgram(kSocat, socatLf.Args(port_), "\x01" "200\n\x01" "980\n", 30s);
  EXPECT_EQ(both.status, 0) << both.err;
  EXPECT_EQ(both.out, ReplyFile("t250-200.bin") + kNoRow980);
}

}  // namespace
}  // namespace zem::protocols::test
