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

#include "platform/log/LogConnection.h"
#include "platform/log/QueueReader.h"
#include "platform/os/Clock.h"
#include "platform/os/Paths.h"
#include "platform/os/UnixSocket.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DebugMask.h"
#include "tests/support/LogCollector.h"
#include "tests/support/TempRoot.h"

namespace {

// The server end of the "LOG" queue, bound in the test's root.
class LogQueue {
 public:
  LogQueue() { EXPECT_TRUE(reader_.Open()); }
  // Closes and removes the socket, as a log server that ends does.
  ~LogQueue() = default;
  // Returns the first record of the next message and checks the list ends with an empty
  // record; the message's size goes to *bytes.
  std::string Receive(ssize_t* bytes = nullptr) {
    zem::log::QueueBatch batch;
    if (reader_.Wait(2000) == zem::log::QueueReader::WaitResult::Ready) reader_.Read(batch, 1);
    if (bytes) *bytes = batch.empty() ? -1 : static_cast<ssize_t>(batch.Message(0).size());
    if (batch.empty() || batch.Message(0).size() < 2) return "<nothing>";
    std::string_view message = batch.Message(0);
    EXPECT_EQ(message[message.size() - 1], '\0');
    EXPECT_EQ(message[message.size() - 2], '\0');
    return std::string(message.data());
  }

 private:
  zem::log::QueueReader reader_;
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

  {
    zem::test::ScopedDebugMask tank(32);
    debugWMessage(32, "#{TNK;%d;%s}#", 1, "x");
    EXPECT_NE(queue.Receive().find("<143>"), std::string::npos);
  }
  logClose();
}

// A debug record is written only while its mask is on; the masks others turned on stay.
TEST(LogClient, DebugRecordsFollowTheEnabledMasks) {
  zem::test::TempRoot root;
  LogQueue queue;
  logOpen("zem/tnk", kLogOptions, LOG_FAC_TANK);
  const unsigned before = zem::log::DebugMask();
  zem::log::SetDebugMask(0);
  debugMessage(32, "off");
  {
    zem::test::ScopedDebugMask tank(32);
    zem::test::ScopedDebugMask line(8);
    EXPECT_EQ(zem::log::DebugMask(), 40u);
    debugMessage(16, "not enabled");
    debugMessage(32, "enabled");
    const std::string record = queue.Receive();
    EXPECT_NE(record.find("zem/tnk: enabled"), std::string::npos) << record;
  }
  EXPECT_EQ(zem::log::DebugMask(), 0u);
  debugMessage(32, "off again");
  logMessage(LOG_PRI_INFO, "last");
  EXPECT_NE(queue.Receive().find("zem/tnk: last"), std::string::npos);
  zem::log::SetDebugMask(before);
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

// Without a server a record costs no connection attempt: the client tries again after
// the retry interval on the clock seam, whether the queue's path is empty or holds the
// socket file of a server that ended uncleanly; a server that binds an empty path gets the
// next record at once.
TEST(LogClient, WithoutAServerConnectsAgainAfterTheIntervalOrOnceTheQueueIsBound) {
  for (const bool staleFile : {false, true}) {
    SCOPED_TRACE(staleFile ? "stale socket file" : "no socket file");
    zem::test::TempRoot root;
    zem::os::ManualClock clock;
    zem::os::ScopedClockSource scoped(clock);
    if (staleFile) {
      const int fd = zem::os::BindUnix(zem::log::QueuePath(), SOCK_DGRAM);
      ASSERT_GE(fd, 0);
      ::close(fd);  // the file stays, nobody reads it
    }
    logOpen("zem/away", kLogOptions, LOG_FAC_DAEMON);
    const std::uint64_t before = zem::log::ConnectAttempts();
    for (int i = 0; i < 50; ++i) logMessage(LOG_PRI_INFO, "nobody listens %d", i);
    EXPECT_EQ(zem::log::ConnectAttempts() - before, 1u);
    clock.AdvanceMs(zem::log::kConnectRetryMs - 1);
    logMessage(LOG_PRI_INFO, "still early");
    EXPECT_EQ(zem::log::ConnectAttempts() - before, 1u);
    clock.AdvanceMs(1);
    logMessage(LOG_PRI_INFO, "retry due");
    EXPECT_EQ(zem::log::ConnectAttempts() - before, 2u);

    LogQueue queue;
    // A replaced stale file may look the same as before: the retry interval bounds that.
    if (staleFile) clock.AdvanceMs(zem::log::kConnectRetryMs);
    logMessage(LOG_PRI_INFO, "first heard");
    EXPECT_NE(queue.Receive().find("zem/away: first heard"), std::string::npos);
    logClose();
  }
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
  // After that time-out the process drops at once: threads that log meanwhile do not
  // wait (eight waits of 200 ms in turn would take 1.6 s).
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

// A server that stops reading costs a process one time-out, not one per record: 2,000
// records take well under a second, and once the server reads again the next record is
// preceded by one notice of how many were dropped, so that nothing goes missing unsaid.
TEST(LogClient, AfterOneTimeOutRecordsDropAtOnceAndTheDroppedCountFollows) {
  zem::test::TempRoot root;
  zem::test::LogCollector server;
  ASSERT_TRUE(server.Ok());
  logOpen("zem/flood", kLogOptions, LOG_FAC_DAEMON);
  // Records an earlier test of this process dropped are announced here, before the flood.
  logMessage(LOG_PRI_INFO, "before the flood");
  ASSERT_TRUE(server.WaitFor("before the flood"));
  const std::size_t earlierNotices = server.TextsStartingWith("log queue full: ").size();
  server.Pause();
  constexpr int kRecords = 2000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRecords; ++i) logMessage(LOG_PRI_INFO, "flood %d", i);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));

