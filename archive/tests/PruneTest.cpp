// The age prune: local dates against the local time of the clock seam, the active alarms
// kept live.
#include "archive/OldRowPrune.h"
#include "archive/tests/ArchiveTestSupport.h"
#include "platform/os/Clock.h"
#include "platform/time/OleDate.h"

namespace zem::archive::test {
namespace {

// The LL suffix makes the product 64-bit from its first factor, so the count of clock units cannot
// overflow a 32-bit int.
constexpr std::int64_t kHour = 3600LL * zem::os::kClockUnitsPerSecond;

// Builds the file time for ManualClock::SetUtc from UTC calendar fields. The check is EXPECT
// because ASSERT cannot be used in a function that returns a value; a failed conversion is
// reported and the test runs on.
std::uint64_t Utc(std::uint16_t year, std::uint16_t month, std::uint16_t day, std::uint16_t hour,
                  std::uint16_t minute) {
  zem::time::CalendarTime t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  std::uint64_t fileTime = 0;
  EXPECT_TRUE(zem::time::CalendarToFileTime(t, &fileTime));
  return fileTime;
}

class PruneTest : public ArchiveFixture {
 protected:
  // The clock source points at clock_, a member of this fixture. The keeper therefore goes first,
  // while its clock still exists, and the source is cleared before the fixture is destroyed.
  void TearDown() override {
    keeper_.reset();
    zem::os::SetClockSource(nullptr);
    ArchiveFixture::TearDown();
  }
  zem::os::ManualClock clock_;
};

// 2*366 days before local 2031-06-15 01:30 is 2029-06-13 01:30; the zone is 2 hours ahead,
// so UTC "now" would put the limit at 23:30 of the day before.
TEST_F(PruneTest, RowsGoByTheirLocalDateAroundLocalMidnight) {
  // 23:30 UTC on the 14th plus two hours is 01:30 local on the 15th, so the two dates differ.
  clock_.SetUtc(Utc(2031, 6, 14, 23, 30));
  clock_.SetLocalOffset(2 * kHour);
  zem::os::SetClockSource(&clock_);
  EXPECT_EQ(LocalNowText(), "2031-06-15 01:30:00");
  // Rows 2 and 3 lie between the UTC limit and the local one, so only local time removes them. Row
  // 4 lies exactly on the limit and is kept. The rows are inserted with state 2, so the exemption
  // for active alarms plays no part.
  struct Case {
    int id;
    const char* occurs;
    bool kept;
  } cases[] = {
      {1, "2029-06-12 23:00:00", false}, {2, "2029-06-13 00:30:00", false}, {3, "2029-06-13 01:29:59", false},
      {4, "2029-06-13 01:30:00", true},  {5, "2029-06-13 02:00:00", true},  {6, "2030-01-01 00:00:00", true},
  };
  for (const Case& c : cases) {
    Live("INSERT INTO tb_alarm (alm_id, alm_state, alm_occurs) VALUES (" + std::to_string(c.id) + ", 2, '" +
         c.occurs + "')");
  }
  DataAccessSession db;
  ASSERT_EQ(db.CreateAndOpen(), S_OK);
  PruneOldRows(db, true, kDefaultPruneAgeDays);
  db.Reset();
  for (const Case& c : cases) {
    EXPECT_EQ(LiveValue("SELECT count(*) FROM tb_alarm WHERE alm_id = " + std::to_string(c.id)), c.kept ? "1" : "0")
        << c.occurs;
  }
}

TEST_F(PruneTest, AnOldActiveAlarmStaysLiveAndLeavesTheArchive) {
  clock_.SetUtc(Utc(2030, 6, 15, 12, 0));
  zem::os::SetClockSource(&clock_);
  // Alarm 1 active, 2 ended, both from early 2029; 3 is the newest change.
  Live("INSERT INTO tb_alarm (alm_id, alm_state, alm_occurs, ts) VALUES (1, 1, '2029-01-01 08:00:00', 10),"
       "(2, 2, '2029-01-01 09:00:00', 11), (3, 2, '2030-06-01 00:00:00', 12);"
       "INSERT INTO tb_delivery (dry_id, dry_occurs, ts) VALUES (1, '2029-01-01 00:00:00', 5)");
  ASSERT_TRUE(RunPass());
  ASSERT_EQ(ArchiveValue("SELECT count(*) FROM tb_alarm"), "3");
  // The limit moves from 2028-06-13 to 2029-06-13, past the rows of January 2029 but not past
  // alarm 3.
  clock_.SetUtc(Utc(2031, 6, 15, 12, 0));
  ASSERT_TRUE(RunPass());
  // The table steps come after the prune and copy from the newest archived ts. That is 12, from
  // alarm 3, so the still live alarm 1 with ts 10 is not copied back.
  EXPECT_EQ(ArchiveValue("SELECT group_concat(alm_id) FROM tb_alarm"), "3");
  EXPECT_EQ(LiveValue("SELECT group_concat(alm_id) FROM tb_alarm"), "1,3");
  EXPECT_EQ(ArchiveValue("SELECT count(*) FROM tb_delivery"), "0");
  EXPECT_EQ(LiveValue("SELECT count(*) FROM tb_delivery"), "0");
}

}  // namespace
}  // namespace zem::archive::test
