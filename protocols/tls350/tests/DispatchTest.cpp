// The engine's dispatcher with a test table of recording handlers, on a loopback port
// against the fake managers: the computer and display slots by the request's case, the
// TLS-250 tank digit, the replies of rows without a handler, the commands that change
// data (logged with the peer, refused without the security code when restricted), and the
// communication state's two lines.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>

#include "platform/devices/ComPorts.h"
#include "platform/os/Clock.h"
#include "protocols/tls350/TlsEngine.h"
#include "protocols/tls350/tests/EngineTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace zem::protocols::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

class RecordingEngine : public CTlsEngine {
 public:
  RecordingEngine() : CTlsEngine(kVrproto350Build) {}
  ~RecordingEngine() override { StopWorker(); }

  const TlsCommandRow* GetCommandTable() override;

  HRESULT Computer(const char* request, unsigned length) {
    Record("computer " + std::string(request, length));
    Begin(request, length, false);
    Append("OK", 2);
    return End(false);
  }
  HRESULT Display(const char* request, unsigned length) {
    Record("display " + std::string(request, length));
    Begin(request, length, true);
    Append("OK", 2);
    return End(true);
  }
  HRESULT Tls250(const char* request, unsigned length) {
    Record("tls250 " + std::string(request, length));
    Begin250(request, length, false);
    Append("OK", 2);
    return End250(false);
  }

  std::vector<std::string> Calls() {
    std::lock_guard lock(lock_);
    return calls_;
  }

 private:
  void Record(const std::string& call) {
    std::lock_guard lock(lock_);
    calls_.push_back(call);
  }
  std::mutex lock_;
  std::vector<std::string> calls_;
};

const TlsCommandHandler kC = static_cast<TlsCommandHandler>(&RecordingEngine::Computer);
const TlsCommandHandler kD = static_cast<TlsCommandHandler>(&RecordingEngine::Display);
const TlsCommandHandler k250 = static_cast<TlsCommandHandler>(&RecordingEngine::Tls250);

const TlsCommandRow kTestTable[] = {
    {"s00300", kC, kC},  {"i201??", kC, kD},         {"i90500", nullptr, kD}, {"i11100", nullptr, nullptr},
    {"003", k250, nullptr}, {"20?", k250, nullptr}, {"21?", nullptr, nullptr}, {nullptr, nullptr, nullptr},
};

const TlsCommandRow* RecordingEngine::GetCommandTable() { return kTestTable; }

class DispatchTest : public EngineFixture {
 protected:
  void Activate(const std::string& extras = "") {
    row_.extras = extras;
    engine_ = std::make_unique<RecordingEngine>();
    const PosEngineConfig config = row_.Config();
    ASSERT_EQ(engine_->Init(&config), S_OK);
    ASSERT_EQ(engine_->Activate(), S_OK);
  }
  void TearDown() override {
    if (engine_) engine_->Deactivate();
    engine_.reset();
    EngineFixture::TearDown();
  }
  // The reply to one request on a connection of its own, and the calls it made.
  std::string Ask(const std::string& bytes) {
    LoopbackClient client(port_);
    EXPECT_TRUE(client.Connected());
    client.Send(bytes);
    return client.ReadReply();
  }

  std::unique_ptr<RecordingEngine> engine_;
};

TEST_F(DispatchTest, EachRequestReachesItsSlotOrItsNoHandlerReply) {
  Activate();
  const std::string unknown = "\x01" "9999FF1B\x03";
  struct Case {
    std::string request;
    std::string call;  // "" when no handler runs
    std::string replyStart;
  } cases[] = {
      {"i20100", "computer i20100", "\x01i20100"},
      {"I20103", "display I20103", "\x01\r\nI20103\r\n"},
      {"i90500", "", unknown},  // no computer handler
      {"I90500", "display I90500", "\x01\r\nI90500"},
      {"I11100", "", unknown},
      {"x12345", "", unknown},
      {"201", "tls250 201", "\x01" "201OK9"},
      {"208", "tls250 208", "\x01" "208OK9"},
      {"209", "", "\x01" "2099FF2B\x03"},   // tank digit 9
      {"20:", "", "\x01" "20:9FF2A\x03"},   // above '8' as well
      {"211", "", "\x01" "2119FF32\x03"},   // a row without a handler
      {"2X1", "", "\x01" "2X19FF0B\x03"},   // no row
  };
  std::vector<std::string> expected;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request);
    const std::string reply = Ask("\x01" + c.request);
    EXPECT_EQ(reply.substr(0, c.replyStart.size()), c.replyStart);
    if (!c.call.empty()) expected.push_back(c.call);
    EXPECT_EQ(engine_->Calls(), expected);
  }
}

