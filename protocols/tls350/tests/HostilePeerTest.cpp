// One slow or idle peer must not hold the plug-in's port: raw loopback clients that leave a
// request unfinished, trickle bytes, never read their replies or sit idle while a newcomer
// waits are each dropped (logged once with their address), and a second client is answered
// within 6 s. Short limits keep the cases fast; one case runs with the default limits.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "protocols/tls350/tests/ClientCases.h"

namespace zem::protocols::test {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using Clock = std::chrono::steady_clock;

const std::string kAsk = Soh("iC0600");
const std::string kAnswer = "\x01" "9999FF1B\x03"s;  // the unknown-command reply to kAsk

class HostilePeerTest : public PlugInFixture {
 protected:
  // The limits of a case (0 keeps a setting's default).
  void Limits(DWORD requestMs, DWORD yieldMs, DWORD writeMs) {
    if (requestMs) SetRegDword(kFrameSettingsKey, "RequestTimeoutMs", requestMs);
    if (yieldMs) SetRegDword(kFrameSettingsKey, "NewcomerYieldMs", yieldMs);
    if (writeMs) SetRegDword(kFrameSettingsKey, "WriteTimeoutMs", writeMs);
  }
  // A second client connects and asks, again after each refusal, until it is answered:
  // how long after `since` the answer came (more than `limit` when it never did).
  std::chrono::milliseconds SecondClientServed(Clock::time_point since, std::chrono::milliseconds limit = 8s) {
    while (Clock::now() < since + limit) {
      LoopbackClient second(port_);
      if (second.Connected() && second.Send(kAsk)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(since + limit - Clock::now());
        if (second.ReadReply(std::max(left, 1ms)) == kAnswer)
          return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since);
      }
      std::this_thread::sleep_for(100ms);
    }
    return limit + 1ms;
  }
  // The drop of `peer` was logged once, with this reason before its address.
  void ExpectDroppedOnce(const std::string& reason, const std::string& peer) {
    Settle();
    EXPECT_EQ(CountOf(reason + " drop client " + peer), 1) << reason;
  }
};

TEST_F(HostilePeerTest, AnUnfinishedRequestIsDiscardedWithItsClient) {
  Limits(1000, 0, 0);
  Activate();
  LoopbackClient hostile(port_);
  ASSERT_TRUE(hostile.Connected());
  const auto since = Clock::now();
  ASSERT_TRUE(hostile.Send("\x01i2"));
  EXPECT_LE(SecondClientServed(since), 6000ms);
  EXPECT_TRUE(hostile.ClosedWithin(1s));
  ExpectDroppedOnce("request not complete within 1000 ms.", hostile.LocalName());
  // The rest of the discarded request from the next client is not taken for it: only the
  // framed request is answered.
  LoopbackClient next(port_);
  ASSERT_TRUE(next.Send("0200\r\n" + kAsk));
  EXPECT_EQ(next.ReadReply(), kAnswer);
  EXPECT_EQ(next.ReadFor(300ms), "");
}

TEST_F(HostilePeerTest, ATrickleOfBytesDoesNotHoldThePort) {
  // SOH after SOH keeps a request open (each starts it again): the request limit, counted
  // from the first, ends it. Bytes outside a request are dropped by the reader: the client
  // has no complete request and is let go for the newcomer. Either way the bytes keep the
  // silence time-out (60 s) from ever coming.
  struct Case {
    const char* name;
    const char* byte;
    const char* reason;
  };
  const Case cases[] = {
      {"inside a request", "\x01", "request not complete within 1000 ms."},
      {"outside a request", "2", "no complete request for 1000 ms while a newcomer waits."},
  };
  Limits(1000, 1000, 0);
  Activate();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackClient hostile(port_);
    ASSERT_TRUE(hostile.Connected());
    const auto since = Clock::now();
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
      while (!stop && hostile.SendSome(c.byte)) std::this_thread::sleep_for(200ms);
    });
    EXPECT_LE(SecondClientServed(since), 6000ms);
    stop = true;
    trickle.join();
    ExpectDroppedOnce(c.reason, hostile.LocalName());
  }
}

