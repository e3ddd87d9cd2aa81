// The message queue: first in, first out up to its limit; past it a message merges into
// the queued one of its unit or tank, one log record per episode.
#include "pumpline/VornMessageQueue.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/LogCollector.h"
#include "tests/support/TempRoot.h"

namespace zem::vorn::test {
namespace {

VornMessage Tank(std::int32_t id, std::uint32_t status, std::uint32_t dataStatus, double level, double water) {
  VornMessage m = VornMessage::Tank(id, static_cast<std::int32_t>(status), dataStatus);
  m.SetDouble(6, level);
  m.SetDouble(10, water);
  return m;
}

TEST(QueueTest, PastTheLimitMessagesMergeIntoTheirUnitsOrTanks) {
  zem::test::TempRoot root;
  zem::test::LogCollector log;
  VornMessageQueue q(3);
  q.Push(VornMessage::Lim(0x501000, 0x1, 0x8, 0), VornMessage::kReadState);
  q.Push(Tank(4, 0x1, 0x10, 120.0, NAN), VornMessage::kReadDataStatus | VornMessage::kReadProduct);
  q.Push(VornMessage::Lim(0x502000, 0x1, 0x4, 0), VornMessage::kReadState);
  // Full: the newer LIM message of unit A (its error register) merges into A's.
  q.Push(VornMessage::Lim(0x501000, 0x20000000, 0, 0x80), VornMessage::kReadError);
  // A tank message that read only the water: DataStatus and water from it, product kept.
  q.Push(Tank(4, 0x2, 0x4000, NAN, 3.5), VornMessage::kReadDataStatus | VornMessage::kReadWater);
  // A tank that could not be read: only its status bits count.
  q.Push(Tank(4, 0x40000000, 0, NAN, NAN), 0);
  EXPECT_EQ(q.Size(), 3u);
  EXPECT_EQ(q.Merged(), 3u);
  ASSERT_TRUE(log.WaitForPrefix("vornd: message queue full (3)", nullptr));

  auto a = q.Pop();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->Id(), 0x501000u);
  EXPECT_EQ(a->Status(), 0x20000001u);
  EXPECT_EQ(a->StateRegister(), 0x8u);
  EXPECT_EQ(a->ErrorRegister(), 0x80u);
  auto t = q.Pop();
  ASSERT_TRUE(t);
  EXPECT_EQ(t->Status(), 0x40000003u);
  EXPECT_EQ(t->DataStatus(), 0x4000u);
  EXPECT_EQ(t->ProductLevel(), 120.0);
  EXPECT_EQ(t->WaterLevel(), 3.5);
  // A unit with nothing queued is still appended, up to twice the limit.
  q.Push(VornMessage::Lim(0x503000, 0x1, 0, 0), VornMessage::kReadState);
  q.Push(VornMessage::Lim(0x504000, 0x1, 0, 0), VornMessage::kReadState);
  q.Push(VornMessage::Lim(0x505000, 0x1, 0, 0), VornMessage::kReadState);
  q.Push(VornMessage::Lim(0x506000, 0x1, 0, 0), VornMessage::kReadState);
  q.Push(VornMessage::Lim(0x507000, 0x1, 0, 0), VornMessage::kReadState);
  q.Push(VornMessage::Lim(0x508000, 0x1, 0, 0), VornMessage::kReadState);
  EXPECT_EQ(q.Size(), 6u);
  EXPECT_EQ(q.Dropped(), 1u);
  EXPECT_EQ(log.TextsStartingWith("vornd: message queue full").size(), 1u) << "one record per episode";
  // Order is kept, and an emptied queue starts a new episode.
  std::vector<std::uint32_t> ids;
  while (auto m = q.Pop()) ids.push_back(m->Id());
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{0x502000, 0x503000, 0x504000, 0x505000, 0x506000, 0x507000}));
  for (int i = 0; i < 4; ++i) q.Push(VornMessage::Lim(0x501000, 0x1, 0, 0), VornMessage::kReadState);
  EXPECT_TRUE(log.WaitFor("vornd: message queue full (3), merging messages of a unit or tank", std::chrono::seconds(5), 2));
}

// A unit's loss merges into its queued data, but its return after a loss and a status 0
// are steps the line must see on their own: they are appended, never folded.
TEST(QueueTest, ALostUnitsReturnAndAStatusZeroAreNeverFolded) {
  zem::test::TempRoot root;
  VornMessageQueue q(2);
  constexpr std::uint32_t kLost = 0x80000000, kData = 0x20000001;
  constexpr std::uint32_t kBoth = VornMessage::kReadState | VornMessage::kReadError;
  q.Push(VornMessage::Lim(0x501000, kData, 0x8, 0), kBoth);
  q.Push(VornMessage::Lim(0x502000, kData, 0x4, 0), kBoth);
  q.Push(VornMessage::Lim(0x501000, kLost, 0, 0), 0);        // folded: A is lost
  q.Push(VornMessage::Lim(0x501000, kData, 0x80, 0), kBoth);  // A is back
  q.Push(VornMessage::Lim(0x502000, 0, 0, 0), 0);            // B heard again
  EXPECT_EQ(q.Merged(), 1u);
  EXPECT_EQ(q.Dropped(), 0u);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> seen;
  while (auto m = q.Pop()) seen.emplace_back(m->Id(), m->Status());
  EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{
                      {0x501000, kData | kLost}, {0x502000, kData}, {0x501000, kData}, {0x502000, 0}}));
}

}  // namespace
}  // namespace zem::vorn::test
