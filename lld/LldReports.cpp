/*
 * Keeps the running line leak reports in memory and reads or changes single reports straight in
 * the database. The cache starts with Load, gains a report through Create, and loses it when
 * Commit or CloseReportsOfRemovedLines writes an end status. Both write the database first and
 * touch the cache only after that succeeded. The free functions at the end build a private table
 * for each call and bypass the cache.
 */
#include "lld/LldReports.h"

#include <algorithm>
#include <new>

namespace zem::lld {
namespace {

using ReportItem = CLldValueItem<CLldReportRecord>;

// A one-off selection of reports.
class QueryInfo final : public CLldTableInfo {
 public:
  // No lock is handed on, because the tables used with this description are local to one call.
  QueryInfo(std::string select, std::string where)
      : CLldTableInfo(nullptr), select_(std::move(select)), where_(std::move(where)) {}
  CDazItem* CreateItem() override { return new (std::nothrow) ReportItem(); }
  std::string TableName() override { return "tb_lleakreport"; }
  std::string SelectText() override { return select_; }
  std::string WhereAllText() override { return where_; }
  std::string WhereIdText() override { return " WHERE rpt_id = "; }

 private:
  std::string select_;
  std::string where_;
};

// These texts already contain their WHERE, so whatever is appended must begin with AND. Status 0
// falls under any, finished and passed, 1 under any and finished, 7 under any and running, and 6
// under any and ended otherwise.
const char* ModeSelection(int mode) {
  switch (mode) {
    case kReportAny: return "SELECT * FROM tb_lleakreport WHERE rpt_type = 8";
    case kReportRunning: return "SELECT * FROM tb_lleakreport WHERE rpt_type = 8 AND rpt_leak_status = 7";
    case kReportEndedOtherwise:
      return "SELECT * FROM tb_lleakreport WHERE rpt_type = 8 AND rpt_leak_status > 1 AND NOT rpt_leak_status = 7";
    case kReportFinished: return "SELECT * FROM tb_lleakreport WHERE rpt_type = 8 AND rpt_leak_status < 2";
    case kReportPassed: return "SELECT * FROM tb_lleakreport WHERE rpt_type = 8 AND rpt_leak_status = 0";
    default: return nullptr;
  }
}

}  // namespace

std::int32_t CLldReportRecord::ReadRow(IROWKX* row) {
  Values v;
  v.id = Int(row, "rpt_id");
  v.lineId = Int(row, "rpt_lldid");
  v.type = Int(row, "rpt_type");
  v.kind = Int(row, "rpt_rate");
  v.status = Int(row, "rpt_leak_status");
  v.volume = Double(row, "rpt_leak_volume");
  v.threshold = Double(row, "rpt_leak_threshold");
  v.retest = Int(row, "rpt_retest");
  v.occurs = Stamp(row, "rpt_occurs");
  v.ends = Stamp(row, "rpt_ends");
  values = v;
  // The -1 in place of an id marks the row as one to skip.
  if (only && (v.type != kLineLeakReportType || v.lineId != only->first || v.kind != only->second)) return -1;
  return v.id;
}

// The id is not written, since the database assigns it. All other columns are, so values must hold
// the whole report; a partly filled one would overwrite the rest with defaults.
HRESULT CLldReportRecord::WriteRow(IROWKX* row) {
  SetInt(row, "rpt_lldid", values.lineId);
  SetInt(row, "rpt_type", values.type);
  SetInt(row, "rpt_rate", values.kind);
  SetInt(row, "rpt_leak_status", values.status);
  SetDouble(row, "rpt_leak_volume", values.volume);
  SetDouble(row, "rpt_leak_threshold", values.threshold);
  SetInt(row, "rpt_retest", values.retest);
  SetStamp(row, "rpt_occurs", values.occurs);
  SetStamp(row, "rpt_ends", values.ends);
  return S_OK;
}

CDazItem* CLldReportCache::Info::CreateItem() { return new (std::nothrow) ReportItem(); }

CLldReportCache::CLldReportCache(std::shared_ptr<LldLock> lock) : lock_(lock), info_(lock) {}

HRESULT CLldReportCache::Load() {
  auto fresh = std::make_unique<CDazTable>(DazErrorPolicy::kLenient);
  // Loading goes into a separate table without the manager's lock, which is then held just for the
  // swap. A failed load returns before the swap and keeps the old rows. The replaced table is
  // freed after the lock is released, as g is destroyed before fresh.
  Info info(nullptr);
  CLldReportRecord record;
  const HRESULT hr = fresh->LoadAll(record, info);
  if (FAILED(hr)) return hr;
  std::lock_guard<LldLock> g(*lock_);
  table_.swap(fresh);
  return hr;
}

std::optional<LldReport> CLldReportCache::Find(int lineId, int kind) {
  std::lock_guard<LldLock> g(*lock_);
  for (int i = 0; i < table_->GetCount(); ++i) {
    const LldReport& r = static_cast<ReportItem*>(table_->At(i))->values;
    // Returns a copy, so the caller can use it after the lock is gone; changes reach the row only
    // through Commit.
    if (r.lineId == lineId && r.kind == kind) return r;
  }
  return std::nullopt;
}

int CLldReportCache::Count() {
  std::lock_guard<LldLock> g(*lock_);
  return table_->GetCount();
}

HRESULT CLldReportCache::Create(int lineId, int kind, LldReport* out) {
  // The record's defaults make this a running report of type 8 with no volume, threshold or times.
  // The caller has to set the start time and commit it.
  CLldReportRecord record;
  record.values.lineId = lineId;
  record.values.kind = kind;
  const HRESULT hr = table_->Insert(record, info_);
  if (FAILED(hr)) return hr;
  if (out) *out = record.values;
  return S_OK;
}

HRESULT CLldReportCache::Commit(const LldReport& report) {
  CLldReportRecord record;
  record.values = report;
  const HRESULT hr = table_->UpdateOne(record, info_);
  // A success code other than S_OK also counts as a failure here, and the cache is left alone.
  if (hr != S_OK) return FAILED(hr) ? hr : E_FAIL;
  std::lock_guard<LldLock> g(*lock_);
  const int at = table_->IndexOfId(report.id);
  // A report that is not cached is still written to the database, but it is not added here.
  if (at < 0) return S_OK;
  if (report.status != 7) table_->RemoveAt(at);
  else static_cast<ReportItem*>(table_->At(at))->values = report;
  return S_OK;
}

HRESULT CLldReportCache::CloseReportsOfRemovedLines(const std::vector<int>& lineIds) {
  CDazTable running(DazErrorPolicy::kLenient);
  QueryInfo query("SELECT * FROM tb_lleakreport WHERE rpt_leak_status = 7 AND rpt_type = 8", "");
  // The update needs a select without a WHERE of its own, because this description supplies the
  // condition on rpt_id separately.
  QueryInfo byId("SELECT * FROM tb_lleakreport", "");
  CLldReportRecord record;
  HRESULT hr = running.LoadAll(record, query);
  if (FAILED(hr)) return hr;
  HRESULT result = S_OK;
  for (int i = 0; i < running.GetCount(); ++i) {
    LldReport r = static_cast<ReportItem*>(running.At(i))->values;
    if (std::find(lineIds.begin(), lineIds.end(), r.lineId) != lineIds.end()) continue;
    r.ends = NowStamp();
    r.status = 6;
    record.values = r;
    hr = running.UpdateOne(record, byId);
    if (hr != S_OK) {
      // The first failure is kept as the result, and the remaining reports are still tried.
      if (SUCCEEDED(result)) result = FAILED(hr) ? hr : E_FAIL;
      continue;
    }
    std::lock_guard<LldLock> g(*lock_);
    const int at = table_->IndexOfId(r.id);
    if (at >= 0) table_->RemoveAt(at);
  }
  return result;
}

// A null out just tests whether the report can be read.
HRESULT ReportById(int id, LldReport* out) {
  CDazTable one(DazErrorPolicy::kLenient);
  QueryInfo query("SELECT * FROM tb_lleakreport", "");
  CLldReportRecord record;
  const HRESULT hr = one.LoadOne(id, record, query);
  if (FAILED(hr)) return hr;
  if (out) *out = static_cast<ReportItem*>(one.At(0))->values;
  return S_OK;
}

HRESULT LatestReport(int mode, int lineId, int kind, LldReport* out) {
  const char* selection = ModeSelection(mode);
  if (!selection) return E_INVALIDARG;
  const std::string rest = " AND rpt_lldid = " + std::to_string(lineId) + " AND rpt_rate = " + std::to_string(kind) +
                           " ORDER BY rpt_occurs DESC";
  CDazTable rows(DazErrorPolicy::kLenient);
  QueryInfo query(selection, rest);
  CLldReportRecord record;
  record.only = std::make_pair(lineId, kind);
  const HRESULT hr = rows.LoadAll(record, query);
  if (FAILED(hr)) return hr;
  // S_FALSE passes a SUCCEEDED test although out is untouched, so callers must compare with S_OK.
  if (rows.GetCount() == 0) return S_FALSE;
  if (out) *out = static_cast<ReportItem*>(rows.At(0))->values;
  return S_OK;
}

HRESULT SetRetest(int reportId) {
  LldReport r;
  // The whole report is read first because the update writes all its columns back, not just
  // rpt_retest.
  HRESULT hr = ReportById(reportId, &r);
  if (FAILED(hr)) return hr;
  r.retest = 0;
  CDazTable one(DazErrorPolicy::kLenient);
  QueryInfo query("SELECT * FROM tb_lleakreport", "");
  CLldReportRecord record;
  record.values = r;
  hr = one.UpdateOne(record, query);
  return hr == S_OK ? S_OK : (FAILED(hr) ? hr : E_FAIL);
}

}  // namespace zem::lld
