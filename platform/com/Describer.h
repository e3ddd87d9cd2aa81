// The building side of interface descriptions: Describer<I> and the per-member thunks it
// instantiates (the call through Invoke, the proxy's typed vtable slot). Only the files
// that describe an interface include this header: the descriptions of the shared
// interfaces are compiled once, in common/interfaces/<Library>.cpp, and everything else
// sees just the declaration `static const zem::com::InterfaceInfo& Describe();`.
//
// See Dispatch.h for the worked example and the parameter types.
#pragma once

#include <initializer_list>
#include <string>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/com/Dispatch.h"

namespace zem::com {

namespace detail {

template <class I, auto Pm>
struct Thunk;


template <class I, class C, class... A, HRESULT (C::*Pm)(A...)>
struct Thunk<I, Pm> {
  static_assert(std::is_base_of_v<C, I>, "member of another interface");
  static constexpr std::size_t N = sizeof...(A);

  static HRESULT Call(void* itf, Variant* params) {
    I* p = static_cast<I*>(itf);
    return TypedCall<A...>::Run(params,
                                [p](auto&&... args) { return (p->*Pm)(std::forward<decltype(args)>(args)...); });
  }
  // The parameters' types and directions, in declaration order.
  static constexpr ParamShape kShapes[N == 0 ? 1 : N] = {ParamShape{ArgTraits<A>::vt, ArgTraits<A>::out,
                                                                     &ArgTraits<A>::Iid}...};
};

// Registers (once per IID) and keeps the description for the life of the process.
const InterfaceInfo& Publish(InterfaceInfo&& info);
void CheckMember(const InterfaceInfo& info, const MemberInfo& m);
// Checks and appends one member to info; everything that does not depend on the member's
// type is done here, once, not in every instantiation of Describer::Add.
void AddMember(InterfaceInfo& info, DISPID id, std::string&& name, MemberKind kind, const ParamShape* shapes,
               std::size_t count, std::initializer_list<const char*> names, bool lastIsRetval, MemberThunk thunk,
               const std::array<unsigned char, 16>& key, void (*proxySlot)());

// A proxy's typed vtable entry for the member (Rpc.cpp): the call made through Invoke.
template <class I, auto Pm>
struct ProxySlot;

template <class I, class C, class... A, HRESULT (C::*Pm)(A...)>
struct ProxySlot<I, Pm> {
  static HRESULT Call(void* view, A... args) {
    IDispatch* target = ProxyViewTarget(view);
    return Forward<I, Pm>::CallAs(target, RemoteCallIid(target, IidOf<I>()), args...);
  }
};

}  // namespace detail

template <class I>
class Describer {
 public:
  explicit Describer(std::string name, InterfaceKind kind = InterfaceKind::Dual, const IID& iid = IidOf<I>()) {
    info_.iid = iid;
    info_.name = std::move(name);
    info_.kind = kind;
    info_.type = &typeid(I);
  }

  template <auto Pm>
  Describer& Method(DISPID id, std::string name, std::initializer_list<const char*> params = {}) {
    return Add<Pm>(id, std::move(name), MemberKind::Method, params, false);
  }
  // A method whose last parameter is [out, retval].
  template <auto Pm>
  Describer& MethodRetval(DISPID id, std::string name, std::initializer_list<const char*> params = {}) {
    return Add<Pm>(id, std::move(name), MemberKind::Method, params, true);
  }
  // Property get: index parameters, then the [out, retval] value.
  template <auto Pm>
  Describer& Get(DISPID id, std::string name, std::initializer_list<const char*> params = {}) {
    return Add<Pm>(id, std::move(name), MemberKind::PropGet, params, true);
  }
  // Property put / putref: index parameters, then the value.
  template <auto Pm>
  Describer& Put(DISPID id, std::string name, std::initializer_list<const char*> params = {}) {
    return Add<Pm>(id, std::move(name), MemberKind::PropPut, params, false);
  }
  template <auto Pm>
  Describer& PutRef(DISPID id, std::string name, std::initializer_list<const char*> params = {}) {
    return Add<Pm>(id, std::move(name), MemberKind::PropPutRef, params, false);
  }

  // Checks the table (duplicate DISPID and kind, a put without a value, a get without a
  // result) and publishes it; a bad table aborts at its first use, with a message.
  const InterfaceInfo& Done() { return detail::Publish(std::move(info_)); }

 private:
  template <auto Pm>
  Describer& Add(DISPID id, std::string name, MemberKind kind, std::initializer_list<const char*> params,
                 bool retval) {
    using T = detail::Thunk<I, Pm>;
    detail::AddMember(info_, id, std::move(name), kind, T::kShapes, T::N, params, retval, &T::Call,
                      detail::MemberKey<Pm>(), reinterpret_cast<void (*)()>(&detail::ProxySlot<I, Pm>::Call));
    return *this;
  }

  InterfaceInfo info_;
};

}  // namespace zem::com
