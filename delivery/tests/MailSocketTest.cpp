// CSocket against a loopback server played by a thread of the test.
#include "delivery/MailSocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "common/interfaces/SmtpUnit.h"
#include "tests/support/LogCollector.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/TempRoot.h"

namespace zem::delivery {
namespace {

using namespace std::chrono_literals;

// Listens on a loopback port; the body gets the one accepted connection.
class ThreadServer {
 public:
  explicit ThreadServer(std::function<void(int)> body) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener_, 1);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &length);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this, body = std::move(body)] {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      body(fd);
      ::close(fd);
    });
  }
  ~ThreadServer() {
    ::shutdown(listener_, SHUT_RDWR);
    thread_.join();
    ::close(listener_);
  }
  std::uint16_t port() const { return port_; }

 private:
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::thread thread_;
};

void SendText(int fd, const std::string& text) { ::send(fd, text.data(), text.size(), MSG_NOSIGNAL); }

// Waits (bounded) until the client closes its side.
void WaitForClose(int fd) {
  char c;
  timeval tv{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  while (::recv(fd, &c, 1, 0) > 0) {
  }
}

TEST(MailSocketTest, ATwoLineReplyInTwoPiecesIsOneReply) {
  zem::test::TempRoot root;
  ThreadServer server([](int fd) {
    SendText(fd, "250-mail.test\r\n");
    std::this_thread::sleep_for(150ms);
    SendText(fd, "250 HELP\r\n");
    WaitForClose(fd);
  });
  CSocket socket;
  ASSERT_EQ(socket.Connect("127.0.0.1", server.port()), S_OK);
  EXPECT_EQ(socket.Receive(4096), "250-mail.test\r\n250 HELP\r\n");
  EXPECT_TRUE(socket.Close());
  EXPECT_FALSE(socket.Close());
}

TEST(MailSocketTest, AnOverLongReplyIsCutToTheBufferAndTheRestDropped) {
  zem::test::TempRoot root;
  const std::string first = "250-" + std::string(5000, 'a') + "\r\n";
  ThreadServer server([&](int fd) {
    SendText(fd, first + "250 end\r\n");
    SendText(fd, "220 next\r\n");
    WaitForClose(fd);
  });
  CSocket socket;
  ASSERT_EQ(socket.Connect("localhost", server.port()), S_OK);
  EXPECT_EQ(socket.Receive(100), first.substr(0, 99));
}

TEST(MailSocketTest, NoCompleteReplyGivesAnEmptyTextWithinTheTimeOut) {
  zem::test::TempRoot root;
  struct Case {
    const char* name;
    std::function<void(int)> server;
  };
  const Case cases[] = {
      {"silent", [](int fd) { WaitForClose(fd); }},
      {"stops mid-reply", [](int fd) {
         SendText(fd, "250-mail.test\r\n250-SIZE");
         WaitForClose(fd);
       }},
      {"closes mid-reply", [](int fd) { SendText(fd, "250-mail.test\r\n"); }},
  };
  for (const Case& c : cases) {
    ThreadServer server(c.server);
    CSocket socket;
    socket.SetTimeouts(1000ms, 300ms);
    ASSERT_EQ(socket.Connect("127.0.0.1", server.port()), S_OK) << c.name;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(socket.Receive(4096), "") << c.name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << c.name;
    socket.Close();
  }
}

TEST(MailSocketTest, ConnectFailuresAreLoggedWithTheirCode) {
  zem::test::TempRoot root;
  zem::test::LogCollector log;
  ASSERT_TRUE(log.Ok());
  const std::uint16_t closedPort = zem::test::FreeLoopbackPort();
  CSocket socket;
  EXPECT_EQ(socket.Connect("127.0.0.1", closedPort), SMTP_E_SOCKET);
  EXPECT_TRUE(log.WaitFor("Cannot connect to socket (127.0.0.1), err=111"));
  EXPECT_EQ(log.PriorityOf("Cannot connect to socket (127.0.0.1), err=111"), LOG_PRI_ERR);
  EXPECT_EQ(socket.Connect("no-such-host.invalid", 25), SMTP_E_SOCKET);
  zem::test::LogLine line;
  EXPECT_TRUE(log.WaitForPrefix("gethostbyname (no-such-host.invalid) failed, err=", &line));
  EXPECT_EQ(line.priority, LOG_PRI_ERR);
}

TEST(MailSocketTest, ASendThePeerDoesNotTakeEndsAtItsBound) {
  zem::test::TempRoot root;
  zem::test::LogCollector log;
  std::atomic<bool> sent{false};
  ThreadServer server([&](int) {  // reads nothing until the send gave up
    for (int i = 0; i < 500 && !sent; ++i) std::this_thread::sleep_for(10ms);
  });
  CSocket socket;
  socket.SetTimeouts(300ms, 300ms);
  ASSERT_EQ(socket.Connect("127.0.0.1", server.port()), S_OK);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(socket.Send(std::string(64 << 20, 'x')));
  sent = true;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  EXPECT_TRUE(log.WaitFor("CSocket::Send Socket Timeout"));
  EXPECT_EQ(log.PriorityOf("CSocket::Send Socket Timeout"), LOG_PRI_WARNING);
  socket.Close();
}

}  // namespace
}  // namespace zem::delivery
