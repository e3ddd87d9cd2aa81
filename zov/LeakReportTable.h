// The running statistical leak reports of one report table (tb_tleakreport or
// tb_sleakreport): the items of the rows of type 3 with leak status 7, loaded at start
// and reload, and the operations that insert, complete and delete reports. Every row goes
// through a working CLeakReport; items never read or write a row themselves.
#pragma once

#include <cstdint>

#include "common/DazTable.h"
#include "zov/LeakReport.h"

namespace zem::zov {

// Filters of FindNewer, by leak status.
enum LeakReportFilter : int {
  kAnyReport = 0,
  kRunningReport = 1,    // 7
  kInconclusiveReport = 2,  // above 1 and not 7
  kVerdictReport = 3,    // passed or failed
  kPassedReport = 4,     // 0
};

class CLeakReportTable final : public CDazTable {
 public:
  // zov true: tb_sleakreport; false: tb_tleakreport.
  explicit CLeakReportTable(bool zov) : CDazTable(DazErrorPolicy::kLenient), zovTable_(zov) {}
  bool ZovTable() const { return zovTable_; }

  // Adds or refreshes the item of every running report and drops the others; every item
  // then belongs to this table. A failed load changes no item.
  HRESULT Load();
  // The first item of the tank, or null. No lock.
  CLeakReport* FindByTank(std::int32_t tankId) const;
  CLeakReport* ReportAt(int index) const { return static_cast<CLeakReport*>(At(index)); }

  // Inserts the running placeholder of the tank (type 3, rate 2, status 7) and adds its
  // item. S_FALSE and nothing inserted for tank 0 or a tank that has an item; else the
  // result of the insert.
  HRESULT AddForTank(std::int32_t tankId, std::int32_t productId);
  // Writes the item of this id over its row: kNoReportItem without an item (no
  // statement), DB_S_NORESULT when the row is gone, else the result of the update.
  HRESULT SaveById(std::int32_t id);
  // Saves the item of this id and, when its test has ended (status not 7), takes it out
  // of the table. A failed write keeps the item, so the tank's next result reuses its
  // row; the result of Save.
  HRESULT SaveResult(std::int32_t id);
  // Deletes the row and drops the item of this id (also when no row had it); a failed
  // delete keeps the item and is returned.
  HRESULT DeleteRowById(std::int32_t id);
  // Drops the item of this id; the database is not touched, no lock is taken.
  void RemoveRecordById(std::int32_t id);

  // The record takes the tank's newest report of the filter (by its end) when that ends
  // later than the record's endsDate; true when it did. The record's tankid names the
  // tank; its zovTable becomes the table's. False for a null record, an unknown filter
  // or a failed statement.
  bool FindNewer(int filter, CLeakReport* record) const;

 private:
  bool zovTable_;
};

}  // namespace zem::zov
