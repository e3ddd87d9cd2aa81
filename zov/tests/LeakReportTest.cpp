// The leak report record on both report tables of a real system.db: the placeholder, a
// completed report written and read back column by column, the stored forms of a report
// without an end and of missing volumes, and the owner's lock.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <vector>

#include "common/WorkerThread.h"
#include "zov/LeakReportTable.h"
#include "zov/tests/LeakReportFields.h"
#include "zov/tests/ZovTestSupport.h"

namespace zem::zov::test {
namespace {

class LeakReportTest : public ZovDatabaseTest {
 protected:
  static std::string Prefix(bool zov) { return zov ? "srp_" : "rpt_"; }
  static std::string Table(bool zov) { return zov ? "tb_sleakreport" : "tb_tleakreport"; }
  // The column of the report as SQL gives it ("NULL" for NULL).
  std::string Column(bool zov, int id, const std::string& column, FieldKind kind = FieldKind::kInteger) const {
    return Scalar("SELECT " + ColumnAsNumber(Prefix(zov) + column, kind) + " FROM " + Table(zov) + " WHERE " +
                  Prefix(zov) + "id = " + std::to_string(id));
  }
  static bool Applies(const ReportField& f, bool zov) { return zov || !f.zovOnly; }
};

TEST_F(LeakReportTest, APlaceholderCompletedThroughSaveReadsBackColumnByColumn) {
  for (const bool zov : {false, true}) {
    SCOPED_TRACE(Table(zov));
    CLeakReportTable table(zov);
    ASSERT_EQ(table.AddForTank(4, 12), S_OK);
    CLeakReport* item = table.FindByTank(4);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->table, &table);
    const int id = item->id;
    ASSERT_GT(id, 0);
    EXPECT_EQ(item->m_id, id);

    // The placeholder: type 3, rate 2, running; day 0 as the start, no end, no volumes.
    EXPECT_EQ(Column(zov, id, "tankid"), "4");
    EXPECT_EQ(Column(zov, id, "productid"), "12");
    EXPECT_EQ(Column(zov, id, "type"), "3");
    EXPECT_EQ(Column(zov, id, "rate"), "2");
    EXPECT_EQ(Column(zov, id, "leak_status"), "7");
    EXPECT_EQ(std::stod(Column(zov, id, "occurs", FieldKind::kDate)), 0.0);
    EXPECT_EQ(Column(zov, id, "ends"), "NULL");
    EXPECT_EQ(Column(zov, id, "leak_volume"), "NULL");
    EXPECT_EQ(Column(zov, id, "leak_threshold"), "NULL");
    for (const ReportField& f : ReportFields()) {
      const std::string c = f.column;
      if (!Applies(f, zov) || c == "tankid" || c == "productid" || c == "type" || c == "rate" ||
          c == "leak_status" || c == "occurs" || c == "ends" || c == "leak_volume" || c == "leak_threshold")
        continue;
      EXPECT_EQ(std::stod(Column(zov, id, c)), 0.0) << c;
    }

    // The result, every member a value of its own; the tank inventory's water levels in
    // the tank report table are no columns of the record.
    if (!zov) Exec("UPDATE tb_tleakreport SET rpt_bgn_wtr_level = 1.25, rpt_end_wtr_level = 2.5");
    const std::vector<ReportField>& fields = ReportFields();
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i].set(*item, DistinctValue(fields[i], i));
    ASSERT_EQ(item->Save(), S_OK);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const ReportField& f = fields[i];
      if (!Applies(f, zov)) continue;
      const std::string stored = Column(zov, id, f.column, f.kind);
      ASSERT_NE(stored, "NULL") << f.column;
      if (f.kind == FieldKind::kTime) {
        EXPECT_EQ(std::stoull(stored), static_cast<std::uint64_t>(DistinctValue(f, i))) << f.column;
      } else {
        EXPECT_NEAR(std::stod(stored), DistinctValue(f, i), 1e-6) << f.column;
      }
    }
    EXPECT_EQ(Column(zov, id, "id"), std::to_string(id));
    if (!zov) {
      EXPECT_EQ(Scalar("SELECT rpt_bgn_wtr_level || ' ' || rpt_end_wtr_level FROM tb_tleakreport"), "1.25 2.5");
    }

