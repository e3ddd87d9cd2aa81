// CLldLine: what a finished, started, broken or failed test leaves behind: the debug
// records, the report, NewTest and the alarms.
#include "lld/LldLine.h"
#include "lld/LldReports.h"
#include "platform/log/Log.h"

namespace zem::lld {

namespace {

// The open report of the line and kind, or a new one (id 0 when the database refused).
LldReport OpenReport(CLldReportCache& cache, int lineId, int kind) {
  // Reusing the open report makes the end of a test complete the row that its start created.
  if (auto r = cache.Find(lineId, kind)) return *r;
  LldReport r;
  r.lineId = lineId;
  r.kind = kind;
  if (FAILED(cache.Create(lineId, kind, &r))) r.id = 0;
  return r;
}

}  // namespace

// Called at the start and at the end of a test. An automatic test starts silently, and an
// automatic catastrophic test that passes also ends silently; any other outcome goes on to the
// report and NewTest, and a pass or leak then to the alarms.
void CLldLine::OnTestResult(CLldLeakTest& test, bool started) {
  const int kind = test.Kind();
  const int result = test.Result();
  const double rate = test.Rate();
  const bool automaticCat = kind == kTestCatastrophic && test.Automatic();
  if (!started && kind == kTestCatastrophic) {
    if (result == kResultPassed) ++catPassCount_;
    else if (catPassCount_ > 0) CatRecord();
  }
  if (!started && !automaticCat)
    logMessage(result == kResultLeak ? LOG_PRI_ALERT : LOG_PRI_NOTICE, "#{LLD;11;%d;%ld;%d;%d;%.5lf}#", config_.id,
               static_cast<long>(Seconds()), kind, result, rate);
  if (started && !test.Automatic())
    logMessage(LOG_PRI_NOTICE, "#{LLD;14;%d;%ld;%d}#", config_.id, static_cast<long>(Seconds()), kind);
  if (started && test.Automatic()) return;
  if (!started && automaticCat && result == kResultPassed) return;
  if (!host_) return;

  LldReport report = OpenReport(host_->Reports(), config_.id, kind);
  report.occurs = test.StartTime();
  report.threshold = test.Threshold();
  if (!started) {
    report.ends = NowStamp();
    report.status = result;
    report.volume = rate;
  }
  if (report.id) host_->Reports().Commit(report);
  // Only a started test with a report row is marked open; OnTestBroken relies on this mark to
  // decide whether there is anything to end.
  test.SetReportOpen(started && report.id != 0);
  host_->FireNewTest(config_.id, started ? kResultRunning : result);

  if (started || (result != kResultPassed && result != kResultLeak)) return;
  if (report.id) {
    result_.SetLink(report.id);
    result_.Momentary();
  }
  const double value = result == kResultLeak ? 1.0 : 0.0;
  // Link and kind are set before Process and only from the normal state, so a raised alarm keeps
  // the report and the kind of test that raised it.
  if (leak_.State() == AlarmBase::kNormal) {
    leak_.SetLink(report.id);
    leak_.SetKind(kind);
    leak_.Process(value);
    return;
  }
  if (result == kResultLeak && leak_.Link()) SetRetest(leak_.Link());
  // A raised leak alarm takes new values from kTest01 always, from kTest02 unless kTest01 raised
  // it, and from a catastrophic test only if one raised it. So after a kTest01 leak, a kTest02
  // pass does not reach the alarm, while a kTest01 pass hands it 0.0.
  const int raisedBy = leak_.Kind();
  if (kind == kTest01 || (kind == kTest02 && raisedBy != kTest01) ||
      (kind == kTestCatastrophic && raisedBy == kTestCatastrophic))
    leak_.Process(value);
}

void CLldLine::ReportMalfunction(CLldLeakTest& test) { ReportMalfunctionWith(test, algorithm_.Error()); }

// The report and NewTest get the event code mapped from the error, the alarm gets the error
// itself. reportId stays 0 unless an open report was found and committed.
void CLldLine::ReportMalfunctionWith(CLldLeakTest& test, int algorithmError) {
  const int kind = test.Kind();
  const int result = EventCodeOfError(algorithmError);
  test.SetResult(result);
  test.SetRunning(false);
  logMessage(LOG_PRI_ALERT, "#{LLD;21;%d;%ld;%d;%d}#", config_.id, static_cast<long>(Seconds()), kind, result);
  int reportId = 0;
  if (host_) {
    if (auto open = host_->Reports().Find(config_.id, kind)) {
      LldReport report = *open;
      report.ends = NowStamp();
      report.status = result;
      report.volume = 0.0;
      if (SUCCEEDED(host_->Reports().Commit(report))) reportId = report.id;
    }
    test.SetReportOpen(false);
    host_->FireNewTest(config_.id, result);
  }
  // A malfunction that is already raised keeps its first report and kind; only the new error is
  // passed on.
  if (malfunction_.State() == AlarmBase::kNormal) {
    malfunction_.SetLink(reportId);
    malfunction_.SetKind(kind);
  }
  malfunction_.Process(1.0, algorithmError);
}

// Expects the caller to have set the result already. Clearing the open mark at the end makes a
// second call do nothing.
void CLldLine::OnTestBroken(CLldLeakTest& test) {
  if (!test.ReportOpen() || !host_) return;
  const int result = test.Result();
  logMessage(LOG_PRI_WARNING, "#{LLD;12;%d;%ld;%d;%d;%.5lf}#", config_.id, static_cast<long>(Seconds()), test.Kind(),
             result, test.Rate());
  if (auto open = host_->Reports().Find(config_.id, test.Kind())) {
    LldReport report = *open;
    report.ends = NowStamp();
    report.status = result;
    report.volume = 0.0;
    host_->Reports().Commit(report);
  }
  test.SetReportOpen(false);
  host_->FireNewTest(config_.id, result);
}

// A test that is not under way keeps its last result: only running tests, or tests whose
// report is still open, are ended.
void CLldLine::BreakPeriodicTests(int result) {
  for (int kind : {kTest01, kTest02}) {
    CLldLeakTest* t = Test(kind);
    if (!t || !(t->Running() || t->ReportOpen())) continue;
    t->SetResult(result);
    t->SetRunning(false);
    OnTestBroken(*t);
  }
}

// Like BreakPeriodicTests, but ends the catastrophic test as well.
void CLldLine::BreakRunningTests(int result) {
  for (int kind : {kTest01, kTest02, kTestCatastrophic}) {
    CLldLeakTest* t = Test(kind);
    if (!t || !(t->Running() || t->ReportOpen())) continue;
    t->SetResult(result);
    t->SetRunning(false);
    OnTestBroken(*t);
  }
}

}  // namespace zem::lld
