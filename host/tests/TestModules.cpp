// Test modules of the host: HostTest.Alpha and HostTest.Beta pass every call,
// HostTest.Failing fails CMD_INIT. Each call is logged "module <ProgID> <call>".
// HostTest.Probe reports the host's states on request. HostTest.Gate, at its CMD_INIT,
// asks the host in its own process for HostTest.Alpha, HostTest.Failing and HostTest.Beta
// (logged "gate <ProgID> <hr>"), logs "gate waiting" and waits (at most 20 s) for the
// file "<root>/gate-open".
#include "host/tests/TestModules.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "common/interfaces/InterfaceManager.h"
#include "platform/com/Activation.h"
#include "platform/com/Module.h"
#include "platform/log/Log.h"
#include "platform/os/Paths.h"
#include "platform/os/WindowMessages.h"

namespace zem::host::test {
namespace {

// Derived passes itself in and supplies kName and kFailInit, which the methods read at compile
// time without a virtual call. Each call is logged before its result is decided, so a refused
// Start shows in the log too.
template <class Derived, class Itf>
class ModuleBase : public zem::com::Object<Derived, Itf> {
 public:
  HRESULT Reload() override {
    logMessage(LOG_PRI_INFO, "module %s Reload", Derived::kName);
    return S_OK;
  }
  HRESULT Start(std::int32_t state) override {
    logMessage(LOG_PRI_INFO, "module %s Start(%d)", Derived::kName, state);
    // The condition needs both parts: HostTest.Failing returns E_FAIL for CMD_INIT and S_OK for
    // any other state, and the other modules never fail here.
    return Derived::kFailInit && state == CMD_INIT ? E_FAIL : S_OK;
  }
  HRESULT Stop(std::int32_t state) override {
    logMessage(LOG_PRI_INFO, "module %s Stop(%d)", Derived::kName, state);
    return S_OK;
  }
};

class CAlpha : public ModuleBase<CAlpha, IHostTestModule> {
 public:
  static constexpr const char* kName = "HostTest.Alpha";
  static constexpr bool kFailInit = false;

 protected:
  // Protected, so that a module cannot be placed on the stack or deleted from outside; its life is
  // governed by its reference count.
  ~CAlpha() override = default;
};
// The one module with IHostTestOther, which lets a test check that a look-up returned this module
// and not a neighbour.
class CBeta : public ModuleBase<CBeta, IHostTestOther> {
 public:
  static constexpr const char* kName = "HostTest.Beta";
  static constexpr bool kFailInit = false;

 protected:
  ~CBeta() override = default;
};
class CFailing : public ModuleBase<CFailing, IHostTestModule> {
 public:
  static constexpr const char* kName = "HostTest.Failing";
  static constexpr bool kFailInit = true;

 protected:
  ~CFailing() override = default;
};

class CProbe : public ModuleBase<CProbe, IHostTestModule> {
 public:
  static constexpr const char* kName = "HostTest.Probe";
  static constexpr bool kFailInit = false;
  // The window exists from the constructor on, so the probe answers before any Start. The handler
  // captures nothing and fetches the manager anew for each message, so no reference to the host is
  // held in between. If the manager cannot be created, the line shows -1 for both values.
  CProbe() : window_(std::make_unique<zem::os::MessageWindow>(kProbeWindowClass, [](const zem::os::WindowMessage&) {
      zem::com::ComPtr<IInterfaceManager> manager;
      std::int32_t state = -1;
      std::int32_t ltnv = -1;
      if (SUCCEEDED(CoCreateInstance(CLSID_InterfaceManager, nullptr, CLSCTX_SERVER, IID_IInterfaceManager,
                                     manager.put_void()))) {
        manager->get_SystemState(&state);
        manager->get_LTNVState(&ltnv);
      }
      logMessage(LOG_PRI_INFO, "probe state %d ltnv %d", state, ltnv);
    })) {}

 protected:
  ~CProbe() override = default;

