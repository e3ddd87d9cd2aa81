#include "platform/log/Log.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <thread>
#include <vector>

#include "platform/os/Paths.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace {

// The server end of the "LOG" queue, bound in the test's root.
class LogQueue {
 public:
  LogQueue() {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string path = zem::log::QueuePath();
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    timeval tv{2, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  // Closes and removes the socket, as a log server that ends does.
  ~LogQueue() {
    ::close(fd_);
    ::unlink(zem::log::QueuePath().c_str());
  }
  // Returns the first record of the next message and checks the list ends with an empty
  // record; the message's size goes to *bytes.
  std::string Receive(ssize_t* bytes = nullptr) {
    char buf[2048];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (bytes) *bytes = n;
    if (n < 2) return "<nothing>";
    EXPECT_EQ(buf[n - 1], '\0');
    EXPECT_EQ(buf[n - 2], '\0');
    return std::string(buf);
  }
  void SetReceiveBuffer(int bytes) { ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes); }

 private:
  int fd_ = -1;
};

TEST(LogClient, DeliversRecordsInSyslogForm) {
  zem::test::TempRoot root;
  LogQueue queue;
  logOpen("zem/tnk", kLogOptions, LOG_FAC_TANK);
  logMessage(LOG_PRI_WARNING, "tank %d: probe thermistor %d reports bad position", 3, 2);
  std::string record = queue.Receive();
  // 136 + 4 = 140; "Mmm dd hh:mm:ss " with blanks at 3, 6, 15 and colons at 9, 12 of the stamp.
  std::regex form(R"(<140>[A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] zem/tnk: tank 3: probe thermistor 2 reports bad position)");
  EXPECT_TRUE(std::regex_match(record, form)) << record;

  debugWMessage(32, "#{TNK;%d;%s}#", 1, "x");
  EXPECT_NE(queue.Receive().find("<143>"), std::string::npos);
  logClose();
}

TEST(LogClient, ThreadsKeepTheirOwnIdentity) {
  zem::test::TempRoot root;
  LogQueue queue;
  logOpen("zem/sys", kLogOptions, LOG_FAC_DAEMON);
  std::thread worker([] {
    logOpen("zem/pnet", kLogOptions, LOG_FAC_PNET);
    logMessage(LOG_PRI_INFO, "from worker");
  });
  worker.join();
  EXPECT_NE(queue.Receive().find("<134>"), std::string::npos);
  logMessage(LOG_PRI_INFO, "from main");
  std::string record = queue.Receive();
  EXPECT_NE(record.find("<30>"), std::string::npos) << record;
  EXPECT_NE(record.find("zem/sys: from main"), std::string::npos) << record;
  logClose();
}

TEST(LogClient, CutsLongRecordsSoTheMessageFits1024Bytes) {
  std::string record = zem::log::FormatRecord(14, "id", std::string(3000, 'x'));
  EXPECT_EQ(record.size(), 1022u);

  zem::test::TempRoot root;
  LogQueue queue;
  logOpen("zem/long", kLogOptions, LOG_FAC_USER);
  logMessage(LOG_PRI_INFO, "%s", std::string(3000, 'y').c_str());
  ssize_t bytes = 0;
  std::string received = queue.Receive(&bytes);
  EXPECT_EQ(bytes, 1024);  // record, its NUL and the empty record
  EXPECT_EQ(received.size(), 1022u);
  EXPECT_EQ(received.back(), 'y');
  logClose();
}

TEST(LogClient, FirstRecordAfterALogServerRestartArrives) {
  zem::test::TempRoot root;
  logOpen("zem/sup", kLogOptions, LOG_FAC_DAEMON);
  {
    LogQueue first;
    logMessage(LOG_PRI_INFO, "before");
    EXPECT_NE(first.Receive().find("before"), std::string::npos);
  }
  LogQueue second;  // a new server binds the same path
  logMessage(LOG_PRI_INFO, "after");
  EXPECT_NE(second.Receive().find("zem/sup: after"), std::string::npos);
  logClose();
}

TEST(LogClient, NeverBlocksWithoutServerOrWhenTheQueueIsFull) {
  zem::test::TempRoot root;
  // No server: each record is dropped at once.
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(zem::log::SendToQueue("<14>x", 100));
  for (int i = 0; i < 100; ++i) logMessage(LOG_PRI_INFO, "nobody listens %d", i);
  // A server that never reads: once its queue is full a record waits at most the
  // given time, then is dropped.
  LogQueue queue;
  int accepted = 0;
  const std::string fill("<14>fill\0\0", 10);
  while (zem::log::SendToQueue(fill, 0) && accepted < 100000) ++accepted;
  EXPECT_GT(accepted, 0);
  EXPECT_LT(accepted, 100000);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(zem::log::SendToQueue("<14>late", 50));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(45));
  // Threads that log meanwhile wait side by side, not one after the other (eight waits
  // of 200 ms in turn would take 1.6 s).
  start = std::chrono::steady_clock::now();
  std::vector<std::thread> writers;
  std::atomic<int> sent{0};
  for (int i = 0; i < 8; ++i) {
    writers.emplace_back([&] {
      if (zem::log::SendToQueue("<14>late", 200)) ++sent;
    });
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(sent, 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
  // The queue still holds what was accepted, in order and whole.
  EXPECT_EQ(queue.Receive(), "<14>fill");
}

// The mirror setting is read once per process, so the record is written by this test
// binary started again with the setting (and ZEM_LOG_TEST_CHILD) in its environment.
TEST(LogClient, MirrorsRecordsToStandardErrorWhenAsked) {
  if (std::getenv("ZEM_LOG_TEST_CHILD") != nullptr) {
    logOpen("zem/dev", kLogOptions, LOG_FAC_DAEMON);
    logMessage(LOG_PRI_ERR, "mirrored %d", 7);
    logClose();
    return;
  }
  zem::test::TempRoot root;
  ::unsetenv("ZEM_LOG_STDERR");  // the children get only what each case gives them
  const std::string self = (zem::test::BinDir() / "log_tests").string();
  const std::string filter = "--gtest_filter=LogClient.MirrorsRecordsToStandardErrorWhenAsked";
  const std::regex mirrored(R"((^|\n)<27>[A-Z][a-z]{2} [ 1-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-5][0-9] zem/dev: mirrored 7\n)");
  struct Case {
    const char* setting;
    bool shown;
  } cases[] = {{"ZEM_LOG_STDERR=1", true}, {"ZEM_LOG_STDERR=0", false}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting ? c.setting : "unset");
    std::vector<std::string> env{"ZEM_LOG_TEST_CHILD=1"};
    if (c.setting) env.emplace_back(c.setting);
    const auto out = root.path() / "child.out";
    zem::test::ChildProcess child(self, {filter}, env, out);
    ASSERT_EQ(child.Wait(), 0);
    std::string text = zem::test::ReadFile(out);
    EXPECT_EQ(std::regex_search(text, mirrored), c.shown) << text;
  }
}

}  // namespace
