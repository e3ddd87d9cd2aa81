#include "logserver/LogQueue.h"

#include <gtest/gtest.h>

#include "platform/log/Log.h"
#include "tests/support/TempRoot.h"

namespace zem::logserver {
namespace {

TEST(LogQueue, HoldsItsLimitThenMakesWritersWaitWithoutLosingRecords) {
  test::TempRoot root;
  LogQueueReader reader;
  ASSERT_TRUE(reader.Open());
  int accepted = 0;
  // Nobody pops: the reader takes 4096, the socket a few more, then writers are refused.
  while (accepted < 10000 && zem::log::SendToQueue("<14>m" + std::to_string(accepted), 20)) ++accepted;
  EXPECT_GE(accepted, static_cast<int>(LogQueueReader::kMaxMessages));
  EXPECT_LT(accepted, 10000);
  EXPECT_EQ(reader.CurrentMessages(), static_cast<long>(LogQueueReader::kMaxMessages));
  EXPECT_EQ(reader.MaxMessages(), static_cast<long>(LogQueueReader::kMaxMessages));
  // Every accepted record comes out, in order.
  for (int i = 0; i < accepted; ++i) {
    auto message = reader.Pop(1000);
    ASSERT_TRUE(message) << i;
    EXPECT_EQ(*message, "<14>m" + std::to_string(i));
  }
  EXPECT_FALSE(reader.Pop(10));
  EXPECT_EQ(reader.CurrentMessages(), 0);
  reader.Close();
  EXPECT_FALSE(zem::log::SendToQueue("<14>closed", 10));
}

}  // namespace
}  // namespace zem::logserver
