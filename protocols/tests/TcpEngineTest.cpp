// A test engine on "NET1:<port>" (loopback), driven by nc and socat: clients served one
// at a time, refused, half-closed, reconnecting, silent, not reading, and stops while a
// client streams.
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/os/Clock.h"
#include "protocols/TcpChannel.h"
#include "protocols/tests/FrameFixture.h"
#include "protocols/tests/TestPrograms.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPort.h"

namespace zem::protocols::test {
namespace {

using namespace std::chrono_literals;
using zem::test::ChildOptions;
using zem::test::ChildProcess;
using zem::test::LogLine;

// A blocking loopback client that reads the test engine's answers line by line.
class LineClient {
 public:
  explicit LineClient(std::uint16_t port) : fd_(zem::test::ConnectLoopback(port)), connected_(fd_ >= 0) {}
  ~LineClient() { ::close(fd_); }
  bool Connected() const { return connected_; }
  void Shutdown() { ::shutdown(fd_, SHUT_WR); }
  bool Send(const std::string& text) { return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size()); }
  // Bytes up to and with the next newline (10 s at most); what came when time ran out.
  std::string ReadLine() {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      char c;
      if (::recv(fd_, &c, 1, 0) != 1) break;
      line += c;
      if (c == '\n') break;
    }
    return line;
  }
  // Whatever arrives within the time.
  std::string ReadFor(std::chrono::milliseconds time) {
    std::string got;
    pollfd p{fd_, POLLIN, 0};
    char buffer[256];
    ssize_t n;
    while (::poll(&p, 1, static_cast<int>(time.count())) > 0 && (n = ::recv(fd_, buffer, sizeof buffer, 0)) > 0)
      got.append(buffer, static_cast<std::size_t>(n));
    return got;
  }

 private:
  int fd_;
  bool connected_;
};

class TcpEngineTest : public FrameFixture {
 protected:
  void SetUp() override {
    // Without the tools every step would wait out its time-out: say so at once instead.
    ASSERT_TRUE(::access(kNc, X_OK) == 0) << kNc << " is missing: scripts/deps.sh installs netcat-openbsd";
    ASSERT_TRUE(::access(kSocat, X_OK) == 0) << kSocat << " is missing: scripts/deps.sh installs socat";
    FrameFixture::SetUp();
    SetRegString(kFrameSettingsKey, "ListenAddress", "127.0.0.1");
    port_ = FreePort();
    portText_ = std::to_string(port_);
  }
  void Activate(TestEngine& engine) {
    ASSERT_EQ(engine.Open(0, "NET1", (":" + portText_).c_str()), S_OK);
    ASSERT_EQ(engine.Activate(), S_OK);
  }
  // nc with pipes on the engine's port.
  std::unique_ptr<ChildProcess> Client(const std::vector<std::string>& extra = {}) {
    std::vector<std::string> args = extra;
    args.push_back("127.0.0.1");
    args.push_back(portText_);
    return std::make_unique<ChildProcess>(kNc, args, ChildOptions{{}, {}, true});
  }
  // Waits for the next "accept client 127.0.0.1:<port>" after `seen` of them.
  bool Accepted(int count) {
    return zem::test::WaitUntil([&] {
      int n = 0;
      for (const auto& t : log_->TextsStartingWith("accept client 127.0.0.1:")) n += !t.empty();
      return n >= count;
    });
  }

  // Lets the silence time-out pass, again each 20 ms (a wake of the worker just before an
  // advance starts its time-out after it), until the host has closed `count` clients.
  bool SilenceUntil(zem::os::ManualClock& clock, int count) {
    return zem::test::WaitUntil([&] {
      if (log_->Count("connection close by host") >= count) return true;
      clock.AdvanceMs(60000);
      return false;
    });
  }

  std::uint16_t port_ = 0;
  std::string portText_;
};

