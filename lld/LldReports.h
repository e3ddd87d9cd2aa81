// tb_lleakreport, the line leak reports: the cache of running reports (status 7) of all
// lines, the one-report reads and the newest report of a line and kind by mode.
//
// Every time column is written as its DATE and its `_ct` continuous time; a running
// report's end is NULL (and 0). A failed database operation leaves the cache as it was.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lld/LldRecord.h"

namespace zem::lld {

inline constexpr int kLineLeakReportType = 8;

struct LldReport {
  int id = 0;                        // rpt_id, given by the database
  int lineId = 0;                    // rpt_lldid
  int type = kLineLeakReportType;    // rpt_type
  int kind = 0;                      // rpt_rate
  int status = 7;                    // rpt_leak_status
  double volume = InvalidDouble();   // rpt_leak_volume
  double threshold = InvalidDouble();  // rpt_leak_threshold
  int retest = 0;                    // rpt_retest
  LldStamp occurs;                   // rpt_occurs, test start
  LldStamp ends;                     // rpt_ends, test end (unset while running)
};

class CLldReportRecord final : public CLldRecord {
 public:
  using Values = LldReport;
  std::int32_t ReadRow(IROWKX* row) override;
  HRESULT WriteRow(IROWKX* row) override;
  std::int32_t GetId() override { return values.id; }
  std::unique_ptr<CDazRecord> Clone() const override { return CloneOf(*this); }
  Values values;
  // When set, rows of another type, line or kind are skipped.
  std::optional<std::pair<int, int>> only;
};

// The statements of the newest-report modes.
enum LldReportMode : int {
  kReportAny = 0,
  kReportRunning = 1,
  kReportEndedOtherwise = 2,  // aborted, stopped, malfunctions
  kReportFinished = 3,        // passed or leak
  kReportPassed = 4,
};

class CLldReportCache {
 public:
  explicit CLldReportCache(std::shared_ptr<LldLock> lock);

  HRESULT Load();
  std::optional<LldReport> Find(int lineId, int kind);
  // A new running report of the line and kind, inserted at once; *out holds its id.
  HRESULT Create(int lineId, int kind, LldReport* out);
  // Writes the report into its row; one whose status is no longer 7 leaves the cache.
  HRESULT Commit(const LldReport& report);
  // Running reports of lines not in the list: ended now with status 6.
  HRESULT CloseReportsOfRemovedLines(const std::vector<int>& lineIds);
  int Count();

 private:
  class Info final : public CLldTableInfo {
   public:
    using CLldTableInfo::CLldTableInfo;
    CDazItem* CreateItem() override;
    std::string TableName() override { return "tb_lleakreport"; }
    std::string SelectText() override { return "SELECT * FROM tb_lleakreport"; }
    std::string WhereAllText() override { return " WHERE rpt_type = 8 AND rpt_leak_status = 7"; }
    std::string WhereIdText() override { return " WHERE rpt_id = "; }
  };

  std::shared_ptr<LldLock> lock_;
  Info info_;
  std::unique_ptr<CDazTable> table_ = std::make_unique<CDazTable>(DazErrorPolicy::kLenient);
};

// One report by id: S_OK, E_FAIL when there is none.
HRESULT ReportById(int id, LldReport* out);
// The newest report (largest rpt_occurs) of the line and kind among the mode's: S_OK,
// S_FALSE when there is none, E_INVALIDARG for an unknown mode.
HRESULT LatestReport(int mode, int lineId, int kind, LldReport* out);
// rpt_retest := 0 in the report.
HRESULT SetRetest(int reportId);

}  // namespace zem::lld
