// Object<Derived, Interfaces...>: the implementation base of a coclass.
//
//   class CCounter : public zem::com::Object<CCounter, ICounter, zem::com::ConnectionPointContainerImpl> {
//    public:
//     CCounter() { events_ = &AddConnectionPoint(ICounterEvents::kIid); }
//     HRESULT Add(int32_t by, int32_t* total) override { ...; events_->Fire(1, {total_}); return S_OK; }
//     ...
//    protected:
//     ~CCounter() override = default;   // only Release destroys it
//   };
//
// For each listed interface that has a description (a static Describe(), see Dispatch.h)
// the object gets its IDispatch members from that description; other listed classes are
// taken as they are (interfaces the coclass implements itself, or helpers such as
// ConnectionPointContainerImpl). QueryInterface answers IUnknown (always the first listed
// interface: the object's identity), IDispatch (the first dual interface: the default
// one), every listed interface's IID and the IIDs of its `BaseInterface` chain; a coclass
// may add more by hiding QueryInterfaceHook. An optional `HRESULT FinalConstruct()` runs
// after construction when the object is created through its class factory.
//
// Lifetime: the reference count starts at 0; Release returns what remains and deletes
// the object at 0, under the rule of ReferenceCount.h: the count is pinned while the
// destructor runs, so a destructor that takes and drops a reference to its own object
// (handing `this` to a helper that holds a ComPtr, say) does not delete it a second time,
// and a Release without a matching AddRef aborts the process with a message naming the
// class, in every build.
// A class that declares `static constexpr bool kPerProcess = true` has one object per
// process, which lives until the process ends; its Release never deletes.
//
// A coclass made through ClassFactory (or CreateObject) must keep its destructor
// protected or private, so that no one can put it on the stack or delete it past its
// count; ClassFactory refuses to compile otherwise. Release still reaches it through
// the virtual destructor.
#pragma once

#include <atomic>
#include <typeinfo>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/com/ComPtr.h"
#include "platform/com/Dispatch.h"
#include "platform/com/ReferenceCount.h"
#include "platform/com/Unknown.h"

namespace zem::com {

namespace detail {
// Live objects and server locks of the library this code is compiled into: hidden, so
// every module library has its own (what its DllCanUnloadNow reports).
__attribute__((visibility("hidden"))) inline std::atomic<long>& ModuleLockCount() {
  static std::atomic<long> count{0};
  return count;
}

// True when T can be destroyed from outside (a public destructor).
template <class T>
inline constexpr bool kPubliclyDestructible = std::is_destructible_v<T>;

template <class T>
concept PerProcess = requires { T::kPerProcess; } && T::kPerProcess;

template <class T>
concept Described = std::is_base_of_v<IDispatch, T> && requires {
  { T::Describe() } -> std::same_as<const InterfaceInfo&>;
};

template <class T>
bool MatchesIid(REFIID iid) {
  if (iid == T::kIid) return true;
  if constexpr (requires { typename T::BaseInterface; }) return MatchesIid<typename T::BaseInterface>(iid);
  return false;
}
}  // namespace detail

// The IDispatch members of one described interface.
template <class I>
class DispatchImpl : public I {
 public:
  HRESULT GetTypeInfoCount(UINT* pctinfo) override {
    if (!pctinfo) return E_POINTER;
    *pctinfo = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** ppTInfo) override {
    if (!ppTInfo) return E_POINTER;
    *ppTInfo = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return CreateTypeInfo(I::Describe(), ppTInfo);
  }
  HRESULT GetIDsOfNames(REFIID, const char* const* names, UINT count, LCID, DISPID* ids) override {
    return DispGetIDsOfNames(I::Describe(), names, count, ids);
  }
  HRESULT Invoke(DISPID dispid, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep,
                 UINT* argErr) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    return DispInvoke(I::Describe(), static_cast<I*>(this), dispid, flags, params, result, excep, argErr);
  }
};

namespace detail {
template <class B>
using BaseFor = std::conditional_t<Described<B>, DispatchImpl<B>, B>;
}

template <class Derived, class... Bases>
class Object : public detail::BaseFor<Bases>... {
  static_assert(sizeof...(Bases) > 0, "an object implements at least one interface");
  using First = std::tuple_element_t<0, std::tuple<Bases...>>;