TEST_F(TcpEngineTest, OneClientIsServedAndASecondIsRefusedWhileTheFirstGoesOn) {
  TestEngine engine;
  Activate(engine);
  ASSERT_TRUE(Logged("getting up [60000]"));
  auto first = Client();
  first->WriteLine("one");
  EXPECT_EQ(first->ReadLine(10s), "reply:one");
  first->WriteLine("two");
  EXPECT_EQ(first->ReadLine(10s), "reply:two");

  auto second = Client();
  second->CloseInput();  // without -N nc keeps the connection; it ends when we close it
  std::string out, err;
  second->ReadAll(&out, &err, 10s);  // closed at once: nc ends with nothing read
  EXPECT_EQ(out, "");
  LogLine reject;
  ASSERT_TRUE(log_->WaitForPrefix("reject client 127.0.0.1:", &reject));
  EXPECT_EQ(reject.priority, LOG_PRI_WARNING);
  EXPECT_EQ(reject.identity, "testproto");
  EXPECT_NE(reject.text.find(". too many clients"), std::string::npos) << reject.text;

  first->WriteLine("three");  // the first is not disturbed
  EXPECT_EQ(first->ReadLine(10s), "reply:three");
  first->Stop();  // the connection ends with nc
  ASSERT_TRUE(Logged("connection close by peer"));
  ASSERT_EQ(engine.Deactivate(), S_OK);
  Settle();
  const auto monitor = LinesOf("testproto");
  ASSERT_EQ(monitor.size(), 3u);
  EXPECT_EQ(monitor[0].rfind("accept client 127.0.0.1:", 0), 0u);
  EXPECT_EQ(monitor[1], reject.text);
  EXPECT_EQ(monitor[2], "connection close by peer");
  EXPECT_EQ(log_->PriorityOf(monitor[0]), LOG_PRI_INFO);
  EXPECT_EQ(log_->PriorityOf("connection close by peer"), LOG_PRI_INFO);
  EXPECT_EQ(LinesOf("zem/testproto"), (std::vector<std::string>{"getting up [60000]", "shutting down"}));
  EXPECT_EQ(engine.requests, 3);
}

TEST_F(TcpEngineTest, AHalfCloseIsAnsweredThenClosedAsByThePeer) {
  TestEngine engine;
  Activate(engine);
  // -N: nc shuts its sending side after the request and reads the reply until we close.
  const auto result = zem::test::RunProgram(kNc, {"-N", "127.0.0.1", portText_}, "ask\nand more\n", 20s);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "reply:ask\nreply:and more\n");
  ASSERT_TRUE(Logged("connection close by peer"));
  // socat half-closes the same way.
  const auto viaSocat = zem::test::RunProgram(kSocat, {"-t", "10", "-", "TCP:127.0.0.1:" + portText_}, "again\n", 20s);
  EXPECT_EQ(viaSocat.out, "reply:again\n");
  ASSERT_TRUE(Logged("connection close by peer", 2));
  EXPECT_EQ(log_->Count("connection close by host"), 0);
}

TEST_F(TcpEngineTest, TwoHundredReconnectsInARowAreAllServed) {
  TestEngine engine;
  Activate(engine);
  const std::string script = "for i in $(seq 1 200); do printf 'r%d\\n' $i | " + std::string(kNc) +
                             " -N 127.0.0.1 " + portText_ + " || echo failed; done";
  const auto result = zem::test::RunProgram("/bin/sh", {"-c", script}, "", 120s);
  ASSERT_EQ(result.status, 0) << result.err;
  std::string expected;
  for (int i = 1; i <= 200; ++i) expected += "reply:r" + std::to_string(i) + "\n";
  EXPECT_EQ(result.out, expected);
  ASSERT_TRUE(Logged("connection close by peer", 200));
  Settle();
  EXPECT_TRUE(log_->TextsStartingWith("reject client").empty());
  EXPECT_EQ(log_->TextsStartingWith("accept client").size(), 200u);
  EXPECT_EQ(engine.requests, 200);
}

TEST_F(TcpEngineTest, AClientThatHangsUpRightAfterItsAnswerMakesRoomForTheNextAtOnce) {
  // After an answer the worker waits on the client's socket itself and the monitor hears
  // of the client only once it is back in its wait: a hang-up that the worker has not yet
  // read must still keep the next client in the backlog, not refuse it.
  TestEngine engine;
  Activate(engine);
  constexpr int kClients = 100;
  for (int i = 0; i < kClients; ++i) {
    LineClient client(port_);
    ASSERT_TRUE(client.Connected()) << i;
    const std::string line = "c" + std::to_string(i) + "\n";
    ASSERT_TRUE(client.Send(line));
    ASSERT_EQ(client.ReadLine(), "reply:" + line) << i;
  }
  ASSERT_TRUE(Logged("connection close by peer", kClients));
  Settle();
  EXPECT_TRUE(log_->TextsStartingWith("reject client").empty());
  EXPECT_EQ(engine.requests, kClients);
}

