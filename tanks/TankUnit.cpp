// The TankUnit module: type library TANKUNITLib with the coclasses TankManager (one object
// per process), Tank and TankGroup (the client copies), and the library's exports. Its class objects serve only the service host
// and the supervisor (IsHostProcess); registration works from any program.
#include "common/HostProcess.h"
#include "platform/com/Module.h"
#include "tanks/Tank.h"
#include "tanks/TankManager.h"

namespace zem::tanks {

const com::TypeLibInfo& TankUnitTypeLibrary() {
  static const com::TypeLibInfo lib{
      .libid = LIBID_TANKUNITLib,
      .name = "TANKUNITLib",
      .helpString = "TankUnit 1.0 Type Library",
      .interfaces = {&ITankManager::Describe(), &ITank::Describe(), &ITankGroup::Describe(),
                     &_ITankManagerEvents::Describe()},
      .coclasses = {{.clsid = CLSID_TankManager,
                     .name = "TankManager",
                     .description = "TankManager Class",
                     .progId = "TankUnit.TankManager.1",
                     .versionIndependentProgId = kTankManagerProgId,
                     .interfaces = {&ITankManager::Describe()},
                     .sources = {&_ITankManagerEvents::Describe()},
                     .classObject = &com::ClassFactory<CTankManager>::Instance},
                    {.clsid = CLSID_Tank,
                     .name = "Tank",
                     .description = "Tank Class",
                     .progId = "TankUnit.Tank.1",
                     .versionIndependentProgId = kTankProgId,
                     .threadingModel = "Both",
                     .interfaces = {&ITank::Describe()},
                     .sources = {},
                     .classObject = &com::ClassFactory<CTank>::Instance},
                    // Clients reach groups through the manager's group getters; the ProgID
                    // is this build's own (the registration table wants one per coclass).
                    {.clsid = CLSID_TankGroup,
                     .name = "TankGroup",
                     .description = "TankGroup Class",
                     .progId = "TankUnit.TankGroup.1",
                     .versionIndependentProgId = "TankUnit.TankGroup",
                     .threadingModel = "Both",
                     .interfaces = {&ITankGroup::Describe()},
                     .sources = {},
                     .classObject = &com::ClassFactory<CTankGroup>::Instance}}};
  return lib;
}

}  // namespace zem::tanks

extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  if (!zem::IsHostProcess()) {
    if (ppv) *ppv = nullptr;
    return CLASS_E_CLASSNOTAVAILABLE;
  }
  return zem::com::ModuleGetClassObject(zem::tanks::TankUnitTypeLibrary(), clsid, iid, ppv);
}
extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {
  return zem::com::detail::ModuleLockCount() == 0 ? S_OK : S_FALSE;
}
extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {
  return zem::com::RegisterServer(zem::tanks::TankUnitTypeLibrary(),
                                  zem::com::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)),
                                  zem::com::ServerKind::InProc);
}
extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {
  return zem::com::UnregisterServer(zem::tanks::TankUnitTypeLibrary());
}
extern "C" __attribute__((visibility("default"))) const zem::com::TypeLibInfo* ZemGetTypeLibInfo() {
  return &zem::tanks::TankUnitTypeLibrary();
}
