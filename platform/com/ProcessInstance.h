// The process's one object of a class whose other objects are ordinary: a module's
// manager that every creation by ProgID in the process must reach, while its tests make
// managers of their own and destroy them (so the class cannot be kPerProcess, whose every
// object outlives its last Release).
//
//   class CManager : public zem::com::Object<CManager, IManager> {
//    public:
//     static CManager* ProcessInstance() { return zem::com::KeepProcessInstance<CManager>(); }
//   };
//   ... .classObject = &zem::com::ProcessInstanceFactory<CManager>::Instance ...
//
// KeepProcessInstance makes the object on its first call and holds one reference to it
// that is never released, so the object lives until the process ends; once every client
// has released it, its count is that one hold (what the host reports as "1 references
// yet" when it releases the module).
//
// ProcessInstanceFactory<T> is T's class object: it makes T::ProcessInstance() when it is
// made itself (the object is built with its class object, as the managers' peers expect)
// and hands that object out to every creation.
#pragma once

#include "platform/com/Object.h"

namespace zem::com {

template <class T>
T* KeepProcessInstance() {
  static T* const instance = [] {
    T* p = new T();
    p->AddRef();  // the process's hold, never released
    return p;
  }();
  return instance;
}

template <class T>
class ProcessInstanceFactory final : public detail::StaticClassFactory {
 public:
  static IClassFactory* Instance() {
    static ProcessInstanceFactory factory;
    return &factory;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    return T::ProcessInstance()->QueryInterface(iid, ppv);
  }
  // The object holds the library for the life of the process anyway.
  HRESULT LockServer(bool) override { return S_OK; }

 private:
  ProcessInstanceFactory() { T::ProcessInstance(); }
};

}  // namespace zem::com
