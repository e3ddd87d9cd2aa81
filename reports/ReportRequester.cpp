/*
 * Passes report requests on to a report manager obtained anew for each call. The methods of
 * CReportRequester share ForwardToReportManager, which retries the creation until a deadline and
 * blocks the calling thread meanwhile, then they hand over their arguments unchanged.
 */
#include "reports/ReportRequester.h"

#include "common/CreatePeer.h"
#include "common/TickDeadline.h"
#include "platform/log/Log.h"
#include "platform/os/Clock.h"

namespace zem::reports {

com::ComPtr<IReportManager> ForwardToReportManager() {
  TickDeadline deadline;
  deadline.Start(kManagerDeadlineMs);
  com::ComPtr<IReportManager> manager;
  // Creation is tried at least once. The deadline is checked after the sleep, so the wait can run
  // past it by a retry interval, and no further attempt follows once it has expired.
  while (FAILED(CreatePeer(CLSID_ReportManager, &manager))) {
    zem::os::SleepMs(kManagerRetryMs);
    if (deadline.Expired()) {
      logMessage(LOG_PRI_WARNING, "report: no %s within %u ms; the request is dropped", kReportManagerProgId,
                 static_cast<unsigned>(kManagerDeadlineMs));
      return {};
    }
  }
  return manager;
}

HRESULT CReportRequester::Request(const com::Bstr& bsUser, std::int32_t lReportTemplate, std::int32_t lOutputMedia,
                                  std::int32_t lParam1, std::int32_t lParam2, const com::Bstr& bsParam3) {
  // S_OK comes back with or without a manager, and the manager's own result is not passed on, so
  // it does not tell that a report was made.
  if (const auto manager = ForwardToReportManager())
    manager->Request(bsUser, lReportTemplate, lOutputMedia, lParam1, lParam2, bsParam3);
  return S_OK;
}

HRESULT CReportRequester::RequestXML(const com::Bstr& bsUser, std::int32_t lReportId, const com::Bstr& bsSessionId,
                                     std::int32_t lDeviceId, const com::Bstr& bsParameters,
                                     com::Bstr* pbsOutputXml) {
  // Without a manager *pbsOutputXml is not touched, so the caller has to initialise it.
  if (const auto manager = ForwardToReportManager())
    manager->RequestXML(bsUser, lReportId, bsSessionId, lDeviceId, bsParameters, pbsOutputXml);
  return S_OK;
}

HRESULT CReportRequester::Print(const com::Bstr& bsUser, const com::Bstr& bsTemporaryFileName,
                                std::int32_t lDeviceId) {
  if (const auto manager = ForwardToReportManager()) manager->Print(bsUser, bsTemporaryFileName, lDeviceId);
  return S_OK;
}

}  // namespace zem::reports
