// A stand-in for the supervisor's Watchdog ("ZEMINIT.Watchdog"), registered under the
// watchdog's own identities: logs every call as "watchdog <call> <cookie> [<time-out>]"
// (Ping at priority 7, the others at 6).
#include "common/interfaces/Watchdog.h"
#include "platform/com/Module.h"
#include "platform/log/Log.h"

namespace zem::test {
namespace {

class CFakeWatchdog final : public zem::com::Object<CFakeWatchdog, IWatchdog> {
 public:
  HRESULT Resume(std::int32_t cookie, std::int32_t tmout) override {
    logMessage(LOG_PRI_INFO, "watchdog Resume %x %d", static_cast<unsigned>(cookie), tmout);
    return S_OK;
  }
  HRESULT Suspend(std::int32_t cookie) override {
    logMessage(LOG_PRI_INFO, "watchdog Suspend %x", static_cast<unsigned>(cookie));
    return S_OK;
  }
  HRESULT Ping(std::int32_t cookie) override {
    logMessage(LOG_PRI_DEBUG, "watchdog Ping %x", static_cast<unsigned>(cookie));
    return S_OK;
  }

 protected:
  ~CFakeWatchdog() override = default;
};

const zem::com::TypeLibInfo& TypeLibrary() {
  static const zem::com::TypeLibInfo lib{
      .libid = LIBID_ZEMINITLib,
      .majorVersion = 1,
      .minorVersion = 0,
      .name = "ZEMINITLib",
      .helpString = "Watchdog stand-in",
      .interfaces = {&IWatchdog::Describe()},
      .coclasses = {{.clsid = CLSID_Watchdog,
                     .name = "Watchdog",
                     .description = "Watchdog Class",
                     .progId = "ZEMINIT.Watchdog.1",
                     .versionIndependentProgId = kWatchdogProgId,
                     .interfaces = {&IWatchdog::Describe()},
                     .sources = {},
                     .classObject = &zem::com::ClassFactory<CFakeWatchdog>::Instance}}};
  return lib;
}

}  // namespace
}  // namespace zem::test

ZEM_COM_MODULE(zem::test::TypeLibrary)
