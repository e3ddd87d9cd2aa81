/*
 * Finds class objects and creates instances, from classes registered in this process, modules
 * named in the registry, or local servers. CoCreateInstance gets its factory from
 * CoGetClassObject, which tries those sources in that order. Registrations live in one
 * process-wide list under a mutex, and local-server classes are also published over RPC. Calls
 * that may run foreign code, such as QueryInterface or an activator, are made after the mutex is
 * released. Initialization is only counted, per thread, and activation does not check it.
 */
#include "platform/com/Activation.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/com/ModuleLibrary.h"
#include "platform/com/Rpc.h"
#include "platform/os/Registry.h"

namespace zem::com {

namespace {

using zem::os::Hive;
using zem::os::RegKey;

// Each thread has its own count and mode; the mode means something only while the count is above
// 0.
thread_local int t_initCount = 0;
thread_local DWORD t_initMode = 0;

struct RegisteredClass {
  DWORD cookie;
  CLSID clsid;
  ComPtr<IUnknown> object;
  DWORD context;
  // Held without REGCLS_SUSPENDED, which is kept in suspended, so it can be compared directly with
  // REGCLS_SINGLEUSE.
  DWORD flags;
  bool suspended;
};

struct ProcessClasses {
  std::mutex mu;
  std::vector<RegisteredClass> list;
  DWORD nextCookie = 1;
  LocalServerActivator activator;
};

ProcessClasses& Classes() {
  // No destructor runs on it, so code still active during process exit can use the lock and the
  // list.
  static ProcessClasses* c = new ProcessClasses;  // lives until the process ends
  return *c;
}

std::string ClassKeyPath(REFCLSID clsid) { return "CLSID\\" + GuidToString(clsid); }

// The empty value name is the key's default value. A missing key and a missing value both give
// false.
bool ReadDefault(const std::string& path, std::string* out) {
  RegKey key;
  if (RegKey::Open(Hive::ClassesRoot, path, key) != ERROR_SUCCESS) return false;
  return key.GetString("", *out) == ERROR_SUCCESS;
}

// A registered class object for clsid in one of the contexts, or nullptr. A single-use
// one is taken off, and when that was the last local-server registration of the class
// it is no longer served to other processes either.
ComPtr<IUnknown> FindProcessClass(REFCLSID clsid, DWORD context) {
  ComPtr<IUnknown> object;
  bool unpublish = false;
  {
    auto& c = Classes();
    std::lock_guard lock(c.mu);
    for (auto it = c.list.begin(); it != c.list.end(); ++it) {
      // One shared context bit is enough for a match. Suspended entries are passed over until
      // CoResumeClassObjects.
      if (it->clsid != clsid || !(it->context & context) || it->suspended) continue;
      object = it->object;
      if (it->flags == REGCLS_SINGLEUSE) {
        unpublish = (it->context & CLSCTX_LOCAL_SERVER) != 0;
        // The local object still holds a reference, so the class object is not destroyed under the
        // lock. The iterator is invalid from here on, so the search has to end with this entry.
        c.list.erase(it);
        // Stays true only if no remaining entry serves the class locally; a suspended one counts
        // as serving it.
        for (auto& r : c.list) unpublish = unpublish && !(r.clsid == clsid && (r.context & CLSCTX_LOCAL_SERVER));
      }
      break;
    }
  }
  if (unpublish) detail::RpcUnpublishClass(clsid);
  return object;
}

HRESULT InprocClassObject(REFCLSID clsid, const std::string& path, REFIID iid, void** ppv) {
  void* sym = nullptr;
  const HRESULT hr = ModuleExport(path, "DllGetClassObject", &sym);
  if (FAILED(hr)) return hr;
  using Fn = HRESULT (*)(REFCLSID, REFIID, void**);
  return reinterpret_cast<Fn>(sym)(clsid, iid, ppv);
}

}  // namespace

void SetLocalServerActivator(LocalServerActivator activator) {
  auto& c = Classes();
  std::lock_guard lock(c.mu);
  c.activator = std::move(activator);
}

std::string LastActivationError() { return detail::LastActivationErrorSlot(); }

namespace detail {
HRESULT ProcessLocalClassObject(REFCLSID clsid, REFIID iid, void** ppv) {
  *ppv = nullptr;
  // Only local-server registrations are considered. A single-use one is used up here even if the
  // QueryInterface below fails.
  ComPtr<IUnknown> own = FindProcessClass(clsid, CLSCTX_LOCAL_SERVER);
  if (!own) return CLASS_E_CLASSNOTAVAILABLE;
  return own->QueryInterface(iid, ppv);
}
}  // namespace detail

}  // namespace zem::com

