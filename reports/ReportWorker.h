// The worker of a Report object: takes the queued jobs in order and turns each into a
// printed or spooled report.
#pragma once

#include <vector>

#include "platform/com/Variant.h"
#include "reports/ReportJobQueue.h"
#include "reports/ReportRecipients.h"

namespace zem::reports {

class CReport;

// The template's argument lists: the plain one (lParam2, bsParam3) and the alarm one
// (signal, object, occurs, ends, acknowledgement state, link, id, lParam2, bsParam3).
std::vector<com::Variant> PlainArguments(const ReportJob& job);
std::vector<com::Variant> AlarmArguments(const ReportAlarm& alarm, const ReportJob& job);

class ReportWorker {
 public:
  // The thread's body: jobs until the queue is stopped.
  static void Run(CReport* report);
  // One job: console printer (lOutputMedia 0), else the recipients of the action.
  static void ProcessJob(CReport& report, const ReportJob& job);
};

}  // namespace zem::reports