 private:
  // Owned by the probe, so the window disappears together with the module.
  std::unique_ptr<zem::os::MessageWindow> window_;
};

// Holds the host inside its start round, so a test can observe what look-ups and other clients get
// while modules are still being initialised.
class CGate : public ModuleBase<CGate, IHostTestModule> {
 public:
  static constexpr const char* kName = "HostTest.Gate";
  static constexpr bool kFailInit = false;
  HRESULT Start(std::int32_t state) override {
    const HRESULT hr = ModuleBase::Start(state);
    // Only the initialisation is held up; later commands return at once.
    if (state != CMD_INIT) return hr;
    zem::com::ComPtr<IInterfaceManager> manager;
    if (FAILED(CoCreateInstance(CLSID_InterfaceManager, nullptr, CLSCTX_SERVER, IID_IInterfaceManager,
                                manager.put_void())))
      return E_FAIL;
    for (const char* progId : {"HostTest.Alpha", "HostTest.Failing", "HostTest.Beta"}) {
      zem::com::ComPtr<IDispatch> module;
      // The look-up is an argument of the log call, so it is finished before the line is written.
      // S_OK prints as 0 and E_ACCESSDENIED as 80070005; the cast is there because %x expects an
      // unsigned value.
      logMessage(LOG_PRI_INFO, "gate %s %x", progId,
                 static_cast<unsigned>(manager->GetInterfaceVB(zem::com::Bstr(progId), module.put())));
    }
    // Written after the last look-up, so a test that sees this line knows the results are logged
    // and the host is being held.
    logMessage(LOG_PRI_INFO, "gate waiting");
    const std::filesystem::path open = zem::os::Root() / "gate-open";
    // A steady clock keeps the limit independent of changes to the system time. Running out of
    // time is not an error: the result of the base Start is returned either way.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::filesystem::exists(open) && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return hr;
  }

 protected:
  ~CGate() override = default;
};

// For "Alpha" and "HostTest.Alpha" this gives the description "Alpha Class", the ProgID
// "HostTest.Alpha.1" and the version-independent "HostTest.Alpha", the form used in the host's
// lists. The address of itf is stored, so the description must outlive the table; the ones passed
// below are statics.
zem::com::CoClassInfo Class(const CLSID& clsid, const char* name, const char* progId,
                            const zem::com::InterfaceInfo& itf, IClassFactory* (*factory)()) {
  return zem::com::CoClassInfo{.clsid = clsid,
                               .name = name,
                               .description = std::string(name) + " Class",
                               .progId = std::string(progId) + ".1",
                               .versionIndependentProgId = progId,
                               .interfaces = {&itf},
                               .sources = {},
                               .classObject = factory};
}

// Built on the first call, which C++ makes thread-safe for a local static, and then kept, so the
// returned reference stays valid.
const zem::com::TypeLibInfo& TypeLibrary() {
  static const zem::com::TypeLibInfo lib{
      .libid = zem::com::MakeGuid("{5E1C7A20-3B4D-4C8E-9F10-2A3B4C5D6E21}"),
      .majorVersion = 1,
      .minorVersion = 0,
      .name = "HostTestLib",
      .helpString = "Host test modules",
      .interfaces = {&IHostTestModule::Describe(), &IHostTestOther::Describe()},
      .coclasses = {Class(CLSID_HostTestAlpha, "Alpha", "HostTest.Alpha", IHostTestModule::Describe(),
                          &zem::com::ClassFactory<CAlpha>::Instance),
                    Class(CLSID_HostTestBeta, "Beta", "HostTest.Beta", IHostTestOther::Describe(),
                          &zem::com::ClassFactory<CBeta>::Instance),
                    Class(CLSID_HostTestFailing, "Failing", "HostTest.Failing", IHostTestModule::Describe(),
                          &zem::com::ClassFactory<CFailing>::Instance),
                    Class(CLSID_HostTestProbe, "Probe", "HostTest.Probe", IHostTestModule::Describe(),
                          &zem::com::ClassFactory<CProbe>::Instance),
                    Class(CLSID_HostTestGate, "Gate", "HostTest.Gate", IHostTestModule::Describe(),
                          &zem::com::ClassFactory<CGate>::Instance)}};
  return lib;
}

}  // namespace
}  // namespace zem::host::test

ZEM_COM_MODULE(zem::host::test::TypeLibrary)