using zem::com::ComPtr;

HRESULT CoInitializeEx(void*, DWORD coinit) {
  using namespace zem::com;
  const DWORD mode = coinit & COINIT_APARTMENTTHREADED;
  // A refused call does not raise the count, so it must not be paired with CoUninitialize.
  if (t_initCount > 0 && mode != t_initMode) return RPC_E_CHANGED_MODE;
  t_initMode = mode;
  // Nested calls answer S_FALSE but count as well, and each needs its own CoUninitialize.
  return t_initCount++ == 0 ? S_OK : S_FALSE;
}

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

void CoUninitialize() {
  using namespace zem::com;
  if (t_initCount > 0) --t_initCount;
}

HRESULT CLSIDFromProgID(const char* progId, CLSID* clsid) {
  using namespace zem::com;
  if (!clsid) return E_INVALIDARG;
  *clsid = CLSID_NULL;
  if (!progId) return E_INVALIDARG;
  const std::string id(progId);
  // A ProgID is one key name: a backslash would walk elsewhere in the hive.
  if (id.empty() || id.find('\\') != std::string::npos) return REGDB_E_CLASSNOTREG;
  std::string text;
  // The ProgID's own CLSID comes first, then one step through CurVer: "App" with CurVer "App.2"
  // reads "App.2\CLSID". A CurVer of that second key is not followed.
  if (!ReadDefault(id + "\\CLSID", &text)) {
    std::string current;
    if (!ReadDefault(id + "\\CurVer", &current) || current.empty() || current.find('\\') != std::string::npos ||
        !ReadDefault(current + "\\CLSID", &text))
      return REGDB_E_CLASSNOTREG;
  }
  return CLSIDFromString(text.c_str(), clsid);
}