TEST_F(TcpEngineTest, ANewcomerSeenJustBeforeTheClientsCloseIsServedNotRefused) {
  // A client that closes and connects again at once can be seen connecting before its close
  // arrives: here the newcomer connects first and the close follows a moment later.
  TestEngine engine;
  Activate(engine);
  constexpr int kRounds = 5;
  for (int i = 0; i < kRounds; ++i) {
    auto first = std::make_unique<LineClient>(port_);
    ASSERT_TRUE(first->Connected()) << i;
    ASSERT_TRUE(first->Send("first\n"));
    ASSERT_EQ(first->ReadLine(), "reply:first\n") << i;
    LineClient second(port_);
    ASSERT_TRUE(second.Connected()) << i;
    std::this_thread::sleep_for(5ms);  // the channel sees the newcomer first
    first.reset();
    ASSERT_TRUE(second.Send("second\n"));
    ASSERT_EQ(second.ReadLine(), "reply:second\n") << i;
  }
  ASSERT_TRUE(Logged("connection close by peer", 2 * kRounds));
  Settle();
  EXPECT_TRUE(log_->TextsStartingWith("reject client").empty());
  EXPECT_EQ(engine.requests, 2 * kRounds);
}

TEST_F(TcpEngineTest, RequestsRightAfterAnAnswerAndAfterAPauseAreEachAnsweredOnce) {
  TestEngine engine;
  Activate(engine);
  LineClient client(port_);
  ASSERT_TRUE(client.Connected());
  for (int i = 0; i < 200; ++i) {  // each sent as soon as the last answer is in
    ASSERT_TRUE(client.Send("quick\n"));
    ASSERT_EQ(client.ReadLine(), "reply:quick\n") << i;
  }
  for (int i = 0; i < 3; ++i) {  // past the worker's own wait: the monitor signals them
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(client.Send("later\n"));
    ASSERT_EQ(client.ReadLine(), "reply:later\n") << i;
  }
  EXPECT_EQ(client.ReadFor(200ms), "");
  EXPECT_EQ(engine.requests, 203);
}

TEST_F(TcpEngineTest, SilentClientsAreDroppedByTheTimeOutAndTheNextIsServed) {
  zem::os::ManualClock clock;
  zem::os::ScopedClockSource scoped(clock);
  TestEngine engine;
  Activate(engine);
  // A client that never sends: dropped after the silence, logged as closed by the host.
  auto silent = Client();
  ASSERT_TRUE(Accepted(1));
  ASSERT_TRUE(SilenceUntil(clock, 1));
  std::string out, err;
  silent->CloseInput();
  silent->ReadAll(&out, &err, 10s);  // nc sees the end
  EXPECT_EQ(out, "");
  // A client that stops sending: its requests are answered, then the silence drops it.
  auto stops = Client();
  ASSERT_TRUE(Accepted(2));
  stops->WriteLine("hello");
  EXPECT_EQ(stops->ReadLine(10s), "reply:hello");
  ASSERT_TRUE(SilenceUntil(clock, 2));
  stops->CloseInput();
  stops->ReadAll(&out, &err, 10s);
  auto next = Client();
  next->WriteLine("next");
  EXPECT_EQ(next->ReadLine(10s), "reply:next");
  Settle();
  EXPECT_TRUE(log_->TextsStartingWith("reject client").empty());
  EXPECT_GE(engine.timeouts, 2);
}

TEST_F(TcpEngineTest, TheSilenceSettingShortensTheWaitTimeOut) {
  SetRegDword(kFrameSettingsKey, "SilenceTimeoutMs", 300);
  TestEngine engine;
  Activate(engine);
  EXPECT_EQ(engine.WaitTimeout(), 300u);
  ASSERT_TRUE(Logged("getting up [300]"));
  auto silent = Client();
  ASSERT_TRUE(Accepted(1));
  ASSERT_TRUE(Logged("connection close by host"));  // real time: 300 ms after the accept
}

