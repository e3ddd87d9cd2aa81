// The SalesUnit module: type library SALESUNITLib with the coclass SalesManager (one object
// per process), and the library's exports. In the service host and the supervisor
// (IsHostProcess) the first request for a class object also creates the presence mutex
// "ZEM_EXE_MEM2_CSalesManager", kept for the life of the process.
#include <memory>
#include <mutex>

#include "common/HostProcess.h"
#include "platform/com/Module.h"
#include "platform/os/NamedMutex.h"
#include "sales/SalesManager.h"

namespace zem::sales {

const com::TypeLibInfo& SalesUnitTypeLibrary() {
  static const com::TypeLibInfo lib{
      .libid = LIBID_SALESUNITLib,
      .name = "SALESUNITLib",
      .helpString = "SalesUnit 1.0 Type Library",
      .interfaces = {&ISalesManager::Describe(), &_ISalesManagerEvents::Describe()},
      .coclasses = {{.clsid = CLSID_SalesManager,
                     .name = "SalesManager",
                     .description = "SalesManager Class",
                     .progId = "SalesUnit.SalesManager.1",
                     .versionIndependentProgId = kSalesManagerProgId,
                     .threadingModel = "",  // none registered
                     .interfaces = {&ISalesManager::Describe()},
                     .sources = {&_ISalesManagerEvents::Describe()},
                     .classObject = &com::ClassFactory<CSalesManager>::Instance}}};
  return lib;
}

namespace {
void KeepPresenceMutex() {
  static std::once_flag once;
  static std::unique_ptr<zem::os::NamedMutex> presence;
  std::call_once(once, [] {
    bool existed = false;
    presence = zem::os::NamedMutex::Create("ZEM_EXE_MEM2_CSalesManager", false, &existed);
    if (existed) presence.reset();  // another holder has it: closed at once
  });
}
}  // namespace

}  // namespace zem::sales

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  if (zem::IsHostProcess()) zem::sales::KeepPresenceMutex();
  return zem::com::ModuleGetClassObject(zem::sales::SalesUnitTypeLibrary(), clsid, iid, ppv);
}
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return zem::com::detail::ModuleLockCount() == 0 ? S_OK : S_FALSE;
}
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return zem::com::RegisterServer(zem::sales::SalesUnitTypeLibrary(),
                                  zem::com::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)),
                                  zem::com::ServerKind::InProc);
}
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return zem::com::UnregisterServer(zem::sales::SalesUnitTypeLibrary());
}
extern "C" __attribute__((visibility("default"))) const zem::com::TypeLibInfo* ZemGetTypeLibInfo() {
  return &zem::sales::SalesUnitTypeLibrary();
}
