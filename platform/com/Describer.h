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
  static std::vector<ParamInfo> Params(std::initializer_list<const char*> names, bool lastIsRetval) {
    std::vector<ParamInfo> out{ParamInfo{"", ArgTraits<A>::vt, ArgTraits<A>::out ? ParamDir::Out : ParamDir::In,
                                         ArgTraits<A>::Iid()}...};
    std::size_t i = 0;
    for (const char* n : names) {
      if (i < out.size()) out[i].name = n;
      ++i;
    }
    for (std::size_t k = 0; k < out.size(); ++k)
      if (out[k].name.empty()) out[k].name = "arg" + std::to_string(k + 1);
    if (lastIsRetval && !out.empty() && out.back().dir == ParamDir::Out) out.back().dir = ParamDir::Retval;
    return out;
  }
};

// Registers (once per IID) and keeps the description for the life of the process.
const InterfaceInfo& Publish(InterfaceInfo&& info);
void CheckMember(const InterfaceInfo& info, const MemberInfo& m);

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
    MemberInfo m;
    m.dispid = id;
    m.name = std::move(name);
    m.kind = kind;
    m.params = T::Params(params, retval);
    m.thunk = &T::Call;
    m.key = detail::MemberKey<Pm>();
    m.proxySlot = reinterpret_cast<void (*)()>(&detail::ProxySlot<I, Pm>::Call);
    detail::CheckMember(info_, m);
    info_.members.push_back(std::move(m));
    return *this;
  }

  InterfaceInfo info_;
};

}  // namespace zem::com
