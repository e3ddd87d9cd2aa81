// CReport (coclass Report, "ReportUnit.Report"): IReport, IParser, source _IReportEvents.
//
// An object owns a job queue and one worker thread (ReportWorker.cpp) that generates each
// queued report and prints it on the console printer or spools it for the recipients of
// an action. Generations on one object run one at a time (the generation lock), so the
// macro text of its generation area belongs to one report at a time. IParser renders a
// spooled document for one delivery device with that device's area; a non-zero Mode stops
// the worker (the spooler's objects serve IParser only).
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/interfaces/ReportUnit.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Object.h"
#include "reports/PrinterArea.h"
#include "reports/ReportJobQueue.h"
#include "reports/UserPreferences.h"

namespace zem::reports {

// The five areas: generation, then one per rendering device.
enum PrinterAreaIndex : std::size_t { kGenerationArea = 0, kLpdArea, kMailArea, kSmsArea, kFaxArea, kAreaCount };

class CReport final : public com::Object<CReport, IReport, IParser, com::ConnectionPointContainerImpl> {
 public:
  CReport();

  // IReport
  HRESULT Request(const com::Bstr& bsUser, std::int32_t lReportTemplate, std::int32_t lOutputMedia,
                  std::int32_t lParam1, std::int32_t lParam2, const com::Bstr& bsParam3) override;
  HRESULT SessionExpired(const com::Bstr& bsSessionId) override;
  HRESULT RequestXML(const com::Bstr& bsUser, std::int32_t lReportId, const com::Bstr& bsSessionId,
                     std::int32_t lDeviceId, const com::Bstr& bsParameters, com::Bstr* pbsOutputXml) override;
  HRESULT Print(const com::Bstr& bsUser, const com::Bstr& bsTemporaryFileName, std::int32_t lDeviceId) override;
  HRESULT get_MaintenanceMode(std::int32_t* pVal) override;
  HRESULT put_MaintenanceMode(std::int32_t newVal) override;
  HRESULT RequestReportAsXML(const com::Bstr& bsUser, std::int32_t lReportTemplate, std::int32_t lOutputMedia,
                             std::int32_t lParam1, std::int32_t lParam2, const com::Bstr& bsParam3,
                             const com::Bstr& bsMacros, com::Bstr* pbsOutputXml) override;

  // IParser
  HRESULT ParseReport(std::int32_t iReportMedium, const com::Bstr& bsTemporaryFileName,
                      com::Bstr* pbsReportFileName) override;
  HRESULT SetPrinterArea(std::int32_t iWidth, std::int32_t iHeight) override;
  HRESULT get_Mode(std::int32_t* pVal) override;
  HRESULT put_Mode(std::int32_t newVal) override;

  // GenerateDataXml of the generator in force on the generation area, under the
  // generation lock: the document's path, or empty.
  std::string Generate(std::int32_t reportTemplate, const UserPreferences& preferences,
                       const std::vector<com::Variant>& arguments);

  // For tests: a copy of an area; whether the worker runs; the jobs waiting.
  PrinterArea Area(PrinterAreaIndex index) const;
  bool WorkerRunning() const;
  std::size_t QueuedJobs() const { return queue_.Size(); }

 protected:
  ~CReport() override;

 private:
  friend class ReportWorker;
  struct AsXmlCall;

  void StopWorker();
  static void* RunAsXml(void* call);

  ReportJobQueue queue_;
  mutable std::mutex workerLock_;
  std::thread worker_;
  mutable std::mutex areasLock_;  // the rendering areas
  std::array<PrinterArea, kAreaCount> areas_{};
  std::mutex generationLock_;
};

}  // namespace zem::reports