TEST_F(TcpEngineTest, AClientThatNeverReadsIsDroppedByTheWriteTimeOut) {
  SetRegDword(kFrameSettingsKey, "WriteTimeoutMs", 300);
  TestEngine engine;
  Activate(engine);
  // -u: socat only sends; the flood fills both socket buffers and stalls.
  ChildProcess reader(kSocat, {"-u", "-", "TCP:127.0.0.1:" + portText_ + ",rcvbuf=4096"}, ChildOptions{{}, {}, true});
  reader.WriteLine("flood");
  LogLine stalled;
  ASSERT_TRUE(log_->WaitForPrefix("write time-out, ", &stalled, 60s));
  EXPECT_EQ(stalled.priority, LOG_PRI_WARNING);
  EXPECT_EQ(stalled.identity, "zem/testproto");
  ASSERT_TRUE(Logged("connection close by host"));
  ASSERT_TRUE(zem::test::WaitUntil([&] { return engine.flooded == 1; }));
  // The worker goes on with the next client.
  auto next = Client();
  next->WriteLine("after");
  EXPECT_EQ(next->ReadLine(10s), "reply:after");
}

TEST_F(TcpEngineTest, StoppingWhileAClientStreamsEndsCleanlyEveryTime) {
  SetRegDword(kFrameSettingsKey, "WriteTimeoutMs", 200);
  TestEngine engine;
  ASSERT_EQ(engine.Open(0, "NET1", (":" + portText_).c_str()), S_OK);
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(engine.Activate(), S_OK) << i;
    // A stream of request lines, each answered, as fast as socat sends them.
    ChildProcess stream(kSocat, {"TCP:127.0.0.1:" + portText_, "SYSTEM:yes req & exec cat >/dev/null"},
                        ChildOptions{{}, "/dev/null", false});
    ASSERT_TRUE(Accepted(i + 1)) << i;
    ASSERT_TRUE(zem::test::WaitUntil([&] { return engine.requests > 0; }));
    ASSERT_EQ(engine.Deactivate(), S_OK) << i;
    EXPECT_EQ(engine.RunState(), 0);
    stream.Kill();
    engine.requests = 0;
  }
  Settle();
  EXPECT_EQ(log_->Count("shutting down"), 100);
}


// Bytes that reach the socket while the worker is still in the turn whose receive emptied
// it (the rest of a request, a second request) are answered, whatever the worker's own
// follow-up wait sees; the socket is left idle afterwards so only the channel can schedule them.
TEST_F(TcpEngineTest, BytesThatArriveDuringABusyTurnAreAnswered) {
  TestEngine engine;
  Activate(engine);
  LineClient client(port_);
  ASSERT_TRUE(client.Connected());
  const struct {
    const char* first;   // received by the turn, which then works 50 ms
    const char* during;  // sent while it works
  } cases[] = {{"slow\nha", "lf\n"}, {"slow\n", "next\n"}, {"slow\n", "sl"}, {"slow", "\n"}};
  int expected = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(client.Send(c.first));
    std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(client.Send(c.during));
    const std::string all = std::string(c.first) + c.during;
    for (std::size_t at = 0, nl; (nl = all.find('\n', at)) != std::string::npos; at = nl + 1, ++expected)
      EXPECT_EQ(client.ReadLine(), "reply:" + all.substr(at, nl - at) + "\n") << c.first << "|" << c.during;
    if (all.back() != '\n') {  // a request cut short: its end comes after a pause
      std::this_thread::sleep_for(100ms);
      ASSERT_TRUE(client.Send("ow\n"));
      EXPECT_EQ(client.ReadLine(), "reply:slow\n");
      ++expected;
    }
  }
  EXPECT_EQ(engine.requests, expected);
}

// A peer that hangs up having sent nothing is let go even by an engine that takes no bytes
// in that turn, and the worker is not kept busy meanwhile.
TEST_F(TcpEngineTest, AHangUpWithNothingBeforeItIsLetGoWithoutReading) {
  TestEngine engine;
  engine.reading = false;
  Activate(engine);
  LineClient client(port_);
  ASSERT_TRUE(client.Connected());
  ASSERT_TRUE(Accepted(1));
  client.Shutdown();
  EXPECT_TRUE(Logged("connection close by peer"));
  const int turns = engine.turns;
  std::this_thread::sleep_for(200ms);
  EXPECT_LE(engine.turns - turns, 2) << "the worker turns without pause";
}

}  // namespace
}  // namespace zem::protocols::test
