// A stand-in for the supervisor's Watchdog ("ZEMINIT.Watchdog"): logs every call as
// "watchdog <call> <cookie> [<time-out>]".
#include "host/tests/TestModules.h"
#include "platform/com/Module.h"
#include "platform/log/Log.h"

namespace zem::host::test {
namespace {

// Runs no timer: late or missing pings have no effect, and the tests see the host's calls through
// the log alone.
class CFakeWatchdog : public zem::com::Object<CFakeWatchdog, IFakeWatchdog> {
 public:
  HRESULT Resume(std::int32_t cookie, std::int32_t tmout) override {
    // The cookie is printed in hex, so kHostWatchdogCookie (0x00617070) reads "617070"; the
    // time-out is decimal milliseconds.
    logMessage(LOG_PRI_INFO, "watchdog Resume %x %d", static_cast<unsigned>(cookie), tmout);
    return S_OK;
  }
  HRESULT Suspend(std::int32_t cookie) override {
    logMessage(LOG_PRI_INFO, "watchdog Suspend %x", static_cast<unsigned>(cookie));
    return S_OK;
  }
  HRESULT Ping(std::int32_t cookie) override {
    // Logged at debug priority, below the other two calls, as the host pings at the end of each
    // pass that goes on.
    logMessage(LOG_PRI_DEBUG, "watchdog Ping %x", static_cast<unsigned>(cookie));
    return S_OK;
  }
};

// A test that leaves this module unregistered has no watchdog class in its root, and the host's
// start then fails with kErrorWatchdog.
const zem::com::TypeLibInfo& TypeLibrary() {
  static const zem::com::TypeLibInfo lib{
      .libid = zem::com::MakeGuid("{5E1C7A20-3B4D-4C8E-9F10-2A3B4C5D6E22}"),
      .majorVersion = 1,
      .minorVersion = 0,
      .name = "FakeZEMINITLib",
      .helpString = "Watchdog stand-in",
      .interfaces = {&IFakeWatchdog::Describe()},
      .coclasses = {{.clsid = zem::com::MakeGuid("{E1A03D9C-EC87-40C0-8563-CD0B5CB8DBCC}"),
                     .name = "Watchdog",
                     .description = "Watchdog Class",
                     .progId = "ZEMINIT.Watchdog.1",
                     .versionIndependentProgId = "ZEMINIT.Watchdog",
                     .interfaces = {&IFakeWatchdog::Describe()},
                     .sources = {},
                     .classObject = &zem::com::ClassFactory<CFakeWatchdog>::Instance}}};
  return lib;
}

}  // namespace
}  // namespace zem::host::test

ZEM_COM_MODULE(zem::host::test::TypeLibrary)
