/*
 * Describes the program's type library in one table and uses that table both to register and to
 * unregister. Registration has an order: RegisterServer comes first, then the AppID keys, then a
 * link from each class key to the AppID, which needs the class keys to be there. A coclass added
 * to the table is therefore covered by both directions without further code.
 */
#include "supervisor/ZeminitTypeLibrary.h"

#include "common/interfaces/PowerSupply.h"
#include "common/interfaces/Watchdog.h"
#include "common/interfaces/ZemTime.h"
#include "platform/com/Object.h"
#include "platform/com/Registration.h"
#include "platform/os/Registry.h"
#include "supervisor/PowerSupplyObject.h"
#include "supervisor/WatchdogObject.h"
#include "supervisor/ZemTimeObject.h"

namespace zem::supervisor {
namespace {

// Builds both ProgIDs from one: progId "X" becomes the version-independent "X" and the versioned
// "X.1". The defaults describe a class with no interfaces and no class object, as for Update,
// System and Hardware.
zem::com::CoClassInfo Coclass(const CLSID& clsid, const char* name, const std::string& progId,
                              std::vector<const zem::com::InterfaceInfo*> interfaces = {},
                              IClassFactory* (*classObject)() = nullptr) {
  return zem::com::CoClassInfo{.clsid = clsid,
                               .name = name,
                               .description = std::string(name) + " Class",
                               .progId = progId + ".1",
                               .versionIndependentProgId = progId,
                               .interfaces = std::move(interfaces),
                               .sources = {},
                               .classObject = classObject};
}

}  // namespace

const zem::com::TypeLibInfo& ZeminitTypeLibrary() {
  // Built on the first call, once even when threads race for it, and then shared by reference. The
  // designated initialisers must stay in the order in which TypeLibInfo declares its members.
  static const zem::com::TypeLibInfo lib{
      .libid = LIBID_ZEMINITLib,
      .majorVersion = 1,
      .minorVersion = 0,
      .name = "ZEMINITLib",
      .helpString = "ZEMINIT 1.0 Type Library",
      .interfaces = {&IVersionInfo::Describe(), &IWatchdog::Describe(), &IZemTime::Describe(), &IPowerSupply::Describe()},
      .coclasses = {Coclass(CLSID_Watchdog, "Watchdog", kWatchdogProgId,
                            {&IVersionInfo::Describe(), &IWatchdog::Describe()},
                            &zem::com::ClassFactory<CWatchdog>::Instance),
                    Coclass(CLSID_ZemTime, "ZemTime", kZemTimeProgId, {&IZemTime::Describe()},
                            &zem::com::ClassFactory<CZemTimeObject>::Instance),
                    Coclass(CLSID_Update, "Update", kUpdateProgId),
                    Coclass(CLSID_System, "System", kSystemProgId),
                    Coclass(CLSID_Hardware, "Hardware", kHardwareProgId),
                    Coclass(CLSID_PowerSupply, "PowerSupply", kPowerSupplyProgId, {&IPowerSupply::Describe()},
                            &zem::com::ClassFactory<CPowerSupply>::Instance)}};
  return lib;
}

HRESULT RegisterZeminit() {
  const HRESULT hr = zem::com::RegisterServer(ZeminitTypeLibrary(), zem::com::ProgramPath(), zem::com::ServerKind::Local);
  // RegisterServer's own error is passed on as it is; a failed registry write further down is
  // reported as SELFREG_E_CLASS.
  if (FAILED(hr)) return hr;
  const std::string appId = zem::com::GuidToString(APPID_ZEMINIT);
  zem::os::RegKey key;
  if (zem::os::RegKey::Create(zem::os::Hive::ClassesRoot, "AppID\\" + appId, key) != ERROR_SUCCESS ||
      key.SetString("", "ZEMINIT") != ERROR_SUCCESS)
    return SELFREG_E_CLASS;
  zem::os::RegKey exe;
  // COM finds the AppID of an executable by its file name, so this key leads from the name to the
  // GUID key written above.
  if (zem::os::RegKey::Create(zem::os::Hive::ClassesRoot, "AppID\\ZEMINIT.EXE", exe) != ERROR_SUCCESS ||
      exe.SetString("AppID", appId) != ERROR_SUCCESS)
    return SELFREG_E_CLASS;
  for (const zem::com::CoClassInfo& coclass : ZeminitTypeLibrary().coclasses) {
    zem::os::RegKey classKey;
    // Opened, not created: a class key that RegisterServer did not leave behind is an error, not
    // something to make up here.
    if (zem::os::RegKey::Open(zem::os::Hive::ClassesRoot, "CLSID\\" + zem::com::GuidToString(coclass.clsid), classKey) !=
            ERROR_SUCCESS ||
        classKey.SetString("AppID", appId) != ERROR_SUCCESS)
      return SELFREG_E_CLASS;
  }
  return S_OK;
}

HRESULT UnregisterZeminit() {
  zem::os::RegKey appIds;
  // A missing AppID key is no error. The results of the deletions are not looked at, so the caller
  // learns only how UnregisterServer went.
  if (zem::os::RegKey::Open(zem::os::Hive::ClassesRoot, "AppID", appIds) == ERROR_SUCCESS) {
    appIds.DeleteKey(zem::com::GuidToString(APPID_ZEMINIT));
    appIds.DeleteKey("ZEMINIT.EXE");
  }
  return zem::com::UnregisterServer(ZeminitTypeLibrary());
}

}  // namespace zem::supervisor