    // Read back into a record reset after another use: it still reads its own table, and
    // in the tank report table leaves the ZOV-only members as they were.
    CLeakReport back(zov);
    back.Reset();
    for (const ReportField& f : fields)
      if (f.zovOnly) f.set(back, -5);
    CDazTable reader(DazErrorPolicy::kLenient);
    CLeakReportClass rowClass(zov);
    ASSERT_EQ(reader.LoadOne(id, back, rowClass), S_OK);
    EXPECT_EQ(back.id, id);
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const ReportField& f = fields[i];
      EXPECT_EQ(f.get(back), Applies(f, zov) ? DistinctValue(f, i) : -5) << f.column;
    }
  }
}

// A report without an end (DATE below day 1) stores a NULL end date and its continuous
// time unchanged; missing volumes are NULL. Read back: end 0.0, volumes NaN.
TEST_F(LeakReportTest, NoEndAndMissingVolumesAreStoredAsNull) {
  struct Case {
    double endsDate;
    std::uint64_t endsCt;
    double volume;
    double threshold;
    const char* storedEnd;  // DATE as SQL reads it, or NULL
  };
  const std::vector<Case> cases = {
      {0.0, 0, kNaN, kNaN, "NULL"},
      {0.5, 123456789, 1.5, kNaN, "NULL"},
      {45290.5, 5000000000000000ULL, kNaN, 0.375, "45290.5"},
  };
  for (const bool zov : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(Table(zov) + " ends " + std::to_string(c.endsDate));
      CLeakReportTable table(zov);
      ASSERT_EQ(table.AddForTank(7, 1), S_OK);
      CLeakReport* item = table.FindByTank(7);
      ASSERT_NE(item, nullptr);
      const int id = item->id;
      item->leak_status = 0;
      item->endsDate = c.endsDate;
      item->ends = CZemTime(c.endsCt);
      item->leak_volume = c.volume;
      item->leak_threshold = c.threshold;
      ASSERT_EQ(table.SaveById(id), S_OK);
      EXPECT_EQ(Column(zov, id, "ends", FieldKind::kDate), c.storedEnd);
      EXPECT_EQ(Column(zov, id, "ends_ct"), std::to_string(c.endsCt));
      EXPECT_EQ(Column(zov, id, "leak_volume") == "NULL", std::isnan(c.volume));
      EXPECT_EQ(Column(zov, id, "leak_threshold") == "NULL", std::isnan(c.threshold));

      CLeakReport back(zov);
      CDazTable reader(DazErrorPolicy::kLenient);
      CLeakReportClass rowClass(zov);
      ASSERT_EQ(reader.LoadOne(id, back, rowClass), S_OK);
      EXPECT_EQ(back.endsDate, c.endsDate >= 1.0 ? c.endsDate : 0.0);
      EXPECT_EQ(back.ends.Value(), c.endsCt);
      EXPECT_EQ(std::isnan(back.leak_volume), std::isnan(c.volume));
      if (!std::isnan(c.volume)) {
        EXPECT_EQ(back.leak_volume, c.volume);
      }
      EXPECT_EQ(std::isnan(back.leak_threshold), std::isnan(c.threshold));
      if (!std::isnan(c.threshold)) {
        EXPECT_EQ(back.leak_threshold, c.threshold);
      }
      Exec("DELETE FROM " + Table(zov));
    }
  }
}

// The owner's critical section guards the values: a copy waits for it, and Save of an
// owned item does not take it twice.
TEST_F(LeakReportTest, CopiesHoldTheOwnersSectionAndSaveDoesNotDeadlock) {
  CLeakReportTable table(true);
  ASSERT_EQ(table.AddForTank(3, 1), S_OK);
  CLeakReport* item = table.FindByTank(3);
  ASSERT_NE(item, nullptr);
  CCriticalSectionHolder owner;
  item->SetOwner(&owner);
  item->leak_status = 0;

  std::unique_lock held(owner.criticalSection);
  CLeakReport copy(true);
  auto copying = std::async(std::launch::async, [&] { item->CopyTo(copy); });
  EXPECT_EQ(copying.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  held.unlock();
  ASSERT_EQ(copying.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(copy.leak_status, 0);

  auto saving = std::async(std::launch::async, [&] { return item->Save(); });
  ASSERT_EQ(saving.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(saving.get(), S_OK);
  EXPECT_EQ(Scalar("SELECT srp_leak_status FROM tb_sleakreport"), "0");
}

}  // namespace
}  // namespace zem::zov::test