TEST_F(HostilePeerTest, AClientThatNeverReadsIsDroppedByTheWriteTimeOut) {
  Limits(0, 0, 300);
  LoadTanks(zem::test::ExampleTanks());  // inventory replies fill the buffers with few requests
  Activate();
  // A small receive buffer, set before the connect so the window stays small.
  const int hostile = ::socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(hostile, 0);
  const int small = 4096;
  ASSERT_EQ(::setsockopt(hostile, SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port_);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(hostile, reinterpret_cast<sockaddr*>(&to), sizeof to), 0);
  sockaddr_in self{};
  socklen_t length = sizeof self;
  ::getsockname(hostile, reinterpret_cast<sockaddr*>(&self), &length);
  const std::string peer = "127.0.0.1:" + std::to_string(ntohs(self.sin_port));
  // Inventory requests as fast as the engine takes them, not one reply read.
  std::string burst;
  for (int i = 0; i < 512; ++i) burst += Soh("i20100");
  const auto since = Clock::now();
  std::atomic<bool> stop{false};
  std::thread flood([&] {
    while (!stop && Clock::now() < since + 8s) {
      const ssize_t n = ::send(hostile, burst.data(), burst.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) break;
      if (n < 0) std::this_thread::sleep_for(5ms);
    }
  });
  EXPECT_LE(SecondClientServed(since), 6000ms);
  stop = true;
  flood.join();
  ::close(hostile);
  Settle();
  EXPECT_EQ(log_->TextsStartingWith("write time-out, ").size(), 1u);
  const auto lines = log_->TextsStartingWith("write time-out, ");
  ASSERT_FALSE(lines.empty());
  EXPECT_NE(lines[0].find(". drop client " + peer), std::string::npos) << lines[0];
}

TEST_F(HostilePeerTest, AnIdleClientIsLetGoForANewcomerAndABusyOneIsNot) {
  Limits(0, 1000, 0);
  Activate();
  // A client that asks now and then keeps the port: the newcomer is refused.
  {
    LoopbackClient busy(port_);
    ASSERT_TRUE(busy.Send(kAsk));
    ASSERT_EQ(busy.ReadReply(), kAnswer);
    LoopbackClient newcomer(port_);
    ASSERT_TRUE(newcomer.Send(kAsk));
    EXPECT_TRUE(newcomer.ClosedWithin(2s));
    ASSERT_TRUE(busy.Send(kAsk));
    EXPECT_EQ(busy.ReadReply(), kAnswer);
  }
  ASSERT_TRUE(Logged("connection close by peer"));
  // One that asked once and then sits idle is let go for the newcomer after the limit.
  LoopbackClient idle(port_);
  ASSERT_TRUE(idle.Send(kAsk));
  ASSERT_EQ(idle.ReadReply(), kAnswer);
  const auto since = Clock::now();
  EXPECT_LE(SecondClientServed(since), 6000ms);
  EXPECT_TRUE(idle.ClosedWithin(1s));
  ExpectDroppedOnce("no complete request for 1000 ms while a newcomer waits.", idle.LocalName());
}

TEST_F(HostilePeerTest, WithTheDefaultsAnUnfinishedRequestIsDroppedAfterFiveSeconds) {
  Activate();
  LoopbackClient hostile(port_);
  ASSERT_TRUE(hostile.Connected());
  const auto since = Clock::now();
  ASSERT_TRUE(hostile.Send("\x01i20"));
  const auto served = SecondClientServed(since);
  EXPECT_LE(served, 6000ms);
  EXPECT_GE(served, 4900ms);
  ExpectDroppedOnce("request not complete within 5000 ms.", hostile.LocalName());
}

}  // namespace
}  // namespace zem::protocols::test
