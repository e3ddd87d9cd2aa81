// The clients seen in the field, replayed with nc and socat on loopback against the
// vrproto350 plug-in: every terminator after a request, stray bytes, several requests on
// one connection, a request then FIN, 200 reconnections in a row, an idle connection
// dropped by the silence time-out (on the test's clock), a second client while one is
// connected. Each request gets exactly one answer, a trailer none, and the channel is
// never left blocked. Then Deactivate and Release while a client floods requests, again
// and again.
#include <gtest/gtest.h>

#include <thread>

#include "platform/os/Clock.h"
#include "protocols/tls350/tests/ClientCases.h"

namespace zem::protocols::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using zem::test::LogLine;

const std::string kUnknown = "\x01" "9999FF1B\x03"s;
// Tank digit 9: the empty TLS-250 reply.
const std::string kEmpty209 = "\x01" "2099FF2B\x03"s;

using ClientCasesTest = PlugInFixture;

TEST_F(ClientCasesTest, EveryClientBehaviourGetsOneAnswerPerRequest) {
  // The silence comes only when the test lets the clock run: no slow client is dropped.
  zem::os::ManualClock clock;
  zem::os::ScopedClockSource scoped(clock);
  Activate();
  const std::vector<std::string> nc = {"-N", "127.0.0.1", Port()};
  struct Case {
    std::string name;
    const char* program;
    std::vector<std::string> args;
    std::string input;
    std::string answer;
  };
  std::vector<Case> cases;
  for (const ClientBehaviour& b : kClientBehaviours)
    cases.push_back({b.name, b.program, b.Args(port_), b.Input("iC0600"), Repeated(kUnknown, b.requests)});
  const std::vector<Case> more = {
      {"TLS-250 with CR LF", kNc, nc, "\x01" "209\r\n", kEmpty209},
      {"TLS-250 then FIN (socat)", kSocat, ClientBehaviour{"", kSocat, ""}.Args(port_), "\x01" "209", kEmpty209},
      {"several requests", kNc, nc, "\x01iC0600\r\n\x01" "209\x01IC0600\n", kUnknown + kEmpty209 + kUnknown},
      {"a trailer alone", kNc, nc, "\r\n", ""},
      {"SOH alone", kNc, nc, "\x01", ""},
      {"an unfinished request", kNc, nc, "\x01i201", ""},
  };
  cases.insert(cases.end(), more.begin(), more.end());
  int connections = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto result = zem::test::RunProgram(c.program, c.args, c.input, 30s);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.answer);
    ++connections;
    ASSERT_TRUE(Logged("connection close by peer", connections));
  }

  // A new connection per request, reconnecting at once.
  const auto loop = ReconnectPerRequest(port_, "iC0600", 200);
  ASSERT_EQ(loop.status, 0) << loop.err;
  EXPECT_EQ(loop.out, Repeated(kUnknown, 200));
  connections += 200;
  ASSERT_TRUE(Logged("connection close by peer", connections));

  // An idle connection: dropped by the silence and logged; the next client is served.
  zem::test::ChildProcess idle(kNc, {"127.0.0.1", Port()}, zem::test::ChildOptions{{}, {}, true});
  ASSERT_TRUE(zem::test::WaitUntil([&] { return Accepted() == connections + 1; }));
  ASSERT_TRUE(zem::test::WaitUntil([&] {
    if (CountOf("connection close by host") >= 1) return true;
    clock.AdvanceMs(60000);
    return false;
  }));
  ASSERT_TRUE(Logged("no communication with pos"));
  std::string out, err;
  idle.CloseInput();
  idle.ReadAll(&out, &err, 10s);
  EXPECT_EQ(out, "");
  EXPECT_EQ(zem::test::RunProgram(kNc, nc, "\x01iC0600", 30s).out, kUnknown);

  // A second client while one is connected: refused, and the first goes on.
  {
    LoopbackClient first(port_);
    ASSERT_TRUE(first.Connected());
    first.Send("\x01iC0600");
    EXPECT_EQ(first.ReadReply(), kUnknown);
    Settle();  // the first's "accept client" has arrived: the count below is complete
    const int accepted = Accepted();
    const auto second = zem::test::RunProgram(kNc, nc, "\x01" "209", 30s);
    EXPECT_EQ(second.out, "");
    LogLine reject;
    ASSERT_TRUE(log_->WaitForPrefix("reject client 127.0.0.1:", &reject));
    EXPECT_EQ(Accepted(), accepted);
    first.Send("\x01" "209");
    EXPECT_EQ(first.ReadReply(), kEmpty209);
  }
  // Never left blocked: the next client is served at once.
  EXPECT_EQ(zem::test::RunProgram(kNc, nc, "\x01IC0600\r\n", 30s).out, kUnknown);
  Settle();
  EXPECT_EQ(CountOf("communication restored with pos"), 2);  // once before the silence, once after
  EXPECT_EQ(CountOf("no communication with pos"), 1);
  EXPECT_EQ(CountOf("connection close by host"), 1);
  EXPECT_EQ(CountOf("too long protocol frame"), 0);
}

TEST_F(ClientCasesTest, DeactivateAndReleaseWhileAClientFloodsEndCleanly) {
  std::string flood;
  for (int i = 0; i < 2000; ++i) flood += "\x01iC0600\r\n\x01" "209";
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    Activate();
    std::atomic<bool> stop{false};
    std::atomic<long> received{0};
    std::thread flooder([&] {
      while (!stop) {
        LoopbackClient client(port_);
        if (!client.Connected()) {
          std::this_thread::sleep_for(5ms);
          continue;
        }
        while (!stop && client.SendSome(flood) && !client.Ended())
          received += static_cast<long>(client.ReadFor(1ms).size());
      }
    });
    struct Joiner {
      std::atomic<bool>& stop;
      std::thread& thread;
      ~Joiner() {
        stop = true;
        if (thread.joinable()) thread.join();
      }
    } joiner{stop, flooder};
    ASSERT_TRUE(zem::test::WaitUntil([&] { return received > 0; }, 30s));
    EXPECT_EQ(engine_->Deactivate(), S_OK);
    if (round % 2) {
      EXPECT_EQ(engine_->Activate(), S_OK);  // and once more, active again
    }
    EXPECT_EQ(engine_->Release(0), 0);
    engine_ = nullptr;
  }
  Settle();
  EXPECT_EQ(CountOf("getting up [60000]"), CountOf("shutting down"));
}

}  // namespace
}  // namespace zem::protocols::test
