// The two report tables over the lenient table access class: loading the running
// reports, inserting placeholders, saving and deleting by id, with the DataAccess
// stand-in failing chosen calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zov/LeakReportTable.h"
#include "zov/tests/ZovTestSupport.h"

namespace zem::zov::test {
namespace {

class LeakReportTableTest : public ZovDatabaseTest {
 protected:
  static std::string Prefix(bool zov) { return zov ? "srp_" : "rpt_"; }
  static std::string Table(bool zov) { return zov ? "tb_sleakreport" : "tb_tleakreport"; }
  void Report(bool zov, int id, int tank, int type, int status) {
    const std::string p = Prefix(zov);
    Exec("INSERT INTO " + Table(zov) + " (" + p + "id, " + p + "tankid, " + p + "type, " + p + "rate, " + p +
         "leak_status) VALUES (" + std::to_string(id) + ", " + std::to_string(tank) + ", " + std::to_string(type) +
         ", 2, " + std::to_string(status) + ")");
  }
  std::string Ids(bool zov) const {
    return Scalar("SELECT group_concat(" + Prefix(zov) + "id, ',') FROM (SELECT " + Prefix(zov) + "id FROM " +
                  Table(zov) + " ORDER BY 1)");
  }
  static std::vector<int> ItemIds(const CLeakReportTable& t) {
    std::vector<int> ids;
    for (int i = 0; i < t.GetCount(); ++i) ids.push_back(t.ReportAt(i)->id);
    return ids;
  }
};

TEST_F(LeakReportTableTest, TheStatementsOfBothTables) {
  CLeakReportClass zov(true);
  CLeakReportClass tank(false);
  EXPECT_EQ(zov.DeleteText() + zov.WhereIdText() + CDazTable::QuotedId(12),
            "DELETE FROM tb_sleakreport WHERE srp_id = '12'");
  EXPECT_EQ(tank.DeleteText() + tank.WhereIdText() + CDazTable::QuotedId(12),
            "DELETE FROM tb_tleakreport WHERE rpt_id = '12'");
  EXPECT_EQ(zov.SelectText() + zov.WhereAllText(), "SELECT * FROM tb_sleakreport WHERE srp_type = 3 AND srp_leak_status = 7");
  EXPECT_EQ(tank.SelectText() + tank.WhereAllText(), "SELECT * FROM tb_tleakreport WHERE rpt_type = 3 AND rpt_leak_status = 7");
  EXPECT_EQ(zov.TableName(), "tb_sleakreport");
  EXPECT_EQ(tank.TableName(), "tb_tleakreport");
}

TEST_F(LeakReportTableTest, LoadTakesTheRunningReportsAndACursorFailureKeepsEveryItem) {
  for (const bool zov : {false, true}) {
    SCOPED_TRACE(Table(zov));
    NoFailure();
    Report(zov, 1, 1, 3, 7);
    Report(zov, 2, 2, 3, 0);   // completed
    Report(zov, 3, 3, 1, 7);   // a timed test of the tank inventory
    Report(zov, 4, 4, 3, 7);
    CLeakReportTable table(zov);
    ASSERT_EQ(table.Load(), S_OK);
    EXPECT_EQ(ItemIds(table), (std::vector<int>{1, 4}));
    for (int i = 0; i < table.GetCount(); ++i) {
      EXPECT_EQ(table.ReportAt(i)->table, &table);
      EXPECT_EQ(table.ReportAt(i)->zovTable, zov);
    }
    EXPECT_EQ(table.FindByTank(4), table.ReportAt(1));
    EXPECT_EQ(table.FindByTank(2), nullptr);

    // Report 1 completed meanwhile, report 5 started: a cursor error part way fails the
    // load and keeps every item, so the tank's running report is not lost.
    Exec("UPDATE " + Table(zov) + " SET " + Prefix(zov) + "leak_status = 0 WHERE " + Prefix(zov) + "id = 1");
    Report(zov, 5, 5, 3, 7);
    Fail("MoveNext", 1);
    EXPECT_EQ(table.Load(), kInjected);
    EXPECT_EQ(ItemIds(table), (std::vector<int>{1, 4}));
    NoFailure();
    EXPECT_EQ(table.Load(), S_OK);
    EXPECT_EQ(ItemIds(table), (std::vector<int>{4, 5}));
  }
}

TEST_F(LeakReportTableTest, AddForTankInsertsOnePlaceholderPerTank) {
  CLeakReportTable table(true);
  EXPECT_EQ(table.AddForTank(0, 1), S_FALSE);
  EXPECT_EQ(Ids(true), "NULL");
  ASSERT_EQ(table.AddForTank(2, 1), S_OK);
  const CLeakReport* first = table.FindByTank(2);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(table.AddForTank(2, 9), S_FALSE);
  EXPECT_EQ(table.GetCount(), 1);
  EXPECT_EQ(Ids(true), std::to_string(first->id));

  // A failed insert adds no item, and the tank finds none.
  Fail("AddNew", 1);
  EXPECT_EQ(table.AddForTank(3, 1), kInjected);
  EXPECT_EQ(table.FindByTank(3), nullptr);
  EXPECT_EQ(table.GetCount(), 1);
}

TEST_F(LeakReportTableTest, DeleteRowByIdRunsOneDeleteAndDropsTheItem) {
  Report(true, 1, 1, 3, 7);
  Report(true, 12, 2, 3, 7);
  Report(true, 120, 3, 3, 7);
  CLeakReportTable table(true);
  ASSERT_EQ(table.Load(), S_OK);

  // One statement and no cursor: a second statement or any cursor call would fail.
  FailAll({std::string("Execute 2 ") + kInjectedText, std::string("MoveFirst 0 ") + kInjectedText,
           std::string("Delete 0 ") + kInjectedText});
  EXPECT_EQ(table.DeleteRowById(12), S_OK);
  EXPECT_EQ(Ids(true), "1,120");
  EXPECT_EQ(ItemIds(table), (std::vector<int>{1, 120}));

  // A row already gone: the item goes all the same.
  Exec("DELETE FROM tb_sleakreport WHERE srp_id = 120");
  EXPECT_EQ(table.DeleteRowById(120), S_OK);
  EXPECT_EQ(ItemIds(table), (std::vector<int>{1}));

  // A delete that failed is reported and keeps the item with its row.
  Fail("Execute", 1);
  EXPECT_EQ(table.DeleteRowById(1), kInjected);
  EXPECT_EQ(ItemIds(table), (std::vector<int>{1}));
  EXPECT_EQ(Ids(true), "1");
}

TEST_F(LeakReportTableTest, SavingByIdAndTakingOutFinishedReports) {
  Report(false, 1, 1, 3, 7);
  Report(false, 2, 2, 3, 7);
  Report(false, 3, 3, 3, 7);
  CLeakReportTable table(false);
  ASSERT_EQ(table.Load(), S_OK);

  EXPECT_EQ(table.SaveById(99), kNoReportItem);

  // Still running: saved and kept.
  table.FindByTank(1)->leak_volume = 0.5;
  EXPECT_EQ(table.SaveResult(1), S_OK);
  EXPECT_EQ(Scalar("SELECT rpt_leak_volume FROM tb_tleakreport WHERE rpt_id = 1"), "0.5");
  EXPECT_NE(table.FindByTank(1), nullptr);

  // A verdict: saved and taken out.
  table.FindByTank(2)->leak_status = 1;
  EXPECT_EQ(table.SaveResult(2), S_OK);
  EXPECT_EQ(Scalar("SELECT rpt_leak_status FROM tb_tleakreport WHERE rpt_id = 2"), "1");
  EXPECT_EQ(table.FindByTank(2), nullptr);

  // A write that failed keeps the item, so the tank's next result reuses the row.
  table.FindByTank(3)->leak_status = 0;
  Fail("Update", 1);
  EXPECT_EQ(table.SaveResult(3), kInjected);
  EXPECT_EQ(Scalar("SELECT rpt_leak_status FROM tb_tleakreport WHERE rpt_id = 3"), "7");
  ASSERT_NE(table.FindByTank(3), nullptr);
  NoFailure();

  // A row that is gone: nothing written, nothing inserted.
  Exec("DELETE FROM tb_tleakreport WHERE rpt_id = 3");
  EXPECT_EQ(table.SaveById(3), DB_S_NORESULT);
  EXPECT_EQ(Ids(false), "1,2");

  // Taking an item out leaves its row.
  table.RemoveRecordById(1);
  EXPECT_EQ(table.FindByTank(1), nullptr);
  EXPECT_EQ(Ids(false), "1,2");
}

// A row type over the ZOV report table that refuses to write one report: SaveAll leaves
// that row and still writes the next.
class RefusingReport final : public CDazRecord, public CDazItem {
 public:
  std::int32_t ReadRow(IROWKX* row) override { return report.ReadRow(row); }
  HRESULT WriteRow(IROWKX* row) override { return report.id == refused ? E_FAIL : report.WriteRow(row); }
  std::int32_t GetId() override { return report.id; }
  std::unique_ptr<CDazRecord> Clone() const override { return CloneOf(*this); }
  void Destroy() override { delete this; }
  void CopyFrom(CDazRecord& r) override { report.CopyFrom(static_cast<RefusingReport&>(r).report); }
  void CopyTo(CDazRecord& r) override { report.CopyTo(static_cast<RefusingReport&>(r).report); }
  CLeakReport report{true};
  int refused = 0;
};

class RefusingReportClass final : public CDazRecordClass {
 public:
  CDazItem* CreateItem() override { return new RefusingReport(); }
  void Lock() override {}
  void Unlock() override {}
  std::string DatabaseName() override { return texts.DatabaseName(); }
  std::string TableName() override { return texts.TableName(); }
  std::string SelectText() override { return texts.SelectText(); }
  std::string DeleteText() override { return texts.DeleteText(); }
  std::string WhereAllText() override { return texts.WhereAllText(); }
  std::string WhereIdText() override { return texts.WhereIdText(); }
  CLeakReportClass texts{true};
};

TEST_F(LeakReportTableTest, SaveAllSkipsARowWhoseWriteFailed) {
  Report(true, 1, 1, 3, 7);
  Report(true, 2, 2, 3, 7);
  CDazTable table(DazErrorPolicy::kLenient);
  RefusingReportClass rowClass;
  RefusingReport record;
  ASSERT_EQ(table.LoadAll(record, rowClass), S_OK);
  for (int i = 0; i < table.GetCount(); ++i) static_cast<RefusingReport*>(table.At(i))->report.leak_volume = 2.5;
  record.refused = 1;
  EXPECT_EQ(table.SaveAll(record, rowClass), E_FAIL);
  EXPECT_EQ(Scalar("SELECT srp_leak_volume FROM tb_sleakreport WHERE srp_id = 1"), "NULL");
  EXPECT_EQ(Scalar("SELECT srp_leak_volume FROM tb_sleakreport WHERE srp_id = 2"), "2.5");
}

// Completing running reports takes their rows out of the table's selection (status 7):
// every one is written all the same.
TEST_F(LeakReportTableTest, SaveAllCompletesEveryRunningReport) {
  for (const bool zov : {false, true}) {
    SCOPED_TRACE(Table(zov));
    for (int id = 1; id <= 3; ++id) Report(zov, id, id, 3, 7);
    CLeakReportTable table(zov);
    ASSERT_EQ(table.Load(), S_OK);
    ASSERT_EQ(table.GetCount(), 3);
    for (int i = 0; i < table.GetCount(); ++i) table.ReportAt(i)->leak_status = 0;
    CLeakReport record(zov);
    CLeakReportClass rowClass(zov);
    EXPECT_EQ(table.SaveAll(record, rowClass), S_OK);
    EXPECT_EQ(Scalar("SELECT group_concat(" + Prefix(zov) + "leak_status, ',') FROM (SELECT " + Prefix(zov) +
                     "leak_status FROM " + Table(zov) + " ORDER BY " + Prefix(zov) + "id)"),
              "0,0,0");
  }
}

}  // namespace
}  // namespace zem::zov::test
