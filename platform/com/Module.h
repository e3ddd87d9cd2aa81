// The exports of a module library (an in-process server), from its type library
// description. Put ZEM_COM_MODULE(fn) once in one source file of the library, where fn is
// the function that returns the library's `const zem::com::TypeLibInfo&` (TypeLib.h):
//   DllGetClassObject   class object of a coclass of the library
//   DllCanUnloadNow     S_OK when no object of this library is alive and no lock held
//   DllRegisterServer   writes the classes, the library and its interfaces (Registration.h)
//                       with this library's own absolute path
//   DllUnregisterServer removes them
//   ZemGetTypeLibInfo   the description, for LoadTypeLib
#pragma once

#include "platform/com/Object.h"
#include "platform/com/Registration.h"
#include "platform/com/TypeLib.h"

#define ZEM_COM_MODULE(typeLibFn)                                                                          \
  extern "C" __attribute__((visibility("default"))) HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, \
                                                                              void** ppv) {               \
    return zem::com::ModuleGetClassObject(typeLibFn(), clsid, iid, ppv);                                   \
  }                                                                                                        \
  extern "C" __attribute__((visibility("default"))) HRESULT DllCanUnloadNow() {                           \
    return zem::com::detail::ModuleLockCount() == 0 ? S_OK : S_FALSE;                                      \
  }                                                                                                        \
  extern "C" __attribute__((visibility("default"))) HRESULT DllRegisterServer() {                         \
    return zem::com::RegisterServer(typeLibFn(),                                                           \
                                    zem::com::ModulePathOf(reinterpret_cast<const void*>(&DllRegisterServer)), \
                                    zem::com::ServerKind::InProc);                                         \
  }                                                                                                        \
  extern "C" __attribute__((visibility("default"))) HRESULT DllUnregisterServer() {                       \
    return zem::com::UnregisterServer(typeLibFn());                                                        \
  }                                                                                                        \
  extern "C" __attribute__((visibility("default"))) const zem::com::TypeLibInfo* ZemGetTypeLibInfo() {    \
    return &typeLibFn();                                                                                   \
  }
