// CReportRequester (coclass ReportRequester, "ReportUnit.ReportRequester"): the report
// requests of modules outside the report spooler. Each call goes to the spooler's
// ReportSvc.ReportManager, wherever it runs (in-process or a local server); the requester
// returns S_OK whatever happened, also when no manager answered within 15 s.
#pragma once

#include "common/interfaces/ReportUnit.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Object.h"

namespace zem::reports {

inline constexpr std::uint32_t kManagerDeadlineMs = 15000;
inline constexpr std::uint32_t kManagerRetryMs = 200;

// Creates ReportSvc.ReportManager, again every 200 ms (the clock seam) until the tick
// count passes 15 s from the start; null when none was obtained.
com::ComPtr<IReportManager> ForwardToReportManager();

class CReportRequester final : public com::Object<CReportRequester, IReportRequester> {
 public:
  HRESULT Request(const com::Bstr& bsUser, std::int32_t lReportTemplate, std::int32_t lOutputMedia,
                  std::int32_t lParam1, std::int32_t lParam2, const com::Bstr& bsParam3) override;
  HRESULT RequestXML(const com::Bstr& bsUser, std::int32_t lReportId, const com::Bstr& bsSessionId,
                     std::int32_t lDeviceId, const com::Bstr& bsParameters, com::Bstr* pbsOutputXml) override;
  HRESULT Print(const com::Bstr& bsUser, const com::Bstr& bsTemporaryFileName, std::int32_t lDeviceId) override;

 protected:
  ~CReportRequester() override = default;
};

}  // namespace zem::reports