  // The records the socket held arrive in one read; then the queue has room again.
  server.Resume();
  ASSERT_TRUE(zem::test::WaitUntil([&] { return !server.TextsStartingWith("flood ").empty(); }));
  logMessage(LOG_PRI_INFO, "reading again");
  ASSERT_TRUE(server.WaitFor("reading again"));
  std::vector<std::string> notices = server.TextsStartingWith("log queue full: ");
  notices.erase(notices.begin(), notices.begin() + static_cast<std::ptrdiff_t>(earlierNotices));
  ASSERT_EQ(notices.size(), 1u);
  const int dropped = std::atoi(notices[0].c_str() + std::strlen("log queue full: "));
  EXPECT_EQ(notices[0], "log queue full: " + std::to_string(dropped) + " records dropped");
  const int delivered = static_cast<int>(server.TextsStartingWith("flood ").size());
  EXPECT_GT(dropped, 0);
  EXPECT_EQ(delivered + dropped, kRecords);
  EXPECT_EQ(server.PriorityOf(notices[0]), LOG_PRI_WARNING);
  // The notice comes before the record that found room, and the records after it flow.
  const std::vector<std::string> texts = server.Texts();
  EXPECT_EQ(texts[texts.size() - 2], notices[0]);
  logMessage(LOG_PRI_INFO, "flowing");
  EXPECT_TRUE(server.WaitFor("flowing"));
  EXPECT_EQ(server.TextsStartingWith("log queue full: ").size(), earlierNotices + 1);
  logClose();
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

namespace {

// Started again as a child (fresh client state): records without a server reach standard
// error only once the process asked for it, records a server takes do not, and a record
// after the server went away is mirrored again.
TEST(LogClient, UnheardRecordsGoToStandardErrorOnceAsked) {
  if (std::getenv("ZEM_LOG_TEST_CHILD") != nullptr) {
    logOpen("zem/early", kLogOptions, LOG_FAC_DAEMON);
    logMessage(LOG_PRI_INFO, "before asking");
    zem::log::MirrorUnheardToStderr(true);
    logMessage(LOG_PRI_INFO, "nobody yet");
    {
      LogQueue queue;
      logMessage(LOG_PRI_INFO, "heard");
      EXPECT_NE(queue.Receive().find("zem/early: heard"), std::string::npos);
    }
    logMessage(LOG_PRI_INFO, "gone again");
    logClose();
    return;
  }
  zem::test::TempRoot root;
  const std::string self = (zem::test::BinDir() / "log_tests").string();
  const auto out = root.path() / "child.out";
  zem::test::ChildProcess child(self, {"--gtest_filter=LogClient.UnheardRecordsGoToStandardErrorOnceAsked"},
                                {"ZEM_LOG_TEST_CHILD=1", "ZEM_LOG_STDERR=0"}, out);
  ASSERT_EQ(child.Wait(), 0);
  const std::string text = zem::test::ReadFile(out);
  EXPECT_EQ(text.find("before asking"), std::string::npos) << text;
  EXPECT_NE(text.find("zem/early: nobody yet\n"), std::string::npos) << text;
  EXPECT_EQ(text.find("zem/early: heard"), std::string::npos) << text;
  EXPECT_NE(text.find("zem/early: gone again\n"), std::string::npos) << text;
}

}  // namespace