HRESULT ProgIDFromCLSID(REFCLSID clsid, std::string* progId) {
  using namespace zem::com;
  if (!progId) return E_INVALIDARG;
  progId->clear();
  if (!ReadDefault(ClassKeyPath(clsid) + "\\ProgID", progId) || progId->empty()) return REGDB_E_CLASSNOTREG;
  return S_OK;
}

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void*, REFIID iid, void** ppv) {
  using namespace zem::com;
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  detail::LastActivationErrorSlot().clear();
  // A class registered in this process wins over the registry, and its QueryInterface result is
  // final.
  if (ComPtr<IUnknown> own = FindProcessClass(clsid, context)) return own->QueryInterface(iid, ppv);

  RegKey cls;
  const bool registered = RegKey::Open(Hive::ClassesRoot, ClassKeyPath(clsid), cls) == ERROR_SUCCESS;
  std::string inproc, local;
  if (registered) {
    RegKey k;
    // A missing subkey leaves its string empty, which below means there is no such server.
    if (cls.Open("InprocServer32", k) == ERROR_SUCCESS) k.GetString("", inproc);
    if (cls.Open("LocalServer32", k) == ERROR_SUCCESS) k.GetString("", local);
  }
  // When both contexts are asked for, the module goes first; if it fails, its error is returned
  // and no local server is tried.
  if ((context & CLSCTX_INPROC_SERVER) && !inproc.empty()) return InprocClassObject(clsid, inproc, iid, ppv);
  if (context & CLSCTX_LOCAL_SERVER) {
    LocalServerActivator activator;
    {
      auto& c = Classes();
      std::lock_guard lock(c.mu);
      // Copied so that it runs without the lock: an activator that registers a class would
      // otherwise block on the same mutex.
      activator = c.activator;
    }
    // A set activator replaces the RPC route entirely, so even its "not registered" is returned as
    // it is.
    if (activator) return activator(clsid, local, iid, ppv);
    // Asked even when the registry names no server, since another live process may have published
    // the class.
    const HRESULT hr = detail::RpcGetClassObject(clsid, local, iid, ppv);
    if (hr != REGDB_E_CLASSNOTREG) {
      if (FAILED(hr))
        detail::LastActivationErrorSlot() =
            "local server " + (local.empty() ? GuidToString(clsid) : local) + ": " + HResultText(hr);
      return hr;
    }
  }
  detail::LastActivationErrorSlot() = "class " + GuidToString(clsid) + " not registered for the context asked";
  return REGDB_E_CLASSNOTREG;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  ComPtr<IClassFactory> factory;
  // The factory is needed only for this one call; the ComPtr releases it on return.
  HRESULT hr = CoGetClassObject(clsid, context, nullptr, IID_IClassFactory, factory.put_void());
  if (FAILED(hr)) return hr;
  return factory->CreateInstance(outer, iid, ppv);
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD context, DWORD flags, DWORD* cookie) {
  using namespace zem::com;
  if (!classObject || !cookie) return E_INVALIDARG;
  *cookie = 0;
  // Published to other processes first: a class another live process serves is refused.
  if (context & CLSCTX_LOCAL_SERVER) {
    const HRESULT hr = detail::RpcPublishClass(clsid);
    // A refused publication leaves no entry in the list and a cookie of 0, which is below the
    // first cookie handed out.
    if (FAILED(hr)) return hr;
  }
  auto& c = Classes();
  std::lock_guard lock(c.mu);
  *cookie = c.nextCookie++;
  c.list.push_back(RegisteredClass{*cookie, clsid, ComPtr<IUnknown>(classObject), context,
                                   static_cast<DWORD>(flags & ~REGCLS_SUSPENDED), (flags & REGCLS_SUSPENDED) != 0});
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD cookie) {
  using namespace zem::com;
  ComPtr<IUnknown> gone;
  std::optional<CLSID> unpublish;
  bool still = false;
  {
    auto& c = Classes();
    std::lock_guard lock(c.mu);
    auto it = std::find_if(c.list.begin(), c.list.end(), [&](const RegisteredClass& r) { return r.cookie == cookie; });
    if (it == c.list.end()) return CO_E_OBJNOTREG;
    // Moved out so that erasing the entry does not release the object under the lock; its
    // destructor may call back into functions that take the same mutex.
    gone = std::move(it->object);
    const CLSID clsid = it->clsid;
    const bool local = (it->context & CLSCTX_LOCAL_SERVER) != 0;
    c.list.erase(it);
    if (local) {
      still = false;
      // The class stays published while another local-server entry for it remains, suspended or
      // not.
      for (auto& r : c.list) still = still || (r.clsid == clsid && (r.context & CLSCTX_LOCAL_SERVER));
      if (!still) unpublish = clsid;
    }
  }
  if (unpublish) detail::RpcUnpublishClass(*unpublish);
  return S_OK;  // the class object's reference goes outside the lock
}

HRESULT CoResumeClassObjects() {
  using namespace zem::com;
  auto& c = Classes();
  std::lock_guard lock(c.mu);
  // Resumes every suspended class of the process, not just those of the calling thread.
  for (auto& r : c.list) r.suspended = false;
  return S_OK;
}

HRESULT OleRun(IUnknown* object) { return object ? S_OK : E_INVALIDARG; }

HRESULT CoDisconnectObject(IUnknown*, DWORD) { return S_OK; }
