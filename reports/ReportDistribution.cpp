/*
 * Copies one generated document into the spool folder of a delivery kind that has recipients and
 * writes their info lines for it. DistributeReport cuts the file name from the generated path,
 * asks the set for the kind's count, and calls WriteSpoolInfo ahead of CopySpoolFile. Mail and fax
 * take the route through SpoolWithCompanion, which can place the companion as well.
 * RemoveGeneratedFiles deletes the files the copies are read from, so it has to run after
 * distribution.
 */
#include "reports/ReportDistribution.h"

#include "reports/SpoolFiles.h"

namespace zem::reports {
namespace {

const std::string kMailFolder = std::string(kSpoolFolder) + "\\mail";
const std::string kFaxFolder = std::string(kSpoolFolder) + "\\fax";
const std::string kSmsFolder = std::string(kSpoolFolder) + "\\sms";
const std::string kLpdFolder = std::string(kSpoolFolder) + "\\lpd";

// Mail and fax: the main document goes in only when one of its lines did; the companion
// when its info file exists.
void SpoolWithCompanion(const ReportRecipientSet& set, int kind, const std::string& folder, const std::string& name,
                        const std::string& generatedPath, CompanionReport& companion) {
  // The name already starts with its backslash, so it joins the folder directly; the companion's
  // file name has none and gets one below.
  const std::string destination = folder + name;
  // WriteSpoolInfo replaces spoolPath with the info file's path, so it is set afresh for each
  // folder; otherwise the fax pass would start from the mail pass's info file.
  if (companion.present) companion.spoolPath = folder + "\\" + companion.fileName;
  std::string info;
  set.WriteSpoolInfo(kind, destination, &info, &companion);
  if (!info.empty()) CopySpoolFile(generatedPath, destination);
  // By now spoolPath names the info file, which is why the copy's destination is built again from
  // folder and file name.
  if (companion.present && SpoolFileExists(companion.spoolPath))
    CopySpoolFile(companion.generatedPath, folder + "\\" + companion.fileName);
}

}  // namespace

std::int32_t FindCompanionTemplate(const std::string& generatedPath) {
  std::size_t cut = generatedPath.rfind('\\');
  if (cut == std::string::npos) cut = generatedPath.rfind('/');
  if (cut == std::string::npos) return 0;
  const std::string_view name = std::string_view(generatedPath).substr(cut + 1);
  if (name.starts_with("010208004")) return 10208005;
  if (name.starts_with("010208006")) return 10208007;
  return 0;
}

void DistributeReport(const ReportRecipientSet& set, const std::string& generatedPath, CompanionReport& companion,
                      bool maintenance) {
  const std::size_t cut = generatedPath.rfind('\\');
  // The name from the last backslash on, the backslash included.
  const std::string name = cut == std::string::npos ? "\\" + generatedPath : generatedPath.substr(cut);
  if (!maintenance && set.Count(kMailRecipient) > 0)
    SpoolWithCompanion(set, kMailRecipient, kMailFolder, name, generatedPath, companion);
  if (!maintenance && set.Count(kFaxRecipient) > 0)
    SpoolWithCompanion(set, kFaxRecipient, kFaxFolder, name, generatedPath, companion);
  if (!maintenance && (set.Count(kSmsGatewayRecipient) > 0 || set.Count(kSmsModemRecipient) > 0)) {
    // Both SMS kinds share one destination, so their lines meet in one info file and the document
    // is copied once.
    const std::string destination = kSmsFolder + name;
    set.WriteSpoolInfo(kSmsGatewayRecipient, destination, nullptr, nullptr);
    set.WriteSpoolInfo(kSmsModemRecipient, destination, nullptr, nullptr);
    CopySpoolFile(generatedPath, destination);
  }
  if (set.Count(kPrinterRecipient) > 0) {
    const std::string destination = kLpdFolder + name;
    set.WriteSpoolInfo(kPrinterRecipient, destination, nullptr, nullptr);
    CopySpoolFile(generatedPath, destination);
  }
}

void RemoveGeneratedFiles(const std::string& generatedPath, const CompanionReport& companion) {
  DeleteSpoolFile(generatedPath);
  if (companion.present) DeleteSpoolFile(companion.generatedPath);
}

}  // namespace zem::reports
