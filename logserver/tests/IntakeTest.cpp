#include "logserver/LogIntake.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

#include "logserver/LogServer.h"
#include "platform/log/Log.h"
#include "platform/os/Registry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace zem::logserver {
namespace {

std::string Record(int i) { return "<14>m" + std::to_string(i); }

TEST(LogIntake, ReadsOnlyOneBatchAheadAndLeavesTheRestInTheSocket) {
  test::TempRoot root;
  LogIntake intake;
  ASSERT_TRUE(intake.Open());
  // Nobody takes: the intake holds one batch, the socket a few more, then writers are refused.
  int accepted = 0;
  while (accepted < 10000 && zem::log::SendToQueue(Record(accepted), 500)) ++accepted;
  EXPECT_GT(accepted, static_cast<int>(LogIntake::kBatchMessages));
  EXPECT_LT(accepted, 10000);
  ASSERT_TRUE(test::WaitUntil([&] { return intake.MaxMessages() == static_cast<long>(LogIntake::kBatchMessages); }));
  EXPECT_EQ(intake.CurrentMessages(), static_cast<long>(LogIntake::kBatchMessages) + 1);  // + "more in the socket"

  // Every accepted record comes out, in order and whole; a taken batch still counts
  // against the room until the next Take, and its undispatched messages as waiting.
  zem::log::QueueBatch batch;
  std::vector<std::string> seen;
  while (static_cast<int>(seen.size()) < accepted) {
    ASSERT_TRUE(intake.Take(batch, 2000)) << seen.size();
    ASSERT_LE(batch.size(), LogIntake::kBatchMessages);
    EXPECT_LE(intake.MaxMessages(), static_cast<long>(LogIntake::kBatchMessages));
    for (std::size_t i = 0; i < batch.size(); ++i) {
      intake.Dispatching();
      EXPECT_EQ(batch[i].substr(batch[i].size() - 2), std::string_view("\0\0", 2));
      seen.emplace_back(batch.Message(i));
    }
  }
  for (int i = 0; i < accepted; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], Record(i));
  EXPECT_FALSE(intake.Take(batch, 10));
  EXPECT_EQ(intake.CurrentMessages(), 0);
  intake.Close();
  EXPECT_FALSE(zem::log::SendToQueue("<14>closed", 10));
}

// A read that fails for another reason than "empty" is reported and the queue opened
// afresh: the intake goes on. The fault is forced by putting a file where the socket was.
TEST(LogIntake, ASocketErrorIsReportedAndTheQueueReopened) {
  test::TempRoot root;
  std::mutex lock;
  std::vector<int> errors;
  LogIntake intake([&](int error) {
    std::lock_guard<std::mutex> guard(lock);
    errors.push_back(error);
  });
  ASSERT_TRUE(intake.Open());
  ASSERT_TRUE(zem::log::SendToQueue(Record(1), 100));
  zem::log::QueueBatch batch;
  ASSERT_TRUE(intake.Take(batch, 2000));

  const int notASocket = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(notASocket, 0);
  ASSERT_GE(::dup2(notASocket, intake.Socket()), 0);
  ::close(notASocket);
  ASSERT_TRUE(test::WaitUntil([&] {
    std::lock_guard<std::mutex> guard(lock);
    return !errors.empty();
  }));
  {
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(errors.front(), ENOTSOCK);
  }
  ASSERT_TRUE(test::WaitUntil([] { return zem::log::SendToQueue(Record(2), 100); }));
  ASSERT_TRUE(intake.Take(batch, 2000));
  EXPECT_EQ(batch.Message(0), Record(2));
}

// The same fault in the running server: the error is logged and records go on arriving.
TEST(LogServer, LogsASocketErrorAndGoesOnReading) {
  test::TempRoot root;
  zem::os::CloseRegistryStore();
  {
    zem::os::RegKey key;
    ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, "Software\\Brevik\\Kelda\\LogSvr", key), 0);
    key.SetDword("BindPort", 0);
  }
  root.WriteFile("Disk/ZEM/Init/syslog.cfg", "daemon.*;syslog.* -\\Disk\\ZEM\\server.log 0 0\n");
  auto file = root.path() / "Disk/ZEM/server.log";
  {
    LogServer server;
    ASSERT_TRUE(server.Start());
    const std::string before = std::string("<30>zem: before") + std::string(2, '\0');
    ASSERT_TRUE(zem::log::SendToQueue(before, 1000));
    ASSERT_TRUE(test::WaitUntil([&] { return test::ReadFile(file).find("zem: before\r\n") != std::string::npos; }));

    const int notASocket = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(::dup2(notASocket, server.Queue().Socket()), 0);
    ::close(notASocket);
    EXPECT_TRUE(test::WaitUntil([&] {
      char text[64];
      std::snprintf(text, sizeof text, "]: unexpected socket error: error %x\r\n", ENOTSOCK);
      return test::ReadFile(file).find(text) != std::string::npos;
    })) << test::ReadFile(file);
    const std::string after = std::string("<30>zem: after") + std::string(2, '\0');
    EXPECT_TRUE(test::WaitUntil([&] {
      zem::log::SendToQueue(after, 100);
      return test::ReadFile(file).find("zem: after\r\n") != std::string::npos;
    }));
    server.Stop();
  }
  zem::os::CloseRegistryStore();
}

}  // namespace
}  // namespace zem::logserver
