#include "host/InterfaceManager.h"

#include <strings.h>

#include "host/HostContext.h"
#include "platform/com/Activation.h"
#include "platform/com/CallerIdentity.h"
#include "platform/com/SafeArray.h"
#include "platform/log/Log.h"
#include "platform/os/Registry.h"

namespace zem::host {

namespace {

// Look-ups hand out modules only while they run: never one being created, started or
// stopped. State 7 stands for the state the storage loss replaced, so it answers only when
// that was "running" (a loss while loading, starting, stopping or suspended leaves
// modules that are not started).
bool LookupAllowed(const HostContext& host) {
  const std::int32_t state = host.State();
  return state == kStateRunning || (state == kStateStorageLost && host.ResumeState() == kStateRunning);
}

// While the host starts its modules, code in this process (a module at its CMD_INIT or
// CMD_START, an engine it runs) is handed the modules whose CMD_INIT passed; other
// processes wait for the running state.
bool StartLookup(const HostContext& host) {
  return host.State() == kStateStart && !zem::com::CurrentCaller().remote;
}

// Whether the entry may be handed out under the rule in force (under the arrays lock).
bool Available(const ServiceEntry& entry, bool starting) {
  return !starting || (entry.flags & kServiceInitPassed) != 0;
}

}  // namespace

HRESULT CInterfaceManager::GetInterface(const GUID* riid, IDispatch** ppInterface) {
  if (!ppInterface) return E_POINTER;
  *ppInterface = nullptr;
  HostContext* host = CurrentHost();
  if (!host) return E_ACCESSDENIED;
  const bool starting = !LookupAllowed(*host) && StartLookup(*host);
  if (!starting && !LookupAllowed(*host)) return E_ACCESSDENIED;
  if (!riid) return E_POINTER;
  std::lock_guard<std::mutex> guard(host->ArraysLock());
  for (const ServiceEntry& entry : host->Run()) {
    if (entry.iid == *riid) {
      if (!Available(entry, starting)) return E_ACCESSDENIED;
      if (!entry.object) return E_NOINTERFACE;
      entry.object->AddRef();
      *ppInterface = entry.object;
      return S_OK;
    }
  }
  return E_NOINTERFACE;
}

HRESULT CInterfaceManager::GetInterfaceVB(const zem::com::Bstr& bstrInterfaceName, IDispatch** ppInterface) {
  if (!ppInterface) return E_POINTER;
  *ppInterface = nullptr;
  HostContext* host = CurrentHost();
  if (!host) return E_ACCESSDENIED;
  const bool starting = !LookupAllowed(*host) && StartLookup(*host);
  if (!starting && !LookupAllowed(*host)) return E_ACCESSDENIED;
  const std::string name = bstrInterfaceName.str();
  {
    std::lock_guard<std::mutex> guard(host->ArraysLock());
    for (const ServiceEntry& entry : host->Run()) {
      if (strcasecmp(entry.progId.c_str(), name.c_str()) == 0) {
        // Not yet initialised, or its CMD_INIT failed.
        if (!Available(entry, starting)) return E_ACCESSDENIED;
        // A module the stop list released is gone: not handed out.
        if (!entry.object) break;
        entry.object->AddRef();
        *ppInterface = entry.object;
        return S_OK;
      }
    }
  }
  logMessage(LOG_PRI_WARNING, "required unknown interface %s", name.c_str());
  return E_NOINTERFACE;
}

HRESULT CInterfaceManager::get_InterfaceList(zem::com::Variant* pVal) {
  if (!pVal) return E_POINTER;
  std::vector<std::string> names;
  if (HostContext* host = CurrentHost()) {
    std::lock_guard<std::mutex> guard(host->ArraysLock());
    for (const ServiceEntry& entry : host->Run()) names.push_back(entry.progId);
  }
  zem::com::SafeArray array = zem::com::SafeArray::Vector(VT_VARIANT, static_cast<ULONG>(names.size()), 0);
  for (std::size_t i = 0; i < names.size(); ++i)
    array.PutElement({static_cast<LONG>(i)}, zem::com::Variant(names[i]));
  *pVal = zem::com::Variant(std::move(array));
  return S_OK;
}

HRESULT CInterfaceManager::get_SystemState(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  HostContext* host = CurrentHost();
  *pVal = host ? host->State() : kStateExit;
  return S_OK;
}

HRESULT CInterfaceManager::Reload() {
  if (HostContext* host = CurrentHost()) {
    host->ChangeState(kStateRunning, kStateReload);
    host->Wake();
  }
  return S_OK;
}

HRESULT CInterfaceManager::get_LTNVState(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  HostContext* host = CurrentHost();
  *pVal = host ? host->Storage().State() : 4;
  return S_OK;
}

HRESULT CInterfaceManager::get_SystemClass(std::int32_t* pVal) {
  if (!pVal) return E_POINTER;
  *pVal = 0;
  HKEY key = nullptr;
  if (RegOpenKeyEx(HKEY_LOCAL_MACHINE, "SOFTWARE\\Brevik\\KastroIOBoard", 0, KEY_READ, &key) != ERROR_SUCCESS)
    return S_OK;
  DWORD baud = 0;
  DWORD type = 0;
  DWORD size = sizeof(baud);
  if (RegQueryValueEx(key, "Baud", nullptr, &type, reinterpret_cast<BYTE*>(&baud), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof(baud))
    baud = 115200;
  if (baud != 115200) *pVal = 1;
  RegCloseKey(key);
  return S_OK;
}

const zem::com::TypeLibInfo& ZemTypeLibrary() {
  static const zem::com::TypeLibInfo lib{
      .libid = LIBID_ZEMLib,
      .majorVersion = 1,
      .minorVersion = 0,
      .name = "ZEMLib",
      .helpString = "zem 1.0 Type Library",
      .interfaces = {&IInterfaceManager::Describe()},
      .coclasses = {{.clsid = CLSID_InterfaceManager,
                     .name = "InterfaceManager",
                     .description = "InterfaceManager Class",
                     .progId = "Zem.InterfaceManager.1",
                     .versionIndependentProgId = "Zem.InterfaceManager",
                     .interfaces = {&IInterfaceManager::Describe()},
                     .sources = {},
                     .classObject = &zem::com::ClassFactory<CInterfaceManager>::Instance}}};
  return lib;
}

HRESULT RegisterInterfaceManagerClass(DWORD* cookie) {
  return CoRegisterClassObject(CLSID_InterfaceManager, zem::com::ClassFactory<CInterfaceManager>::Instance(),
                               CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, cookie);
}

HRESULT RevokeInterfaceManagerClass(DWORD cookie) { return CoRevokeClassObject(cookie); }

}  // namespace zem::host
