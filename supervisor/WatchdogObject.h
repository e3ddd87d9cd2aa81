// The coclass Watchdog: IVersionInfo (default) and IWatchdog over the process's
// watchdog service; RestartApplication and ExecuteGroup over the process's group
// executor (GroupExecutor.h).
#pragma once

#include "common/interfaces/Watchdog.h"
#include "platform/com/Object.h"
#include "supervisor/WatchdogService.h"

namespace zem::supervisor {

// The service the objects of this process use (null: every call answers E_FAIL).
void SetWatchdogService(WatchdogService* service);

class CWatchdog final : public zem::com::Object<CWatchdog, IVersionInfo, IWatchdog> {
 public:
  // IVersionInfo
  HRESULT GetFileVersionInfo(zem::com::Variant* pVal) override;
  HRESULT RestartApplication(const zem::com::Bstr& bsApplicationName, const zem::com::Bstr& bsParameters) override;
  HRESULT ExecuteGroup(const zem::com::Bstr& bsGroupName) override;
  HRESULT ProcWdtResume(std::int32_t cookie, std::int32_t tmout, const zem::com::Bstr& bsGroupName) override;
  HRESULT ProcWdtSuspend(std::int32_t cookie) override;
  HRESULT ProcWdtPing(std::int32_t cookie) override;
  // IWatchdog
  HRESULT Resume(std::int32_t cookie, std::int32_t tmout) override;
  HRESULT Suspend(std::int32_t cookie) override;
  HRESULT Ping(std::int32_t cookie) override;

 protected:
  ~CWatchdog() override = default;
};

}  // namespace zem::supervisor
