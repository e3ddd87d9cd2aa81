// Placing a generated report into the spool folders of its recipients, with the
// companion report that technicians receive, and removing the generated files after.
#pragma once

#include <cstdint>
#include <string>

#include "reports/ReportRecipients.h"

namespace zem::reports {

// The companion template of a generated document (its name begins with the template
// number as nine digits): 10208005 for "010208004...", 10208007 for "010208006...", else 0.
std::int32_t FindCompanionTemplate(const std::string& generatedPath);

// Serves the kinds in the order mail, fax, SMS (2 and 5 in one info file), printer; with
// the maintenance flag set only the printer. Each kind writes its info lines before the
// document is copied into its folder; a document none of whose lines went into the main
// info file is not copied there (mail, fax).
void DistributeReport(const ReportRecipientSet& set, const std::string& generatedPath, CompanionReport& companion,
                      bool maintenance);

// Deletes the generated document and, when present, the generated companion.
void RemoveGeneratedFiles(const std::string& generatedPath, const CompanionReport& companion);

}  // namespace zem::reports