 public:
  Object() noexcept { ++detail::ModuleLockCount(); }
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;

  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    void* p = nullptr;
    if (iid == IID_IUnknown) {
      p = static_cast<IUnknown*>(static_cast<detail::BaseFor<First>*>(this));
    } else if (iid == IID_IDispatch) {
      p = DefaultDispatch();
    } else {
      ((p == nullptr && detail::MatchesIid<Bases>(iid) ? (p = static_cast<Bases*>(this), 0) : 0), ...);
    }
    if (!p) return static_cast<Derived*>(this)->QueryInterfaceHook(iid, ppv);
    AddRef();
    *ppv = p;
    return S_OK;
  }
  template <class Q>
  HRESULT QueryInterface(Q** pp) {
    return QueryInterface(Q::kIid, reinterpret_cast<void**>(pp));
  }
  ULONG AddRef() override { return refs_.AddRef(); }
  ULONG Release() override {
    if constexpr (requires { Derived::kPerProcess; }) {
      if (Derived::kPerProcess) return refs_.ReleaseKept(typeid(Derived));
    }
    const ULONG n = refs_.Release(typeid(Derived));
    if (n == 0) delete this;
    return n;
  }
  ULONG RefCount() const noexcept { return refs_.Load(); }

  // The object as its IUnknown (its identity) and as its default IDispatch (or nullptr).
  IUnknown* Identity() noexcept { return static_cast<IUnknown*>(static_cast<detail::BaseFor<First>*>(this)); }
  IDispatch* DefaultDispatch() noexcept {
    IDispatch* d = nullptr;
    ((d == nullptr ? (d = AsDispatch<Bases>(), 0) : 0), ...);
    return d;
  }

 protected:
  ~Object() override { --detail::ModuleLockCount(); }
  HRESULT QueryInterfaceHook(REFIID, void**) { return E_NOINTERFACE; }

 private:
  template <class B>
  IDispatch* AsDispatch() noexcept {
    if constexpr (std::is_base_of_v<IDispatch, B>) return static_cast<IDispatch*>(static_cast<B*>(this));
    else return nullptr;
  }
  ReferenceCount refs_;
};

// Creates an object of class T for iid through its factory path (aggregation refused,
// FinalConstruct run, per-process classes handing out their one object).
template <class T>
HRESULT CreateObject(IUnknown* outer, REFIID iid, void** ppv) {
  static_assert(detail::PerProcess<T> || !detail::kPubliclyDestructible<T>,
                "a coclass made through its class factory keeps its destructor protected or private");
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if constexpr (requires { T::kPerProcess; }) {
    if constexpr (T::kPerProcess) {
      // Created on first use, never destroyed: it lives until the process ends.
      static T* const instance = [] {
        T* p = new T();
        if constexpr (requires(T & t) { t.FinalConstruct(); }) p->FinalConstruct();
        return p;
      }();
      return instance->QueryInterface(iid, ppv);
    }
  }
  T* p = new (std::nothrow) T();
  if (!p) return E_OUTOFMEMORY;
  p->AddRef();
  HRESULT hr = S_OK;
  if constexpr (requires(T & t) { t.FinalConstruct(); }) hr = p->FinalConstruct();
  if (SUCCEEDED(hr)) hr = p->QueryInterface(iid, ppv);
  p->Release();
  return hr;
}

// A new object held by a ComPtr (for objects a server makes for its clients).
template <class T, class... A>
ComPtr<T> MakeObject(A&&... args) {
  return ComPtr<T>(new T(std::forward<A>(args)...));
}

namespace detail {
// The IUnknown of a class object that is a static object: its count does not matter.
class StaticClassFactory : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** ppv) override {
    if (!ppv) return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IClassFactory) {
      *ppv = static_cast<IClassFactory*>(this);
      return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
};
}  // namespace detail

// The class object of T (see ProcessInstance.h for a class whose creations all hand out
// the process's one object).
template <class T>
class ClassFactory final : public detail::StaticClassFactory {
  static_assert(detail::PerProcess<T> || !detail::kPubliclyDestructible<T>,
                "a coclass made through its class factory keeps its destructor protected or private");

 public:
  static IClassFactory* Instance() {
    static ClassFactory factory;
    return &factory;
  }
  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** ppv) override { return CreateObject<T>(outer, iid, ppv); }
  HRESULT LockServer(bool lock) override {
    if (lock) ++detail::ModuleLockCount();
    else --detail::ModuleLockCount();
    return S_OK;
  }

 private:
  ClassFactory() = default;
};

}  // namespace zem::com
