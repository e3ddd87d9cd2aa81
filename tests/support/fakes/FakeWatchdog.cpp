// A stand-in for the supervisor's Watchdog ("ZEMINIT.Watchdog"), registered under the
// watchdog's own identities with its two interfaces (IVersionInfo the default, as a
// client through IDispatch meets it): logs every IWatchdog and ProcWdt call as
// "watchdog <call> <cookie> [<time-out>] [<group>]" (the pings at priority 7, the
// others at 6). GetFileVersionInfo answers E_NOTIMPL as the real one does; the restart
// and execute-group calls only log "watchdog <call> <name>".
//
// The same type library carries a ZemTime stand-in ("ZEMINIT.ZemTime"): SetZemLocalTime
// notes "zemtime SetZemLocalTime <text>" in the call log (FakeCallLog.h) and answers as the real one does for
// a null text (E_POINTER) and one that is not 19 characters long (0x80040D01), without
// touching any clock; its other members answer E_NOTIMPL.
#include "common/interfaces/Watchdog.h"
#include "common/interfaces/ZemTime.h"
#include "tests/support/fakes/FakeCallLog.h"
#include "platform/com/Module.h"
#include "platform/log/Log.h"

namespace zem::test {
namespace {

class CFakeWatchdog final : public zem::com::Object<CFakeWatchdog, IVersionInfo, IWatchdog> {
 public:
  // IVersionInfo
  HRESULT GetFileVersionInfo(zem::com::Variant*) override { return E_NOTIMPL; }
  HRESULT RestartApplication(const zem::com::Bstr& name, const zem::com::Bstr&) override {
    logMessage(LOG_PRI_INFO, "watchdog RestartApplication %s", name.c_str());
    return S_OK;
  }
  HRESULT ExecuteGroup(const zem::com::Bstr& group) override {
    logMessage(LOG_PRI_INFO, "watchdog ExecuteGroup %s", group.c_str());
    return S_OK;
  }
  HRESULT ProcWdtResume(std::int32_t cookie, std::int32_t tmout, const zem::com::Bstr& group) override {
    logMessage(LOG_PRI_INFO, "watchdog ProcWdtResume %x %d %s", static_cast<unsigned>(cookie), tmout, group.c_str());
    return S_OK;
  }
  HRESULT ProcWdtSuspend(std::int32_t cookie) override {
    logMessage(LOG_PRI_INFO, "watchdog ProcWdtSuspend %x", static_cast<unsigned>(cookie));
    return S_OK;
  }
  HRESULT ProcWdtPing(std::int32_t cookie) override {
    logMessage(LOG_PRI_DEBUG, "watchdog ProcWdtPing %x", static_cast<unsigned>(cookie));
    return S_OK;
  }
  // IWatchdog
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

class CFakeZemTime final : public zem::com::Object<CFakeZemTime, IZemTime> {
 public:
  HRESULT SetZemLocalTime(const zem::com::Bstr& text) override {
    if (text.IsNull()) return E_POINTER;
    NoteFakeCall(std::string("zemtime SetZemLocalTime ") + text.c_str());
    return text.Length() == 19 ? S_OK : static_cast<HRESULT>(0x80040D01);
  }
  HRESULT GetContinueTime(FILETIME*) override { return E_NOTIMPL; }
  HRESULT get_TimeZones(zem::com::Variant*) override { return E_NOTIMPL; }
  HRESULT GetTimeZone(zem::com::Variant*, zem::com::Variant*, zem::com::Variant*) override { return E_NOTIMPL; }
  HRESULT SetTimeZone(const zem::com::Bstr&, std::int32_t) override { return E_NOTIMPL; }

 protected:
  ~CFakeZemTime() override = default;
};

const zem::com::TypeLibInfo& TypeLibrary() {
  static const zem::com::TypeLibInfo lib{
      .libid = LIBID_ZEMINITLib,
      .majorVersion = 1,
      .minorVersion = 0,
      .name = "ZEMINITLib",
      .helpString = "Watchdog stand-in",
      .interfaces = {&IVersionInfo::Describe(), &IWatchdog::Describe(), &IZemTime::Describe()},
      .coclasses = {{.clsid = CLSID_Watchdog,
                     .name = "Watchdog",
                     .description = "Watchdog Class",
                     .progId = "ZEMINIT.Watchdog.1",
                     .versionIndependentProgId = kWatchdogProgId,
                     .interfaces = {&IVersionInfo::Describe(), &IWatchdog::Describe()},
                     .sources = {},
                     .classObject = &zem::com::ClassFactory<CFakeWatchdog>::Instance},
                    {.clsid = CLSID_ZemTime,
                     .name = "ZemTime",
                     .description = "ZemTime Class",
                     .progId = "ZEMINIT.ZemTime.1",
                     .versionIndependentProgId = kZemTimeProgId,
                     .interfaces = {&IZemTime::Describe()},
                     .sources = {},
                     .classObject = &zem::com::ClassFactory<CFakeZemTime>::Instance}}};
  return lib;
}

}  // namespace
}  // namespace zem::test

ZEM_COM_MODULE(zem::test::TypeLibrary)
