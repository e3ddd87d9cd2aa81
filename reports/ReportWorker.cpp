/*
 * Turns queued jobs into generated documents and hands these to the console printer or to a set of
 * recipients. Run takes jobs until the queue yields none and passes them one by one to ProcessJob.
 * Recipients are loaded before the generation because an alarm job takes its template arguments
 * from the loaded set. A job whose generation gives no path ends there, with nothing sent.
 */
#include "reports/ReportWorker.h"

#include "platform/com/Activation.h"
#include "reports/MaintenanceMode.h"
#include "reports/Report.h"
#include "reports/ReportDistribution.h"
#include "reports/SpoolFiles.h"
#include "reports/UserPreferences.h"

namespace zem::reports {
namespace {

// The alarm's times may hold something other than a date; the template then gets 0.0, which as a
// DATE is 30 December 1899.
DATE DateOrZero(const com::Variant& v) { return v.vt() == VT_DATE ? v.date() : 0.0; }

// A generated main document: the companion when its template has one.
CompanionReport MakeCompanion(CReport& report, const std::string& mainPath, const UserPreferences& preferences,
                              const ReportJob& job) {
  CompanionReport companion;
  const std::int32_t companionTemplate = FindCompanionTemplate(mainPath);
  // Template numbers up to 1 mean that there is no companion. This return and the one after a
  // failed generation leave companion.present unset, and the main report goes out alone.
  if (companionTemplate <= 1) return companion;
  const std::string path = report.Generate(companionTemplate, preferences, PlainArguments(job));
  if (path.empty()) return companion;
  companion.present = true;
  companion.generatedPath = path;
  companion.fileName = FileNameOf(path).value_or(path);
  return companion;
}

}  // namespace

std::vector<com::Variant> PlainArguments(const ReportJob& job) {
  return {com::Variant::I4(job.param2), com::Variant(job.param3)};
}

// The order is the template's contract. The fifth value is derived: 2 when checkedOut holds a
// date, else 1.
std::vector<com::Variant> AlarmArguments(const ReportAlarm& alarm, const ReportJob& job) {
  return {com::Variant::I4(alarm.signal),
          com::Variant::I4(alarm.objectId),
          com::Variant::Date(DateOrZero(alarm.occurs)),
          com::Variant::Date(DateOrZero(alarm.ends)),
          com::Variant::I2(alarm.checkedOut.vt() == VT_DATE ? 2 : 1),
          com::Variant::I4(alarm.link),
          com::Variant::I4(alarm.id),
          com::Variant::I4(job.param2),
          com::Variant(job.param3)};
}

// COM is initialized once for the thread, not per job, and released after the last job.
void ReportWorker::Run(CReport* report) {
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  while (std::optional<ReportJob> job = report->queue_.Take()) ProcessJob(*report, *job);
  CoUninitialize();
}

void ReportWorker::ProcessJob(CReport& report, const ReportJob& job) {
  UserPreferences preferences;
  if (job.outputMedia == 0) {
    LoadUserPreferences(job.user, &preferences);
    const std::string path = report.Generate(job.reportTemplate, preferences, PlainArguments(job));
    if (!path.empty()) report.Print(com::Bstr(job.user), com::Bstr(path), 0);
    return;
  }
  ReportRecipientSet set;
  // A set that cannot be loaded counts as empty.
  LoadReportRecipients(job.outputMedia, job.alarmId, set);
  LoadUserPreferences(job.user, &preferences);
  // Without recipients the report is still generated, with the plain arguments even for an alarm
  // job, and its file is deleted at once.
  if (set.Total() == 0) {
    const std::string path = report.Generate(job.reportTemplate, preferences, PlainArguments(job));
    if (!path.empty()) DeleteSpoolFile(path);
    return;
  }
  set.copies = preferences.copies;
  bool maintenance = false;
  std::string path;
  CompanionReport companion;
  // An alarm job gets the alarm arguments and the maintenance check but no companion; any other
  // job may get a companion and leaves maintenance false.
  if (job.alarmId != 0) {
    path = report.Generate(job.reportTemplate, preferences, AlarmArguments(set.alarm, job));
    maintenance = ReadMaintenanceMode() != 0;
  } else {
    path = report.Generate(job.reportTemplate, preferences, PlainArguments(job));
    if (!path.empty()) companion = MakeCompanion(report, path, preferences, job);
  }
  if (path.empty()) return;
  DistributeReport(set, path, companion, maintenance);
  // Only after the distribution, which works from these files.
  RemoveGeneratedFiles(path, companion);
}

}  // namespace zem::reports
