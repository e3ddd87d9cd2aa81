/*
 * Forwards the COM calls to two process-wide objects: the watchdog service, whose pointer is kept
 * here, and the group executor, which is fetched anew for each call. A forwarding method takes its
 * pointer once, answers E_FAIL when it is null, and hands signed COM cookies and timeouts on as
 * unsigned values. Calls that change a client list log their caller only when the service reports
 * a change, so renewals and pings leave no log line.
 */
#include "supervisor/WatchdogObject.h"

#include <atomic>

#include "common/WriterRule.h"
#include "supervisor/GroupExecutor.h"

namespace zem::supervisor {
namespace {

// Does not own the service. Whoever sets it must keep the service alive while calls may run,
// because a call goes on with the pointer it loaded even after a later store of null.
std::atomic<WatchdogService*> currentService{nullptr};

}  // namespace

void SetWatchdogService(WatchdogService* service) { currentService.store(service); }

HRESULT CWatchdog::GetFileVersionInfo(zem::com::Variant*) { return E_NOTIMPL; }

HRESULT CWatchdog::RestartApplication(const zem::com::Bstr& bsApplicationName, const zem::com::Bstr&) {
  GroupExecutor* executor = CurrentGroupExecutor();
  if (executor == nullptr) return E_FAIL;
  return executor->RestartApplication(bsApplicationName.IsNull() ? nullptr : bsApplicationName.c_str());
}

HRESULT CWatchdog::ExecuteGroup(const zem::com::Bstr& bsGroupName) {
  GroupExecutor* executor = CurrentGroupExecutor();
  if (executor == nullptr) return E_FAIL;
  return executor->ExecuteGroup(bsGroupName.IsNull() ? nullptr : bsGroupName.c_str());
}

HRESULT CWatchdog::ProcWdtResume(std::int32_t cookie, std::int32_t tmout, const zem::com::Bstr& bsGroupName) {
  WatchdogService* service = currentService.load();
  if (service == nullptr) return E_FAIL;
  // A null BSTR is the one way a caller can pass no group.
  const long hr = service->ProcWdtResume(static_cast<std::uint32_t>(cookie), static_cast<std::uint32_t>(tmout),
                                         bsGroupName.IsNull() ? nullptr : bsGroupName.c_str());
  // S_FALSE means the renewal of a known client. The COM caller gets S_OK for it as for a new one,
  // and only the log line is left out; error codes pass unchanged.
  if (hr == S_FALSE) return S_OK;
  if (hr == S_OK) zem::LogWriter("ProcWdtResume");
  return hr;
}

HRESULT CWatchdog::ProcWdtSuspend(std::int32_t cookie) {
  WatchdogService* service = currentService.load();
  if (service == nullptr) return E_FAIL;
  // An unknown cookie still gets S_OK; the result decides only about the log line.
  if (service->ProcWdtSuspend(static_cast<std::uint32_t>(cookie))) zem::LogWriter("ProcWdtSuspend");
  return S_OK;
}

HRESULT CWatchdog::ProcWdtPing(std::int32_t cookie) {
  WatchdogService* service = currentService.load();
  if (service == nullptr) return E_FAIL;
  service->ProcWdtPing(static_cast<std::uint32_t>(cookie));
  return S_OK;
}

HRESULT CWatchdog::Resume(std::int32_t cookie, std::int32_t tmout) {
  WatchdogService* service = currentService.load();
  if (service == nullptr) return E_FAIL;
  if (service->Resume(static_cast<std::uint32_t>(cookie), static_cast<std::uint32_t>(tmout))) zem::LogWriter("Resume");
  return S_OK;
}

HRESULT CWatchdog::Suspend(std::int32_t cookie) {
  WatchdogService* service = currentService.load();
  if (service == nullptr) return E_FAIL;
  if (service->Suspend(static_cast<std::uint32_t>(cookie))) zem::LogWriter("Suspend");
  return S_OK;
}

HRESULT CWatchdog::Ping(std::int32_t cookie) {
  WatchdogService* service = currentService.load();
  if (service == nullptr) return E_FAIL;
  service->Ping(static_cast<std::uint32_t>(cookie));
  return S_OK;
}

}  // namespace zem::supervisor
