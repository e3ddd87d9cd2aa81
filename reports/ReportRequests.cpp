// The members of Report that run on their callers' threads: RequestXML, Print and
// RequestReportAsXML.
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/com/Activation.h"
#include "platform/devices/DeviceService.h"
#include "platform/log/Log.h"
#include "platform/os/Utf8.h"
#include "reports/ConsoleFile.h"
#include "reports/ImportReportData.h"
#include "reports/Report.h"
#include "reports/ReportGeneration.h"
#include "reports/ReportRecipients.h"
#include "reports/ReportWorker.h"
#include "reports/SpoolFiles.h"

namespace zem::reports {
namespace {

// RequestXML puts this UTF-8 byte order mark in front of a generated file that does not begin with
// it.
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::size_t kMaxDocumentBytes = 64 * 1024 * 1024;
// Stack of the thread that RequestReportAsXML starts: 2 MiB, whatever stack its caller runs on.
constexpr std::size_t kAsXmlStackBytes = 2 * 1024 * 1024;
const std::string kPrinterSpoolFolder = std::string(kSpoolFolder) + "\\lpd";

// The HRESULT as signed decimal text: S_OK gives "0", E_FAIL (0x80004005) gives "-2147467259". The
// longest result has 11 characters, so 16 bytes hold it with its terminator.
std::string ResultText(HRESULT hr) {
  char text[16];
  std::snprintf(text, sizeof text, "%ld", static_cast<long>(static_cast<std::int32_t>(hr)));
  return text;
}

// A file of the report's temporary folder, by its real location: nothing else may be
// moved into the printer spool (the database, say, or the data folder itself).
bool IsTemporaryReportFile(std::string_view consolePath) {
  const auto file = MapSpoolPath(consolePath);
  const auto folder = MapSpoolPath(kReportTmpFolder);
  if (!file || !folder) return false;
  std::error_code ec;
  // Resolves symbolic links and ".." before the comparison, and also accepts a path whose last
  // parts do not exist yet.
  const std::filesystem::path real = std::filesystem::weakly_canonical(*file, ec);
  if (ec) return false;
  const std::filesystem::path base = std::filesystem::weakly_canonical(*folder, ec);
  if (ec) return false;
  const auto [end, rest] = std::mismatch(base.begin(), base.end(), real.begin(), real.end());
  if (end != base.end() || rest == real.end()) return false;
  // A name that is not there yet is left to the move; a folder is no document.
  const std::filesystem::file_status status = std::filesystem::status(real, ec);
  return !std::filesystem::exists(status) || std::filesystem::is_regular_file(status);
}

}  // namespace

// Turns one generated report into a template, fills it with the caller's parameters and prints the
// outcome, all on the caller's thread. The result starts as E_FAIL, becomes S_OK once a file was
// generated, and then takes the HRESULT of the import and, if that succeeded, of Print. The same
// value goes out as text in *pbsOutputXml, which may be null. The session id is not used.
HRESULT CReport::RequestXML(const com::Bstr& bsUser, std::int32_t lReportId, const com::Bstr&,
                            std::int32_t lDeviceId, const com::Bstr& bsParameters, com::Bstr* pbsOutputXml) {
  if (pbsOutputXml) *pbsOutputXml = com::Bstr();
  UserPreferences preferences;
  LoadUserPreferences(bsUser.view(), &preferences);
  const std::string path = Generate(lReportId, preferences, {com::Variant()});
  HRESULT result = E_FAIL;
  if (!path.empty()) {
    result = S_OK;
    const std::u16string generated = zem::os::Utf8ToUtf16(path);
    // A file that cannot be read is left as it is; only one that was read and lacks the mark is
    // rewritten.
    if (auto content = ReadConsoleFile(generated, kMaxDocumentBytes); content && !content->starts_with(kUtf8Mark))
      ReplaceConsoleFile(generated, std::string(kUtf8Mark) + *content);
    const std::optional<std::string> name = FileNameOf(path);
    if (name && !name->empty()) {
      // The template gets a longer name so that the data file can have the plain one in the same
      // folder: "r1.xml" gives the template "r1.xml.gui" and the data file "r1.xml".
      const std::string templatePath = std::string(kReportTmpFolder) + "\\" + *name + ".gui";
      const std::string dataPath = std::string(kReportTmpFolder) + "\\" + *name;
      if (MoveSpoolFile(path, templatePath)) {
        result = ImportReportData(templatePath, dataPath, bsParameters.view());
        if (SUCCEEDED(result)) result = Print(bsUser, com::Bstr(dataPath), lDeviceId);
        // Both work files go whatever the import and Print returned. Print has moved the data file
        // away when there was a console printer; otherwise it is still here.
        DeleteSpoolFile(dataPath);
        DeleteSpoolFile(templatePath);
      }
    }
  }
  if (pbsOutputXml) *pbsOutputXml = com::Bstr(ResultText(result));
  return result;
}

// Moves a finished document into the console printer's spool folder, under its own file name. Each
// way out returns S_OK, also for a refused file or a missing printer, so a caller cannot tell from
// the result whether anything was spooled. The device id is not used.
HRESULT CReport::Print(const com::Bstr& bsUser, const com::Bstr& bsTemporaryFileName, std::int32_t) {
  const std::optional<std::string> name = FileNameOf(bsTemporaryFileName.view());
  if (!name || name->empty()) return S_OK;
  if (!IsTemporaryReportFile(bsTemporaryFileName.view())) {
    logMessage(LOG_PRI_WARNING, "report: Print refused for %s: not a file of %s", bsTemporaryFileName.c_str(),
               kReportTmpFolder);
    return S_OK;
  }
  UserPreferences preferences;
  LoadUserPreferences(bsUser.view(), &preferences);
  ReportRecipientSet set;
  set.copies = preferences.copies;
  const std::string destination = kPrinterSpoolFolder + "\\" + *name;
  ReportRecipient printer;
  // Without a console printer the document stays where it is.
  if (!zem::devices::CurrentDeviceService().ConsolePrinterName(printer.target) || printer.target.empty())
    return S_OK;
  printer.type = kPrinterRecipient;
  set.Add(kPrinterRecipient, printer);
  std::string info;
  // Called before the move, so that what it writes for this destination is in place when the
  // document arrives.
  set.WriteSpoolInfo(kPrinterRecipient, destination, &info, nullptr);
  MoveSpoolFile(bsTemporaryFileName.view(), destination);
  return S_OK;
}

// Input and output of one RunAsXml thread. It lives on the stack of RequestReportAsXML and needs
// no lock: the caller fills it before the thread starts and reads it only after the join.
struct CReport::AsXmlCall {
  CReport* report;
  UserPreferences preferences;
  std::int32_t reportTemplate;
  ReportJob arguments;
  std::string macros;
  HRESULT result = E_FAIL;
  com::Bstr output;
};

// Thread body of RequestReportAsXML: generates the data file, reads it into call.output and
// deletes it. The result stays E_FAIL unless the content was read.
void* CReport::RunAsXml(void* argument) {
  auto& call = *static_cast<AsXmlCall*>(argument);
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::string path;
  {
    // The macro text belongs to this generation: set and cleared under the generation lock.
    std::lock_guard guard(call.report->generationLock_);
    PrinterArea& area = call.report->areas_[kGenerationArea];
    area.macros = call.macros;
    path = CurrentReportGenerator().GenerateDataXml(area, call.reportTemplate, call.preferences,
                                                    PlainArguments(call.arguments));
    area.macros.clear();
  }
  // The generation lock is already released here, so other generations do not wait while this file
  // is read.
  if (!path.empty()) {
    if (auto content = ReadConsoleFile(zem::os::Utf8ToUtf16(path), kMaxDocumentBytes)) {
      call.output = com::Bstr(std::move(*content));
      call.result = S_OK;
    }
    // Deleted also when it could not be read, so no data file is left behind by a failed call.
    DeleteSpoolFile(path);
  }
  CoUninitialize();
  return nullptr;
}

// Runs the generation on a thread of its own, with its own COM initialization and stack size, but
// waits for it, so the call is synchronous. Output media, device and the first parameter are not
// used; only lParam2 and bsParam3 reach the template.
HRESULT CReport::RequestReportAsXML(const com::Bstr& bsUser, std::int32_t lReportTemplate, std::int32_t,
                                    std::int32_t, std::int32_t lParam2, const com::Bstr& bsParam3,
                                    const com::Bstr& bsMacros, com::Bstr* pbsOutputXml) {
  AsXmlCall call{this, {}, lReportTemplate, ReportJob{}, bsMacros.str(), E_FAIL, com::Bstr()};
  call.arguments.param2 = lParam2;
  call.arguments.param3 = bsParam3.str();
  LoadUserPreferences(bsUser.view(), &call.preferences);
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, kAsXmlStackBytes);
  pthread_t thread;
  const bool started = pthread_create(&thread, &attributes, &CReport::RunAsXml, &call) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) {
    if (pbsOutputXml) *pbsOutputXml = com::Bstr();
    return E_FAIL;
  }
  // The join must come before any return after a successful start, because the thread works on the
  // local variable call.
  pthread_join(thread, nullptr);
  if (pbsOutputXml) *pbsOutputXml = call.output;
  return call.result;
}

}  // namespace zem::reports
