// The memory watch around Execute and the once-per-system version banner.
#include <gtest/gtest.h>

#include "dataaccess/DaoObject.h"
#include "dataaccess/MemoryWatch.h"
#include "dataaccess/tests/DaoTestSupport.h"
#include "tests/support/ChildProcess.h"

namespace zem::dao {
namespace {

struct Posted {
  std::uint32_t w;
  std::int64_t l;
};

class MemoryWatchTest : public test::EngineDbTest {
 protected:
  void SetUp() override {
    OpenEngineDb();
  }
  void Watch(std::vector<std::uint64_t> readings) {
    readings_ = std::move(readings);
    dao_.SetMemoryWatch(MemoryWatch(
        [this] {
          const std::uint64_t v = readings_.at(next_ < readings_.size() ? next_ : readings_.size() - 1);
          ++next_;
          return v;
        },
        [this](std::uint32_t w, std::int64_t l) { posted_.push_back({w, l}); }, "abc.exe"));
  }
  std::vector<std::uint64_t> readings_;
  std::size_t next_ = 0;
  std::vector<Posted> posted_;
};

TEST_F(MemoryWatchTest, PostsOnlyAtOrBelowEightMegabytes) {
  Watch({10u << 20, 10u << 20});
  ASSERT_EQ(dao_.Execute("SELECT 1"), S_OK);
  EXPECT_TRUE(posted_.empty());

  next_ = 0;
  Watch({6u << 20, 6u << 20});
  ASSERT_EQ(dao_.Execute("SELECT 1"), S_OK);
  ASSERT_EQ(posted_.size(), 2u);
  EXPECT_EQ(posted_[0].w, 0x41430000u);          // 'A' and 'C' of abc.exe, 0 KB before
  EXPECT_EQ(posted_[1].w, 0x41430000u + 6144u);  // the KB measured before the statement
  EXPECT_EQ(posted_[1].l, 6 << 20);

  posted_.clear();
  next_ = 0;
  Watch({10u << 20, 8u << 20});  // exactly 8 MB after: posted
  ASSERT_EQ(dao_.Execute("SELECT 1"), S_OK);
  ASSERT_EQ(posted_.size(), 1u);
  EXPECT_EQ(posted_[0].w, 0x41430000u + 10240u);
}

// With a sampling interval, a reading serves the statements within the interval: the
// thresholds and messages stay those of the reading, the probe is not called again.
TEST_F(MemoryWatchTest, ReadingServesTheStatementsWithinTheInterval) {
  std::uint32_t tick = 0xFFFFFF00u;  // the interval is measured across the tick's wrap
  int probes = 0;
  std::uint64_t available = 6u << 20;
  dao_.SetMemoryWatch(MemoryWatch(
      [&] {
        ++probes;
        return available;
      },
      [this](std::uint32_t w, std::int64_t l) { posted_.push_back({w, l}); }, "abc.exe", 1000, [&] { return tick; }));

  ASSERT_EQ(dao_.Execute("SELECT 1"), S_OK);
  EXPECT_EQ(probes, 1);  // one reading before and after the statement
  ASSERT_EQ(posted_.size(), 2u);
  EXPECT_EQ(posted_[0].w, 0x41430000u);
  EXPECT_EQ(posted_[1].w, 0x41430000u + 6144u);
  EXPECT_EQ(posted_[1].l, 6 << 20);

  // A second statement within the interval: no new reading, the same low result posted.
  available = 100u << 20;
  tick += 999;
  posted_.clear();
  ASSERT_EQ(dao_.Execute("SELECT 2"), S_OK);
  EXPECT_EQ(probes, 1);
  ASSERT_EQ(posted_.size(), 2u);
  EXPECT_EQ(posted_[1].w, 0x41430000u + 6144u);

  // Once the interval has passed, the memory is read again: plenty now, nothing posted.
  tick += 1;
  posted_.clear();
  ASSERT_EQ(dao_.Execute("SELECT 3"), S_OK);
  EXPECT_EQ(probes, 2);
  EXPECT_TRUE(posted_.empty());
}

TEST(MemoryWatchParts, DefaultIntervalIsOneSecond) {
  EXPECT_EQ(MemoryWatch().IntervalMs(), 1000u);
  EXPECT_EQ(MemoryWatch([] { return 0; }, [](std::uint32_t, std::int64_t) {}, "x").IntervalMs(), 0u);
}

TEST(MemoryWatchParts, NameBitsAndRealProbe) {
  EXPECT_EQ(MemoryWatch::NameBits("abc.exe"), 0x41430000u);
  EXPECT_EQ(MemoryWatch::NameBits("zem"), 0x5A4D0000u);
  EXPECT_EQ(MemoryWatch::NameBits("a"), 0x41000000u);
  EXPECT_GT(MemoryWatch::AvailableVirtualMemory(), kMemoryThreshold);
  EXPECT_EQ(MemoryWatch::ExecutableName(), "dataaccess_tests");
}

// The first object of the system writes the banner; later ones, in this or another
// process, stay silent while this process keeps the instance mutex.
TEST(VersionBanner, OncePerSystem) {
  zem::test::TempRoot root;
  root.MakeDir("Disk/ZEM/Db");
  test::RawExec(test::EngineDbPath(),
                "CREATE TABLE tb_w (id integer PRIMARY KEY, writer integer, seq integer, r real, ts bigint);"
                "CREATE TABLE tb_count (id integer PRIMARY KEY, n integer, ts bigint); INSERT INTO tb_count VALUES (1, 0, 0);");
  test::LogCapture log;
  {
    DaoObject first;
    DaoObject second;
  }
  DaoObject third;
  EXPECT_EQ(log.Count("dataaccess: version "), 1);
  EXPECT_EQ(log.Count(" - 2017.02.23 - SQLite, SQLCE35"), 1);
  zem::test::ChildProcess child("dataaccess_test_writer", {test::kEngineDb, "1", "2"});
  EXPECT_EQ(child.Wait(), 0);
  EXPECT_EQ(log.Count("dataaccess: version "), 1);
}

}  // namespace
}  // namespace zem::dao