TEST_F(DispatchTest, SetCommandsAreServedByDefaultAndLoggedWithThePeer) {
  Activate();
  LoopbackClient client(port_);
  ASSERT_TRUE(client.Connected());
  client.Send("\x01s00300");
  EXPECT_EQ(client.ReadReply().substr(0, 7), "\x01s00300");
  client.Send("\x01" "003");
  EXPECT_EQ(client.ReadReply().substr(0, 6), "\x01" "003OK");
  const std::string from = " from " + client.LocalName();
  ASSERT_TRUE(Logged("vrproto350: set command s00300" + from + " served"));
  ASSERT_TRUE(Logged("vrproto350: set command 003" + from + " served"));
  EXPECT_EQ(log_->PriorityOf("vrproto350: set command 003" + from + " served"), LOG_PRI_NOTICE);
  client.Send("\x01i20100");  // other commands are not logged
  client.ReadReply();
  Settle();
  EXPECT_EQ(log_->TextsStartingWith("vrproto350: set command").size(), 2u);
  EXPECT_EQ(engine_->Calls(), (std::vector<std::string>{"computer s00300", "tls250 003", "computer i20100"}));
}

TEST_F(DispatchTest, RestrictedSetCommandsNeedTheSecurityCode) {
  SetRegDword(kFrameSettingsKey, "RestrictSetCommands", 1);
  Activate();  // no security code: no peer can give it
  {
    LoopbackClient client(port_);
    client.Send("\x01s00300");
    EXPECT_EQ(client.ReadReply(), "\x01" "9999FF1B\x03");
    client.Send("\x01" "003");
    EXPECT_EQ(client.ReadReply(), "\x01" "0039FF33\x03"s);
    client.Send("\x01i20100");
    EXPECT_EQ(client.ReadReply().substr(0, 7), "\x01i20100");
    const std::string from = " from " + client.LocalName();
    ASSERT_TRUE(Logged("vrproto350: set command s00300" + from + " refused: no security code"));
    ASSERT_TRUE(Logged("vrproto350: set command 003" + from + " refused: no security code"));
    EXPECT_EQ(log_->PriorityOf("vrproto350: set command 003" + from + " refused: no security code"), LOG_PRI_WARNING);
  }
  EXPECT_EQ(engine_->Calls(), (std::vector<std::string>{"computer i20100"}));
  engine_->Deactivate();

  Activate("SECRET");
  LoopbackClient client(port_);
  client.Send("\x01SECRETs00300");
  EXPECT_EQ(client.ReadReply().substr(0, 7), "\x01s00300");
  client.Send("\x01s00300");  // without the code: dropped, no reply
  EXPECT_EQ(client.ReadFor(300ms), "");
  ASSERT_TRUE(Logged("vrproto350: set command s00300 from " + client.LocalName() + " served"));
  Settle();
  EXPECT_EQ(log_->TextsStartingWith("vrproto350: set command").size(), 3u);
}

TEST_F(DispatchTest, CommunicationIsLoggedWhenItStartsAndWhenItFallsSilent) {
  zem::os::ManualClock clock;
  zem::os::ScopedClockSource scoped(clock);
  Activate();
  LoopbackClient client(port_);
  client.Send("\x01i20100");
  client.ReadReply();
  client.Send("\x01i20100");
  client.ReadReply();
  ASSERT_TRUE(Logged("communication restored with pos"));
  // The silence drops the client and is logged once, however often it comes again.
  ASSERT_TRUE(zem::test::WaitUntil([&] {
    if (CountOf("connection close by host") >= 1) return true;
    clock.AdvanceMs(60000);
    return false;
  }));
  EXPECT_TRUE(client.ClosedWithin(10s));
  LoopbackClient idle(port_);
  ASSERT_TRUE(zem::test::WaitUntil([&] {
    if (CountOf("connection close by host") >= 2) return true;
    clock.AdvanceMs(60000);
    return false;
  }));
  Settle();
  EXPECT_EQ(CountOf("no communication with pos"), 1);
  EXPECT_EQ(log_->PriorityOf("no communication with pos"), LOG_PRI_WARNING);
  EXPECT_EQ(CountOf("communication restored with pos"), 1);
  EXPECT_EQ(log_->PriorityOf("communication restored with pos"), LOG_PRI_INFO);
  for (const auto& l : log_->Lines())
    if (l.text == "no communication with pos" || l.text == "communication restored with pos") {
      EXPECT_EQ(l.identity, "zem/vrproto350");
    }
  EXPECT_EQ(engine_->CommunicationState(), 0);
}

