// Apartments, class look-up and activation.
//
// Classes are found in HKEY_CLASSES_ROOT as registration wrote them (Registration.h):
//   <ProgID>\CLSID = {clsid}            <VersionIndependentProgID>\CurVer = <ProgID>
//   CLSID\{clsid}\InprocServer32 = library path (ThreadingModel)
//   CLSID\{clsid}\LocalServer32 = program path
// CoGetClassObject looks, in this order, at the class objects this process registered
// with CoRegisterClassObject (local-server classes it serves itself: the object comes back
// directly, no socket), then, for CLSCTX_INPROC_SERVER, at InprocServer32 (dlopen and the
// library's DllGetClassObject; libraries stay loaded), then, for CLSCTX_LOCAL_SERVER, at
// the process that serves the class (the cross-process transport, Rpc.h: connected to
// when running, else started from LocalServer32 with "-Embedding"), or at an activator
// installed with SetLocalServerActivator instead. Without a way to reach the class:
// REGDB_E_CLASSNOTREG.
//
// Threads: every apartment is the multi-threaded one; objects are free-threaded.
// CoInitializeEx counts per thread (S_OK first, S_FALSE after, RPC_E_CHANGED_MODE for a
// different model on the same thread) and is not required before the other calls.
#pragma once

#include <functional>
#include <string>

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"

inline constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
inline constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
inline constexpr DWORD CLSCTX_SERVER = CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;
inline constexpr DWORD CLSCTX_ALL = CLSCTX_SERVER | CLSCTX_INPROC_HANDLER;

inline constexpr DWORD COINIT_MULTITHREADED = 0x0;
inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

inline constexpr DWORD REGCLS_SINGLEUSE = 0;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;
inline constexpr DWORD REGCLS_MULTI_SEPARATE = 2;
inline constexpr DWORD REGCLS_SUSPENDED = 4;

HRESULT CoInitializeEx(void* reserved, DWORD coinit);
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// ProgID (ASCII case ignored) → CLSID: "<ProgID>\CLSID", or through "<ProgID>\CurVer".
// REGDB_E_CLASSNOTREG (CO_E_CLASSSTRING for a malformed registration) when not found.
HRESULT CLSIDFromProgID(const char* progId, CLSID* clsid);
// CLSID → its "ProgID" value; REGDB_E_CLASSNOTREG when the class or value is missing.
HRESULT ProgIDFromCLSID(REFCLSID clsid, std::string* progId);

HRESULT CoGetClassObject(REFCLSID clsid, DWORD clsContext, void* serverInfo, REFIID iid, void** ppv);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD clsContext, REFIID iid, void** ppv);

// Class objects this process serves (a local server's, or its own classes that other
// code in the process creates by CLSID). REGCLS_SINGLEUSE objects are taken off after
// one CoGetClassObject. Cookies start at 1. CoRevokeClassObject: CO_E_OBJNOTREG for an
// unknown cookie. A CLSCTX_LOCAL_SERVER class is also served to other processes until
// its last such registration is revoked; while another live process serves it,
// registering it gives HRESULT_FROM_WIN32(ERROR_ALREADY_EXISTS) 0x800700B7.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* classObject, DWORD clsContext, DWORD flags, DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);
// Makes the class objects registered with REGCLS_SUSPENDED visible.
HRESULT CoResumeClassObjects();

// Puts an object into its running state. Our objects have no separate loaded state, so
// this only checks the pointer (E_INVALIDARG for null).
HRESULT OleRun(IUnknown* object);

// Cuts an object off from its remote clients. Here a remote client's reference is an
// ordinary one, held by its connection's export table (RpcChannel.h) until the client
// releases it or disconnects, and an object that calls this from its destructor has
// none left: nothing is cut, and the answer is S_OK whatever the arguments.
HRESULT CoDisconnectObject(IUnknown* object, DWORD reserved);

namespace zem::com {

// Replaces the cross-process transport (for tests; nullptr puts it back): called by
// CoGetClassObject for CLSCTX_LOCAL_SERVER requests that this process cannot answer
// itself, with the program path of "LocalServer32" (empty when the class has none).
using LocalServerActivator =
    std::function<HRESULT(REFCLSID clsid, const std::string& localServerPath, REFIID iid, void** ppv)>;
void SetLocalServerActivator(LocalServerActivator activator);

// The last activation failure of this thread in words (library load error, missing export),
// for the caller's log line.
std::string LastActivationError();

// Creates the class for T (CLSCTX_SERVER).
template <class T>
HRESULT CreateInstance(REFCLSID clsid, ComPtr<T>* out, DWORD clsContext = CLSCTX_SERVER) {
  if (!out) return E_POINTER;
  *out = nullptr;
  // A proxy gives out T's typed form only when this process knows T's description.
  if constexpr (requires { T::Describe(); }) T::Describe();
  return CoCreateInstance(clsid, nullptr, clsContext, IidOf<T>(), out->put_void());
}

// Creates by ProgID for T (CLSCTX_SERVER).
template <class T>
HRESULT CreateInstance(const char* progId, ComPtr<T>* out, DWORD clsContext = CLSCTX_SERVER) {
  if (!out) return E_POINTER;
  *out = nullptr;
  CLSID clsid;
  const HRESULT hr = CLSIDFromProgID(progId, &clsid);
  if (FAILED(hr)) return hr;
  return CreateInstance(clsid, out, clsContext);
}

}  // namespace zem::com
