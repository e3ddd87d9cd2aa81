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

TEST(LogIntake, HoldsUpToItsCapacityAndLeavesTheRestInTheSocket) {
  test::TempRoot root;
  LogIntake intake;
  ASSERT_TRUE(intake.Open());
  // Nobody takes: the intake holds its capacity, the socket a few more, then writers are refused.
  int accepted = 0;
  while (accepted < 10000 && zem::log::SendToQueue(Record(accepted), 500)) ++accepted;
  EXPECT_GT(accepted, static_cast<int>(LogIntake::kCapacity));
  EXPECT_LT(accepted, 10000);
  ASSERT_TRUE(test::WaitUntil([&] { return intake.MaxMessages() == static_cast<long>(LogIntake::kCapacity); }));
  EXPECT_EQ(intake.CurrentMessages(), static_cast<long>(LogIntake::kCapacity) + 1);  // + "more in the socket"

  // Every accepted record comes out, in order and whole, a batch at a time; a taken batch
  // stays in the queue (and counts) until it is released.
  zem::log::QueueBatch batch;
  std::vector<std::string> seen;
  while (static_cast<int>(seen.size()) < accepted) {
    ASSERT_TRUE(intake.Take(batch, 2000)) << seen.size();
    ASSERT_LE(batch.size(), LogIntake::kBatchMessages);
    EXPECT_LE(intake.MaxMessages(), static_cast<long>(LogIntake::kCapacity));
    EXPECT_GE(intake.CurrentMessages(), static_cast<long>(batch.size()));
    for (std::size_t i = 0; i < batch.size(); ++i) {
      EXPECT_EQ(batch[i].substr(batch[i].size() - 2), std::string_view("\0\0", 2));
      seen.emplace_back(batch.Message(i));
    }
  }
  for (int i = 0; i < accepted; ++i) ASSERT_EQ(seen[static_cast<std::size_t>(i)], Record(i));
  EXPECT_EQ(intake.CurrentMessages(), static_cast<long>(batch.size()));
  intake.Release();
  EXPECT_EQ(intake.CurrentMessages(), 0);
  EXPECT_FALSE(intake.Take(batch, 10));

  // The send that timed out left this process dropping records: the next one that finds
  // room comes after the notice of the loss, which ends the dropping.
  ASSERT_TRUE(zem::log::SendToQueue(Record(accepted), 500));
  std::vector<std::string> after;
  while (after.size() < 2 && intake.Take(batch, 2000)) {
    for (std::size_t i = 0; i < batch.size(); ++i) after.emplace_back(batch.Message(i));
    intake.Release();
  }
  ASSERT_EQ(after.size(), 2u);
  EXPECT_NE(after[0].find("log queue full: 1 records dropped"), std::string::npos) << after[0];
  EXPECT_EQ(after[1], Record(accepted));
  intake.Close();
  EXPECT_FALSE(zem::log::SendToQueue("<14>closed", 10));
}

// The held messages outlive the intake: a new one (a restarted server) takes first what
// the last one held, the batch it had taken and not released among them, then new records.
TEST(LogIntake, ANewIntakeTakesWhatTheLastOneHeld) {
  test::TempRoot root;
  constexpr int kHeld = 600;
  {
    LogIntake intake;
    ASSERT_TRUE(intake.Open());
    EXPECT_EQ(intake.HeldEvent().Wait(0), static_cast<DWORD>(WAIT_TIMEOUT));  // nothing held yet
    LogIntake second;
    EXPECT_FALSE(second.Open());  // one server holds the messages at a time
    for (int i = 0; i < kHeld; ++i) ASSERT_TRUE(zem::log::SendToQueue(Record(i), 2000)) << i;
    ASSERT_TRUE(test::WaitUntil([&] { return intake.MaxMessages() == kHeld; }));
    EXPECT_EQ(intake.HeldEvent().Wait(0), static_cast<DWORD>(WAIT_OBJECT_0));
    zem::log::QueueBatch batch;
    ASSERT_TRUE(intake.Take(batch, 2000));  // taken, never released: not written
    EXPECT_EQ(batch.Message(0), Record(0));
  }
  LogIntake intake;
  ASSERT_TRUE(intake.Open());
  EXPECT_EQ(intake.CurrentMessages(), kHeld);
  // The receiving thread is woken for them although no new record arrives.
  EXPECT_EQ(intake.HeldEvent().Wait(0), static_cast<DWORD>(WAIT_OBJECT_0));
  ASSERT_TRUE(zem::log::SendToQueue(Record(kHeld), 2000));
  zem::log::QueueBatch batch;
  std::vector<std::string> seen;
  while (seen.size() < kHeld + 1 && intake.Take(batch, 2000)) {
    for (std::size_t i = 0; i < batch.size(); ++i) seen.emplace_back(batch.Message(i));
  }
  ASSERT_EQ(seen.size(), static_cast<std::size_t>(kHeld + 1));
  for (int i = 0; i <= kHeld; ++i) EXPECT_EQ(seen[static_cast<std::size_t>(i)], Record(i));
  intake.Release();
  intake.Close();
  LogIntake after;
  ASSERT_TRUE(after.Open());
  EXPECT_EQ(after.CurrentMessages(), 0);  // released messages are not taken again
}

// A file that holds no ring (damaged, or of another layout) starts an empty queue.
TEST(LogIntake, AHeldFileWithoutARingStartsEmpty) {
  test::TempRoot root;
  const std::string held = zem::log::QueuePath() + ".held";
  {
    std::FILE* f = std::fopen(held.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("not a ring of held messages", f);
    std::fclose(f);
  }
  LogIntake intake;
  ASSERT_TRUE(intake.Open());
  EXPECT_EQ(intake.CurrentMessages(), 0);
  ASSERT_TRUE(zem::log::SendToQueue(Record(7), 2000));
  zem::log::QueueBatch batch;
  ASSERT_TRUE(intake.Take(batch, 2000));
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch.Message(0), Record(7));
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

// Records that a previous server held and did not write reach their target when the
// server starts again, before any new record wakes the receiving thread.
TEST(LogServer, WritesWhatThePreviousServerHeldAtStart) {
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
    LogIntake previous;
    ASSERT_TRUE(previous.Open());
    for (int i = 0; i < 3; ++i) {
      const std::string record = "<30>zem: held " + std::to_string(i) + std::string(2, '\0');
      ASSERT_TRUE(zem::log::SendToQueue(record, 1000));
    }
    ASSERT_TRUE(test::WaitUntil([&] { return previous.MaxMessages() == 3; }));
  }
  {
    LogServer server;
    ASSERT_TRUE(server.Start());
    EXPECT_TRUE(test::WaitUntil([&] { return test::ReadFile(file).find("zem: held 2\r\n") != std::string::npos; }))
        << test::ReadFile(file);
    const std::string text = test::ReadFile(file);
    EXPECT_LT(text.find("zem: held 0\r\n"), text.find("zem: held 1\r\n"));
    server.Stop();
  }
  zem::os::CloseRegistryStore();
}

}  // namespace
}  // namespace zem::logserver
