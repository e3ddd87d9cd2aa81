/*
 * Checks the queue reader over a real socket in a temporary root, with SendToQueue as the writer,
 * and then the text of the log time stamps. The reader tests need an open reader before anything
 * is sent or woken. The stamp tests cover a given time in the process's zone and the present time
 * under a manual clock.
 */
#include "platform/log/QueueReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/log/Log.h"
#include "platform/log/TimeStamp.h"
#include "platform/os/Clock.h"
#include "tests/support/TempRoot.h"

namespace {

using zem::log::QueueBatch;
using zem::log::QueueReader;

TEST(QueueReader, ReadsWaitingMessagesInOneBatchUpToTheLimit) {
  zem::test::TempRoot root;
  QueueReader reader;
  ASSERT_TRUE(reader.Open());
  EXPECT_FALSE(reader.HasWaiting());
  EXPECT_EQ(reader.Wait(0), QueueReader::WaitResult::TimedOut);
  const std::string full(QueueBatch::kMaxMessageBytes, 'z');
  ASSERT_TRUE(zem::log::SendToQueue("<14>one", 100));
  ASSERT_TRUE(zem::log::SendToQueue(std::string("<14>two\0\0", 9), 100));
  ASSERT_TRUE(zem::log::SendToQueue(full, 100));
  ASSERT_TRUE(zem::log::SendToQueue("<14>four", 100));
  EXPECT_TRUE(reader.HasWaiting());
  EXPECT_EQ(reader.Wait(1000), QueueReader::WaitResult::Ready);

  QueueBatch batch;
  // Four messages wait but the limit is three, so the fourth stays in the socket for the next
  // Read.
  EXPECT_EQ(reader.Read(batch, 3), 3);
  ASSERT_EQ(batch.size(), 3u);
  EXPECT_EQ(batch.Message(0), "<14>one");
  EXPECT_EQ(batch[0], std::string_view("<14>one\0\0", 9));  // two NULs behind the bytes read
  EXPECT_EQ(batch.Message(1), std::string_view("<14>two\0\0", 9));
  EXPECT_EQ(batch.Message(2), full);
  EXPECT_EQ(reader.Read(batch, 10), 1);  // appended
  ASSERT_EQ(batch.size(), 4u);
  EXPECT_EQ(batch.Message(3), "<14>four");
  EXPECT_EQ(reader.Read(batch, 10), 0);  // empty: not an error

  QueueBatch other;
  other.Append(batch);
  other.Append(batch);
  ASSERT_EQ(other.size(), 8u);
  // Each Append adds four messages, so index 6 is the third message of the second copy, the one
  // that fills its slot's 1024 message bytes.
  EXPECT_EQ(other.Message(6), full);
  other.clear();
  EXPECT_TRUE(other.empty());
}

TEST(QueueReader, WakeEndsAWaitFromAnotherThread) {
  zem::test::TempRoot root;
  QueueReader reader;
  ASSERT_TRUE(reader.Open());
  std::thread waker([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    reader.Wake();
  });
  EXPECT_EQ(reader.Wait(-1), QueueReader::WaitResult::Woken);
  waker.join();
  reader.Wake();  // before a wait: the next wait ends at once
  EXPECT_EQ(reader.Wait(-1), QueueReader::WaitResult::Woken);
  reader.Close();
  EXPECT_FALSE(std::filesystem::exists(zem::log::QueuePath()));
  EXPECT_FALSE(zem::log::SendToQueue("<14>closed", 10));
}

TEST(TimeStamp, SyslogFormInLocalTime) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 6;
  t.tm_hour = 9;
  t.tm_min = 5;
  t.tm_sec = 3;
  // A negative value lets mktime work out whether daylight saving applies, so the hour holds in
  // any zone.
  t.tm_isdst = -1;
  EXPECT_EQ(zem::log::TimeStamp(std::mktime(&t)), "Dec  6 09:05:03 ");
  t.tm_mon = 0;
  t.tm_mday = 16;
  EXPECT_EQ(zem::log::TimeStamp(std::mktime(&t)), "Jan 16 09:05:03 ");
  EXPECT_EQ(zem::log::LocalTimeStamp().size(), 16u);
}

// Under a test's clock the stamp of now is that clock's local time: its wall clock plus its
// zone offset, and it follows the clock when it moves.
TEST(TimeStamp, NowIsTheTestClocksLocalTime) {
  constexpr std::uint64_t kUnix20241206T080503Z = 1733472303;
  // The clock starts at 08:05:03 UTC with an offset of one hour, hence 09:05:03 local.
  zem::os::ManualClock clock(zem::os::kFileTimeUnixEpoch + kUnix20241206T080503Z * zem::os::kClockUnitsPerSecond,
                             3600 * zem::os::kClockUnitsPerSecond);
  zem::os::ScopedClockSource scope(clock);
  EXPECT_EQ(zem::log::LocalTimeStamp(), "Dec  6 09:05:03 ");
  // Sixteen hours on, UTC is 00:05:03 on 7 December, and the added hour gives 01:05:03.
  clock.AdvanceMs(16 * 3600 * 1000);
  EXPECT_EQ(zem::log::LocalTimeStamp(), "Dec  7 01:05:03 ");
  // Only the offset changes: 00:05:03 UTC less nine hours falls back to 15:05:03 on the day
  // before.
  clock.SetLocalOffset(-9 * 3600 * zem::os::kClockUnitsPerSecond);
  EXPECT_EQ(zem::log::LocalTimeStamp(), "Dec  6 15:05:03 ");
}

}  // namespace
