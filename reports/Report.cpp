/*
 * Runs the report object's calls over one worker thread and a job queue. Request only queues a job
 * for the worker, while ParseReport converts a document in the caller's own thread. Separate
 * mutexes guard the worker's life, the rendering areas and generation, so a rendering need not
 * wait for a running generation.
 */
#include "reports/Report.h"

#include <memory>

#include "common/ModuleVersion.h"
#include "common/WriterRule.h"
#include "platform/log/Log.h"
#include "platform/os/Clock.h"
#include "platform/os/NamedMutex.h"
#include "reports/MaintenanceMode.h"
#include "reports/ReportGeneration.h"
#include "reports/ReportSettings.h"
#include "reports/ReportWorker.h"
#include "reports/SessionFiles.h"

namespace zem::reports {
namespace {

constexpr const char* kReportBuildDate = "2015.12.03";
constexpr std::size_t kMaxSpooledNameChars = 260;

// The banner goes out once per system: from the process that first opens the instance
// mutex, which keeps it open for its life.
void LogBannerOncePerSystem() {
  static std::mutex holderLock;
  static std::unique_ptr<zem::os::NamedMutex> instance;
  std::lock_guard guard(holderLock);
  if (instance) return;
  bool existed = false;
  auto opened = zem::os::NamedMutex::Create("REPORT_UNIT_INSTANCE_MUTEX", false, &existed);
  // When the mutex already existed, instance stays empty, so a later object in this process tries
  // again.
  if (!opened || existed) return;
  instance = std::move(opened);
  ModuleVersion version(ZEM_THIS_MODULE);
  const char* fileVersion = SUCCEEDED(version.Load()) ? version.QueryValue(3) : "";
  logMessage(LOG_PRI_INFO, "report: version %s - %s", fileVersion, kReportBuildDate);
}

}  // namespace

CReport::CReport() {
  AddConnectionPoint(_IReportEvents::kIid);
  // Started in the body, not in the initializer list: worker_ is declared before areas_ and
  // generationLock_, which must exist before the thread can use them.
  worker_ = std::thread(&ReportWorker::Run, this);
  LogBannerOncePerSystem();
}

CReport::~CReport() {
  // The thread must be joined before the members go: it works on this object, and destroying a
  // joinable std::thread ends the process.
  StopWorker();
  if (const std::size_t dropped = queue_.Size(); dropped > 0)
    logMessage(LOG_PRI_INFO, "report: %zu queued report jobs dropped with their object", dropped);
}

void CReport::StopWorker() {
  // Held through the join, so a second caller waits and then finds nothing to join. The worker
  // itself must not come here, as it would wait for its own end.
  std::lock_guard guard(workerLock_);
  if (!worker_.joinable()) return;
  // The job in hand is finished; no further job is taken.
  queue_.Stop();
  worker_.join();
}

bool CReport::WorkerRunning() const {
  std::lock_guard guard(workerLock_);
  return worker_.joinable();
}

PrinterArea CReport::Area(PrinterAreaIndex index) const {
  std::lock_guard guard(areasLock_);
  return areas_[index];
}

std::string CReport::Generate(std::int32_t reportTemplate, const UserPreferences& preferences,
                              const std::vector<com::Variant>& arguments) {
  // Held for the whole generation and not recursive, so a caller must not hold it already.
  std::lock_guard guard(generationLock_);
  return CurrentReportGenerator().GenerateDataXml(areas_[kGenerationArea], reportTemplate, preferences, arguments);
}

HRESULT CReport::Request(const com::Bstr& bsUser, std::int32_t lReportTemplate, std::int32_t lOutputMedia,
                         std::int32_t lParam1, std::int32_t lParam2, const com::Bstr& bsParam3) {
  queue_.Push(ReportJob{bsUser.str(), lReportTemplate, lOutputMedia, lParam1, lParam2, bsParam3.str()});
  // The job is queued before the wait, so the worker can go on with it while the caller sleeps.
  if (lOutputMedia == 0) zem::os::SleepMs(ConsolePrintWaitMs());
  return S_OK;
}

HRESULT CReport::SessionExpired(const com::Bstr& bsSessionId) {
  DeleteSessionFiles(bsSessionId.view());
  return S_OK;
}

HRESULT CReport::get_MaintenanceMode(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = ReadMaintenanceMode();
  return S_OK;
}

HRESULT CReport::put_MaintenanceMode(std::int32_t newVal) {
  // It silences the mail, fax and SMS alarm reports: the caller is logged (writer rule).
  if (!AllowWriter("IReport::MaintenanceMode", kReportSettingsKey)) return E_ACCESSDENIED;
  WriteMaintenanceMode(newVal);
  return S_OK;
}

HRESULT CReport::ParseReport(std::int32_t iReportMedium, const com::Bstr& bsTemporaryFileName,
                             com::Bstr* pbsReportFileName) {
  if (!pbsReportFileName) return E_POINTER;
  *pbsReportFileName = com::Bstr();
  // A name of 260 characters passes, one of 261 fails; the result was emptied above, so a failure
  // leaves no old text in it.
  if (bsTemporaryFileName.Length() > kMaxSpooledNameChars) return E_FAIL;
  PrinterAreaIndex area;
  int medium;
  // Device numbers are not medium numbers: device 1 becomes medium 4 (SMS), 2 becomes 3 (mail), 3
  // becomes 1 (fax) and 5 becomes 2 (printer).
  switch (iReportMedium) {
    case 1: area = kSmsArea; medium = kSmsMedium; break;
    case 2: area = kMailArea; medium = kMailMedium; break;
    case 3: area = kFaxArea; medium = kFaxMedium; break;
    case 5: area = kLpdArea; medium = kPrinterMedium; break;
    default: return E_FAIL;  // 4 httpd and any other device
  }
  int pages = 0;
  // Held for the whole conversion, because the area goes in by reference and its size may be
  // written back.
  std::lock_guard guard(areasLock_);
  std::string output = CurrentReportGenerator().ConvertForMedium(areas_[area], bsTemporaryFileName.str(), medium, &pages);
  if (output.empty()) return E_FAIL;
  *pbsReportFileName = com::Bstr(std::move(output));
  return S_OK;
}

HRESULT CReport::SetPrinterArea(std::int32_t iWidth, std::int32_t iHeight) {
  std::lock_guard guard(areasLock_);
  // Only the printer's area changes, and each side on its own: a width of 576 with a height of 0
  // sets the width and keeps the height.
  areas_[kLpdArea].SetHeight(iHeight);
  areas_[kLpdArea].SetWidth(iWidth);
  return S_OK;
}

HRESULT CReport::get_Mode(std::int32_t*) { return E_NOTIMPL; }

HRESULT CReport::put_Mode(std::int32_t newVal) {
  // Returns only after the job in hand is finished. A later 0 does not start the worker again.
  if (newVal != 0) StopWorker();
  return S_OK;
}

}  // namespace zem::reports
