// One statistical leak report: a row of tb_sleakreport (the ZOV report table, columns
// srp_…) or tb_tleakreport (the tank report table, rpt_…, shared with the tank
// inventory's timed tests). The same members serve both; 28 of them exist only in the
// ZOV report table. A report is inserted as a running placeholder (leak status 7) and
// completed in place when the test result is known.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "common/DazTable.h"
#include "common/NaN.h"
#include "platform/time/ZemTime.h"

namespace zem::zov {

class CLeakReportTable;

inline constexpr std::int32_t kStatisticalReportType = 3;
inline constexpr std::int32_t kStatisticalReportRate = 2;
inline constexpr std::int32_t kReportRunning = 7;
inline constexpr std::int32_t kReportClosedOrphan = 6;

// The column members, named after their columns without the prefix; the initial values
// are those of Reset. The two times are a `_ct` column (CZemTime) and a DATE column.
struct LeakReportColumns {
  std::int32_t id = 0;
  std::int32_t tankid = 0;
  std::int32_t groupid = 0;
  std::int32_t productid = 0;
  std::int32_t type = kStatisticalReportType;
  std::int32_t rate = kStatisticalReportRate;
  CZemTime occurs;          // occurs_ct
  double occursDate = 0.0;  // occurs
  CZemTime ends;            // ends_ct
  double endsDate = 0.0;    // ends; stored as NULL below 1.0
  std::int32_t leak_status = kReportRunning;
  double leak_volume = kNaN;
  double leak_threshold = kNaN;
  double bgn_prd_temp = 0.0;
  double bgn_prd_level = 0.0;
  double bgn_prd_volume = 0.0;
  double bgn_prd_volume_tc = 0.0;
  double bgn_tnk_volume_pc = 0.0;
  double end_prd_temp = 0.0;
  double end_prd_level = 0.0;
  double end_prd_volume = 0.0;
  double end_prd_volume_tc = 0.0;
  double end_tnk_volume_pc = 0.0;
  // Only in tb_sleakreport.
  std::int32_t reportid = 0;
  std::int32_t valid_segments = 0;
  std::int32_t invalid_segments = 0;
  std::int32_t min_length = 0;
  std::int32_t max_length = 0;
  std::int32_t total_time = 0;
  double min_height = 0.0;
  double max_height = 0.0;
  double average_height = 0.0;
  double min_temp = 0.0;
  double max_temp = 0.0;
  double average_temp = 0.0;
  double temp_variance = 0.0;
  double daily_throughput = 0.0;
  double delivery_ratio = 0.0;
  double evaporation = 0.0;
  double min_temp_seg = 0.0;
  double max_temp_seg = 0.0;
  double avr_temp_seg = 0.0;
  double var_temp_seg = 0.0;
  double min_ht = 0.0;
  double max_ht = 0.0;
  double avr_ht = 0.0;
  double var_ht = 0.0;
  double min_mn = 0.0;
  double max_mn = 0.0;
  double avr_mn = 0.0;
  double var_mn = 0.0;
};

// SaveById and Save without an item to save.
inline constexpr HRESULT kNoReportItem = static_cast<HRESULT>(-1);

class CLeakReport final : public LeakReportColumns, public CDazRecord, public CDazItem {
 public:
  explicit CLeakReport(bool zov = false) : zovTable(zov) {}
  CLeakReport(const CLeakReport&) = default;
  CLeakReport& operator=(const CLeakReport&) = default;
  ~CLeakReport() override = default;

  // Every column member to its initial value; the table choice, owner, item id and
  // table stay.
  void Reset() { static_cast<LeakReportColumns&>(*this) = LeakReportColumns{}; }

  // The columns of zovTable's table, the ZOV-only ones only for the ZOV report table; a
  // failing getter or setter is passed over. ReadRow returns the id read.
  std::int32_t ReadRow(IROWKX* row) override;
  // Never writes the id.
  HRESULT WriteRow(IROWKX* row) override;
  std::int32_t GetId() override { return id; }
  std::unique_ptr<CDazRecord> Clone() const override { return CloneOf(*this); }

  void Destroy() override { delete this; }
  // Every column member, nothing else, under the owner's critical section when one is set.
  void CopyFrom(CDazRecord& record) override;
  void CopyTo(CDazRecord& record) override;

  // Writes the item over its row through its table (SaveById); kNoReportItem without a
  // table. The owner's section is held by CopyTo while the values are taken, not around
  // the database write (the section is not re-entrant).
  HRESULT Save();

  bool zovTable = false;              // true: tb_sleakreport and srp_, false: tb_tleakreport and rpt_
  CLeakReportTable* table = nullptr;  // the table that holds the record as an item
};

// The row class of both report tables.
class CLeakReportClass final : public CDazRecordClass {
 public:
  explicit CLeakReportClass(bool zov) : zovTable_(zov) {}
  CDazItem* CreateItem() override;
  void Lock() override {}
  void Unlock() override {}
  std::string DatabaseName() override { return {}; }
  std::string TableName() override;
  std::string SelectText() override;
  std::string DeleteText() override;
  std::string WhereAllText() override;
  std::string WhereIdText() override;

 private:
  bool zovTable_;
};

}  // namespace zem::zov
