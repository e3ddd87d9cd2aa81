/*
 * Hands out the report generator in use and supplies the built-in one, which copies a template
 * file instead of generating data. A generator set through SetReportGenerator takes precedence,
 * otherwise the static copy generator answers. An empty string from a method of the built-in
 * generator means that no file was produced.
 */
#include <atomic>
#include <cstdio>

#include "platform/log/Log.h"
#include "platform/os/Utf8.h"
#include "reports/ReportFileNames.h"
#include "reports/ReportFolders.h"
#include "reports/ReportGeneration.h"
#include "reports/SpoolFiles.h"

namespace zem::reports {
namespace {

TemplateCopyGenerator g_templateCopy;
std::atomic<ReportGenerator*> g_installedGenerator{nullptr};

}  // namespace

ReportGenerator& CurrentReportGenerator() {
  ReportGenerator* installed = g_installedGenerator.load();
  return installed ? *installed : g_templateCopy;
}

// Only the pointer is stored, so the generator must stay alive while it is set; nullptr brings the
// template copy back.
void SetReportGenerator(ReportGenerator* generator) { g_installedGenerator.store(generator); }

std::string TemplateCopyGenerator::GenerateDataXml(PrinterArea&, std::int32_t templateNumber,
                                                   const UserPreferences& preferences,
                                                   const std::vector<com::Variant>&) {
  char base[24];
  // Number 42 becomes "000000042", the base name of both the template and its copy.
  std::snprintf(base, sizeof base, "%09ld", static_cast<long>(templateNumber));
  // This comes first because the target name below reads the language back through
  // ReportLanguage().
  SetReportLanguage(preferences.language);
  std::u16string templatePath;
  if (FindTemplateFile(zem::os::Utf8ToUtf16(std::string(base) + ".xml"), &templatePath) != 0) {
    logMessage(LOG_PRI_WARNING, "report: template %s.xml not found", base);
    return {};
  }
  const std::string target = std::string(kReportDataFolder) + "\\" + base + "-" +
                             zem::os::Utf16ToUtf8(MakeTimeStamp()) + "-" +
                             zem::os::Utf16ToUtf8(ReportLanguage()) + ".xml";
  const std::string source = zem::os::Utf16ToUtf8(templatePath);
  // The folder is made before the copy, since copying a file does not create its parents.
  if (!MakeSpoolFolder(kReportDataFolder) || !CopySpoolFile(source, target)) return {};
  logMessage(LOG_PRI_INFO, "report: %s is a copy of the template %s, not the output of the generation pipeline",
             target.c_str(), source.c_str());
  return target;
}

std::string TemplateCopyGenerator::ConvertForMedium(PrinterArea&, const std::string& spooledPath, int medium,
                                                    int*) {
  logMessage(LOG_PRI_INFO, "report: no renderer for medium %d yet; %s not converted", medium, spooledPath.c_str());
  return {};
}

}  // namespace zem::reports