// Many requests in one write, more than one turn of the worker takes, over TCP and over a
// serial line (a socat pty pair): each gets exactly one answer, in order, and nothing waits
// for a later byte.
class PipelinedRequestsTest : public DispatchTest {
 protected:
  static constexpr int kRequests = 150;
  // The requests and the echo each reply must start with.
  static void Requests(std::string* bytes, std::vector<std::string>* echoes) {
    for (int k = 0; k < kRequests; ++k) {
      char request[8];
      if (k % 3 == 2) std::snprintf(request, sizeof request, "20%d", k % 9);
      else std::snprintf(request, sizeof request, "i201%02d", k % 100);
      *bytes += "\x01" + std::string(request) + "\r\n";
      echoes->push_back("\x01" + std::string(request));
    }
  }
  // The replies in arrival order, cut at each ETX, until count have come or 30 s passed.
  static std::vector<std::string> Replies(const std::function<std::string()>& read, std::size_t count) {
    std::vector<std::string> replies;
    std::string pending;
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (replies.size() < count && std::chrono::steady_clock::now() < until) {
      pending += read();
      for (std::size_t etx; (etx = pending.find('\x03')) != std::string::npos;) {
        replies.push_back(pending.substr(0, etx + 1));
        pending.erase(0, etx + 1);
      }
    }
    return replies;
  }
  static void ExpectInOrder(const std::vector<std::string>& replies, const std::vector<std::string>& echoes) {
    ASSERT_EQ(replies.size(), echoes.size());
    for (std::size_t i = 0; i < echoes.size(); ++i)
      EXPECT_EQ(replies[i].substr(0, echoes[i].size()), echoes[i]) << i;
  }
};

TEST_F(PipelinedRequestsTest, OverTcp) {
  Activate();
  std::string bytes;
  std::vector<std::string> echoes;
  Requests(&bytes, &echoes);
  LoopbackClient client(port_);
  ASSERT_TRUE(client.Connected());
  ASSERT_TRUE(client.Send(bytes));
  ExpectInOrder(Replies([&] { return client.ReadFor(100ms); }, echoes.size()), echoes);
  EXPECT_EQ(client.ReadFor(300ms), "");
}

TEST_F(PipelinedRequestsTest, OverASerialLine) {
  const std::string line = (root_->path() / "ttyEngine").string();
  const std::string peerPath = (root_->path() / "ttyPeer").string();
  zem::test::ChildProcess socat("/usr/bin/socat", {"pty,raw,echo=0,link=" + line, "pty,raw,echo=0,link=" + peerPath},
                                zem::test::ChildOptions{{}, "/dev/null", false});
  ASSERT_TRUE(zem::test::WaitUntil([&] { return std::filesystem::exists(line) && std::filesystem::exists(peerPath); }));
  SetRegString(zem::devices::kComPortsKey, "COM3:", line);
  db_->Exec("INSERT INTO tb_serial (ser_iface, ser_brate, ser_data, ser_stop, ser_parity) VALUES ('COM3:', 9600, 8, 1, 'N')");
  const int peer = ::open(peerPath.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(peer, 0);
  termios raw{};
  ::tcgetattr(peer, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(peer, TCSANOW, &raw);
  row_.iface = "COM3:";
  Activate();
  std::string bytes;
  std::vector<std::string> echoes;
  Requests(&bytes, &echoes);
  ASSERT_EQ(::write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  const auto read = [&] {
    pollfd p{peer, POLLIN, 0};
    char buffer[4096];
    if (::poll(&p, 1, 100) <= 0) return std::string();
    const ssize_t n = ::read(peer, buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  };
  ExpectInOrder(Replies(read, echoes.size()), echoes);
  engine_->Deactivate();
  ::close(peer);
}

// One Release too many aborts, naming the engine's class: an engine as CreateTlsEngine
// makes it, before it takes the caller's reference, has none left to give back.
TEST(EngineCountDeathTest, AReleasePastZeroAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // other tests of the program leave threads
  EXPECT_DEATH((new CTlsEngine(kVrproto350Build))->Release(0),
               "Release past zero on an object of class zem::protocols::CTlsEngine ");
}

}  // namespace
}  // namespace zem::protocols::test
