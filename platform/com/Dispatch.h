// Interface descriptions: one table per dual interface (DISPID, member name, kind,
// parameter names and types, thunk) that drives Invoke, GetIDsOfNames and the type
// information, so a typed C++ call and an Invoke reach the same method.
//
// Worked example. The interface header (in common/interfaces) declares the typed
// interface; its description is defined once, in the library's source file
// (common/interfaces/<Library>.cpp, which includes platform/com/Describer.h):
//
//   struct ICounter : IDispatch {
//     static constexpr IID kIid = zem::com::MakeGuid("{...}");
//     virtual HRESULT Add(int32_t by, int32_t* total) = 0;           // DISPID 1, [out, retval]
//     virtual HRESULT get_Item(const zem::com::Bstr& key, double* v) = 0;  // DISPID 2, indexed get
//     virtual HRESULT put_Item(const zem::com::Bstr& key, double v) = 0;   // DISPID 2, indexed put
//     static const zem::com::InterfaceInfo& Describe();
//   };
//
// Its Describe() is defined once, in its library's source file in common/interfaces/,
// and lists Add (DISPID 1, with its result) and Item (DISPID 2, get and put); the
// describer is platform/com/Describer.h, and the shared interfaces' .cpp files are the
// examples to follow (ARCHITECTURE.md, "Object model").
//
// A coclass derives from zem::com::Object<CCounter, ICounter> (platform/com/Object.h),
// implements Add/get_Item/put_Item, and gets QueryInterface, AddRef/Release, Invoke,
// GetIDsOfNames and GetTypeInfo from the description. A client may call
// counter->Add(2, &total) or Invoke(1, ..., DISPATCH_METHOD, {VT_I4 2}, &result).
//
// Parameter types and what they are through Invoke (the type library's 32-bit "long"
// is int32_t/LONG and "unsigned long" uint32_t/ULONG/DWORD: C++ long is 64 bits here):
//   int32_t VT_I4, int16_t VT_I2, int8_t VT_I1, uint8_t VT_UI1, uint16_t VT_UI2,
//   uint32_t VT_UI4, int64_t VT_I8, uint64_t VT_UI8, float VT_R4, double VT_R8,
//   bool VT_BOOL, CY VT_CY, const Bstr& VT_BSTR, const Variant& VT_VARIANT,
//   IDispatch*/IUnknown* and pointers to described interfaces VT_DISPATCH/VT_UNKNOWN,
//   const GUID* VT_BSTR holding the GUID text (null text for a null pointer), records
//   declared with ZEM_COM_RECORD (below);
//   a pointer to any of these (T*, Bstr*, Variant*, IFoo**, GUID*) is an [out] parameter.
// Through Invoke an [out] parameter is passed as VT_BYREF|type (or VT_BYREF|VT_VARIANT);
// the [out, retval] parameter is not in DISPPARAMS but comes back in pVarResult.
//
// Invoke rules: riid must be IID_NULL (else DISP_E_UNKNOWNINTERFACE); arguments last-first; the value of a property put is the named argument
// DISPID_PROPERTYPUT and the index arguments come before it; other named arguments give
// their parameter's position. Errors: unknown DISPID or a kind the member does not have
// DISP_E_MEMBERNOTFOUND; wrong count DISP_E_BADPARAMCOUNT; a put without the
// DISPID_PROPERTYPUT argument, or an unknown or repeated name, DISP_E_PARAMNOTFOUND;
// an argument that does not convert DISP_E_TYPEMISMATCH (DISP_E_OVERFLOW when out of
// range) with *puArgErr its index in rgvarg. Otherwise Invoke returns the member's own
// HRESULT, success codes such as S_FALSE or DB_S_ENDOFROWSET included (and a failure is
// also put into EXCEPINFO.scode when one is given).
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "platform/com/ComPtr.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

namespace zem::com {

enum class ParamDir : std::uint8_t { In, Out, Retval };

enum class MemberKind : WORD {
  Method = DISPATCH_METHOD,
  PropGet = DISPATCH_PROPERTYGET,
  PropPut = DISPATCH_PROPERTYPUT,
  PropPutRef = DISPATCH_PROPERTYPUTREF,
};

struct ParamInfo {
  std::string name;
  VARTYPE vt = VT_VARIANT;
  ParamDir dir = ParamDir::In;
  const IID* iid = nullptr;  // interface parameters: the interface the method takes or gives
};

namespace detail {
// A parameter's type as a described member's signature gives it (its name comes apart).
struct ParamShape {
  VARTYPE vt;
  bool out;
  const IID* (*iid)();
};
}  // namespace detail

// Calls the typed method. params has one Variant per parameter in declaration order: an
// [in] one holds the argument already converted to the parameter's type (any value for
// VT_VARIANT); the thunk fills the [out] and [out, retval] ones with their value.
using MemberThunk = HRESULT (*)(void* itf, Variant* params);

struct MemberInfo {
  DISPID dispid = 0;
  std::string name;
  MemberKind kind = MemberKind::Method;
  std::vector<ParamInfo> params;
  MemberThunk thunk = nullptr;
  // The bytes of the member function pointer: which typed member this is, the same in
  // every library of the process (thunk addresses may differ between libraries).
  std::array<unsigned char, 16> key{};
  // The member's entry in a proxy's typed vtable (Rpc.cpp): a function with the member's
  // signature and the proxy view as `this` that makes the call through Invoke.
  void (*proxySlot)() = nullptr;

  // Parameters that travel in DISPPARAMS ([in] and [out]; not the [out, retval]).
  std::size_t ArgCount() const;
  // Index of the [out, retval] parameter, or -1.
  int RetvalIndex() const;
};

enum class InterfaceKind : std::uint8_t {
  Dual,      // typed and through IDispatch
  Dispatch,  // a dispinterface, e.g. an event (source) interface fired through Invoke
};

struct InterfaceInfo {
  IID iid;
  std::string name;
  InterfaceKind kind = InterfaceKind::Dual;
  std::vector<MemberInfo> members;
  // The C++ interface type (the dynamic type of a proxy's typed view, Rpc.cpp).
  const std::type_info* type = nullptr;

  // The member for dispid that a call with these DISPATCH_* flags means, or nullptr.
  const MemberInfo* Find(DISPID dispid, WORD flags) const;
  // First member with this name, ASCII case ignored.
  const MemberInfo* FindByName(std::string_view name) const;
};

// Descriptions by IID of every interface described so far in this process (each is
// registered when its Describe() first runs; loading a type library runs them all).
const InterfaceInfo* FindInterfaceInfo(REFIID iid);

// The description-driven IDispatch members. itf is the interface pointer (as the
// description's interface type) that the thunks call.
HRESULT DispInvoke(const InterfaceInfo& info, void* itf, DISPID dispid, WORD flags, DISPPARAMS* params,
                   VARIANT* result, EXCEPINFO* excep, UINT* argErr);
// DispInvoke with the member's call made by `call` instead of the member's thunk: the same
// look-up, argument checks and conversions, [out] write-back and result. `call` gets
// `context`, the member and its parameters as a thunk does.
using MemberCall = HRESULT (*)(void* context, const MemberInfo& member, Variant* params);
HRESULT DispInvokeWith(const InterfaceInfo& info, MemberCall call, void* context, DISPID dispid, WORD flags,
                       DISPPARAMS* params, VARIANT* result, EXCEPINFO* excep, UINT* argErr);
HRESULT DispGetIDsOfNames(const InterfaceInfo& info, const char* const* names, UINT count, DISPID* ids);
// An ITypeInfo for the description (no containing library).
HRESULT CreateTypeInfo(const InterfaceInfo& info, ITypeInfo** out);

// ---- Calling through IDispatch ----------------------------------------------------------
// Invoke with the arguments in declaration order (they are reversed into DISPPARAMS).
HRESULT InvokeMethod(IDispatch* disp, DISPID dispid, std::initializer_list<Variant> args = {},
                     Variant* result = nullptr);
HRESULT InvokeGet(IDispatch* disp, DISPID dispid, Variant* result, std::initializer_list<Variant> index = {});
HRESULT InvokePut(IDispatch* disp, DISPID dispid, const Variant& value, std::initializer_list<Variant> index = {});
HRESULT InvokeFlags(IDispatch* disp, DISPID dispid, WORD flags, std::vector<Variant> argsInOrder,
                    std::vector<DISPID> named, Variant* result);

// ---- Parameter traits ------------------------------------------------------------------

template <class T, class = void>
struct ArgTraits;  // no specialisation: the type cannot be a parameter of a described member

namespace detail {

template <VARTYPE V>
auto FieldOf(const Variant& v) {
  if constexpr (V == VT_I1) return v.i1();
  else if constexpr (V == VT_I2) return v.i2();
  else if constexpr (V == VT_I4) return v.i4();
  else if constexpr (V == VT_I8) return v.i8();
  else if constexpr (V == VT_UI1) return v.ui1();
  else if constexpr (V == VT_UI2) return v.ui2();
  else if constexpr (V == VT_UI4) return v.ui4();
  else if constexpr (V == VT_UI8) return v.ui8();
  else if constexpr (V == VT_R4) return v.r4();
  else if constexpr (V == VT_R8) return v.r8();
  else if constexpr (V == VT_BOOL) return v.AsBool();
  else if constexpr (V == VT_CY) return v.cy();
}

template <VARTYPE V, class T>
Variant MakeOf(T value) {
  if constexpr (V == VT_I1) return Variant::I1(value);
  else if constexpr (V == VT_I2) return Variant::I2(value);
  else if constexpr (V == VT_I4) return Variant::I4(value);
  else if constexpr (V == VT_I8) return Variant::I8(value);
  else if constexpr (V == VT_UI1) return Variant::UI1(value);
  else if constexpr (V == VT_UI2) return Variant::UI2(value);
  else if constexpr (V == VT_UI4) return Variant::UI4(value);
  else if constexpr (V == VT_UI8) return Variant::UI8(value);
  else if constexpr (V == VT_R4) return Variant::R4(value);
  else if constexpr (V == VT_R8) return Variant::R8(value);
  else if constexpr (V == VT_BOOL) return Variant::Bool(value);
  else if constexpr (V == VT_CY) return Variant::Cy(value);
}

template <class T, VARTYPE V>
struct ScalarIn {
  static constexpr VARTYPE vt = V;
  static constexpr bool out = false;
  static const IID* Iid() { return nullptr; }
  using Storage = T;
  static HRESULT Load(Variant& v, Storage& s) {
    s = static_cast<T>(FieldOf<V>(v));
    return S_OK;
  }
  static T Pass(Storage& s) { return s; }
  static void Store(Storage&, Variant*) {}
  static Variant ToVariant(T v) { return MakeOf<V>(v); }
};

template <class T, VARTYPE V>
struct ScalarOut {
  static constexpr VARTYPE vt = V;
  static constexpr bool out = true;
  static const IID* Iid() { return nullptr; }
  using Storage = T;
  static HRESULT Load(Variant&, Storage& s) {
    s = T{};
    return S_OK;
  }
  static T* Pass(Storage& s) { return &s; }
  static void Store(Storage& s, Variant* v) { *v = MakeOf<V>(s); }
  static HRESULT FromVariant(const Variant& v, T* p) {
    Variant c;
    if (FAILED(v.ConvertTo(V, &c))) return DISP_E_TYPEMISMATCH;
    if (p) *p = static_cast<T>(FieldOf<V>(c));
    return S_OK;
  }
};

template <class T>
constexpr VARTYPE InterfaceVt() {
  return std::is_base_of_v<IDispatch, T> ? VT_DISPATCH : VT_UNKNOWN;
}

}  // namespace detail

#define ZEM_COM_SCALAR_ARG(T, V)                                    \
  template <>                                                       \
  struct ArgTraits<T> : detail::ScalarIn<T, V> {};                  \
  template <>                                                       \
  struct ArgTraits<T*> : detail::ScalarOut<T, V> {};
ZEM_COM_SCALAR_ARG(std::int8_t, VT_I1)
ZEM_COM_SCALAR_ARG(std::int16_t, VT_I2)
ZEM_COM_SCALAR_ARG(std::int32_t, VT_I4)
ZEM_COM_SCALAR_ARG(long, VT_I8)
ZEM_COM_SCALAR_ARG(long long, VT_I8)
ZEM_COM_SCALAR_ARG(std::uint8_t, VT_UI1)
ZEM_COM_SCALAR_ARG(std::uint16_t, VT_UI2)
ZEM_COM_SCALAR_ARG(std::uint32_t, VT_UI4)
ZEM_COM_SCALAR_ARG(unsigned long, VT_UI8)
ZEM_COM_SCALAR_ARG(unsigned long long, VT_UI8)
ZEM_COM_SCALAR_ARG(float, VT_R4)
ZEM_COM_SCALAR_ARG(double, VT_R8)
ZEM_COM_SCALAR_ARG(bool, VT_BOOL)
ZEM_COM_SCALAR_ARG(CY, VT_CY)
#undef ZEM_COM_SCALAR_ARG

template <>
struct ArgTraits<const Bstr&> {
  static constexpr VARTYPE vt = VT_BSTR;
  static constexpr bool out = false;
  static const IID* Iid() { return nullptr; }
  using Storage = Bstr;
  static HRESULT Load(Variant& v, Storage& s) {
    s = std::move(v.bstr());
    return S_OK;
  }
  static const Bstr& Pass(Storage& s) { return s; }
  static void Store(Storage&, Variant*) {}
  static Variant ToVariant(const Bstr& b) { return Variant(b); }
};
template <>
struct ArgTraits<Bstr> : ArgTraits<const Bstr&> {};
template <>
struct ArgTraits<Bstr*> {
  static constexpr VARTYPE vt = VT_BSTR;
  static constexpr bool out = true;
  static const IID* Iid() { return nullptr; }
  using Storage = Bstr;
  static HRESULT Load(Variant&, Storage&) { return S_OK; }
  static Bstr* Pass(Storage& s) { return &s; }
  static void Store(Storage& s, Variant* v) { *v = Variant(std::move(s)); }
  static HRESULT FromVariant(Variant& v, Bstr* p) {
    if (FAILED(v.ChangeType(VT_BSTR))) return DISP_E_TYPEMISMATCH;
    if (p) *p = std::move(v.bstr());
    return S_OK;
  }
};

template <>
struct ArgTraits<const Variant&> {
  static constexpr VARTYPE vt = VT_VARIANT;
  static constexpr bool out = false;
  static const IID* Iid() { return nullptr; }
  using Storage = Variant;
  static HRESULT Load(Variant& v, Storage& s) {
    s = std::move(v);
    return S_OK;
  }
  static const Variant& Pass(Storage& s) { return s; }
  static void Store(Storage&, Variant*) {}
  static Variant ToVariant(const Variant& v) { return v; }
};
template <>
struct ArgTraits<Variant> : ArgTraits<const Variant&> {};
template <>
struct ArgTraits<Variant*> {
  static constexpr VARTYPE vt = VT_VARIANT;
  static constexpr bool out = true;
  static const IID* Iid() { return nullptr; }
  using Storage = Variant;
  static HRESULT Load(Variant&, Storage&) { return S_OK; }
  static Variant* Pass(Storage& s) { return &s; }
  static void Store(Storage& s, Variant* v) { *v = std::move(s); }
  static HRESULT FromVariant(Variant& v, Variant* p) {
    if (p) *p = std::move(v);
    return S_OK;
  }
};

HRESULT GuidArgFromVariant(const Variant& v, GUID* g, bool* isNull);
Variant GuidArgToVariant(const GUID& g);

template <>
struct ArgTraits<const GUID*> {
  static constexpr VARTYPE vt = VT_BSTR;
  static constexpr bool out = false;
  static const IID* Iid() { return nullptr; }
  struct Storage {
    GUID g;
    bool null = true;
  };
  static HRESULT Load(Variant& v, Storage& s) { return GuidArgFromVariant(v, &s.g, &s.null); }
  static const GUID* Pass(Storage& s) { return s.null ? nullptr : &s.g; }
  static void Store(Storage&, Variant*) {}
  static Variant ToVariant(const GUID* g) { return g ? GuidArgToVariant(*g) : Variant(Bstr()); }
};
template <>
struct ArgTraits<GUID*> {
  static constexpr VARTYPE vt = VT_BSTR;
  static constexpr bool out = true;
  static const IID* Iid() { return nullptr; }
  using Storage = GUID;
  static HRESULT Load(Variant&, Storage&) { return S_OK; }
  static GUID* Pass(Storage& s) { return &s; }
  static void Store(Storage& s, Variant* v) { *v = GuidArgToVariant(s); }
  static HRESULT FromVariant(Variant& v, GUID* p) {
    bool null = false;
    GUID g;
    if (FAILED(v.ChangeType(VT_BSTR)) || FAILED(GuidArgFromVariant(v, &g, &null))) return DISP_E_TYPEMISMATCH;
    if (p) *p = g;
    return S_OK;
  }
};

// Interface pointers: [in] T* (the argument is asked for T) and [out] T** (one reference
// handed to the caller).
template <class T>
struct ArgTraits<T*, std::enable_if_t<std::is_base_of_v<IUnknown, T>>> {
  static constexpr VARTYPE vt = detail::InterfaceVt<T>();
  static constexpr bool out = false;
  static const IID* Iid() { return &IidOf<T>(); }
  using Storage = ComPtr<T>;
  static HRESULT Load(Variant& v, Storage& s) {
    IUnknown* p = nullptr;
    if constexpr (vt == VT_DISPATCH) p = v.pdispVal();
    else p = v.punkVal();
    if (!p) return S_OK;
    if constexpr (std::is_same_v<T, IDispatch>) {
      s = v.pdispVal();
      return S_OK;
    } else if constexpr (std::is_same_v<T, IUnknown>) {
      s = p;
      return S_OK;
    } else {
      return FAILED(p->QueryInterface(IidOf<T>(), s.put_void())) ? DISP_E_TYPEMISMATCH : S_OK;
    }
  }
  static T* Pass(Storage& s) { return s.get(); }
  static void Store(Storage&, Variant*) {}
  static Variant ToVariant(T* p) {
    if constexpr (vt == VT_DISPATCH) return Variant(static_cast<IDispatch*>(p));
    else return Variant(static_cast<IUnknown*>(p));
  }
};
template <class T>
struct ArgTraits<T**, std::enable_if_t<std::is_base_of_v<IUnknown, T>>> {
  static constexpr VARTYPE vt = detail::InterfaceVt<T>();
  static constexpr bool out = true;
  static const IID* Iid() { return &IidOf<T>(); }
  using Storage = T*;
  static HRESULT Load(Variant&, Storage& s) {
    s = nullptr;
    return S_OK;
  }
  static T** Pass(Storage& s) { return &s; }
  static void Store(Storage& s, Variant* v) {
    if constexpr (vt == VT_DISPATCH) *v = Variant(static_cast<IDispatch*>(s));
    else *v = Variant(static_cast<IUnknown*>(s));
    if (s) s->Release();
    s = nullptr;
  }
  static HRESULT FromVariant(Variant& v, T** p) {
    if (!p) return S_OK;
    *p = nullptr;
    const Variant d = v.Deref();
    IUnknown* u = d.vt() == VT_DISPATCH ? static_cast<IUnknown*>(d.pdispVal())
                  : d.vt() == VT_UNKNOWN ? d.punkVal()
                                         : nullptr;
    if (d.vt() != VT_DISPATCH && d.vt() != VT_UNKNOWN && d.vt() != VT_EMPTY) return DISP_E_TYPEMISMATCH;
    if (!u) return S_OK;
    return u->QueryInterface(IidOf<T>(), reinterpret_cast<void**>(p));
  }
};

// Records (plain structs of the type library, such as a date-time record): declare
// ZEM_COM_RECORD(T) at global scope after the struct. `const T*` is then an [in]
// parameter (a null pointer allowed) and `T*` an [out] one; through Invoke the record
// travels as VT_ARRAY|VT_UI1 holding its bytes (VT_EMPTY for a null [in] pointer).
Variant RecordToVariant(const void* data, std::size_t size);
bool RecordFromVariant(const Variant& v, void* data, std::size_t size);  // false: wrong type or size

template <class T>
struct RecordInArg {
  static_assert(std::is_trivially_copyable_v<T>, "a record is a plain struct");
  static constexpr VARTYPE vt = VT_VARIANT;
  static constexpr bool out = false;
  static const IID* Iid() { return nullptr; }
  struct Storage {
    T value{};
    bool null = true;
  };
  static HRESULT Load(Variant& v, Storage& s) {
    if (v.vt() == VT_EMPTY) return S_OK;
    if (!RecordFromVariant(v, &s.value, sizeof(T))) return DISP_E_TYPEMISMATCH;
    s.null = false;
    return S_OK;
  }
  static const T* Pass(Storage& s) { return s.null ? nullptr : &s.value; }
  static void Store(Storage&, Variant*) {}
  static Variant ToVariant(const T* p) { return p ? RecordToVariant(p, sizeof(T)) : Variant(); }
};

template <class T>
struct RecordOutArg {
  static_assert(std::is_trivially_copyable_v<T>, "a record is a plain struct");
  static constexpr VARTYPE vt = VT_ARRAY | VT_UI1;
  static constexpr bool out = true;
  static const IID* Iid() { return nullptr; }
  using Storage = T;
  static HRESULT Load(Variant&, Storage& s) {
    s = T{};
    return S_OK;
  }
  static T* Pass(Storage& s) { return &s; }
  static void Store(Storage& s, Variant* v) { *v = RecordToVariant(&s, sizeof(T)); }
  static HRESULT FromVariant(const Variant& v, T* p) {
    T t{};
    if (!RecordFromVariant(v, &t, sizeof(T))) return DISP_E_TYPEMISMATCH;
    if (p) *p = t;
    return S_OK;
  }
};

#define ZEM_COM_RECORD(T)                                                   \
  template <>                                                               \
  struct zem::com::ArgTraits<const T*> : zem::com::RecordInArg<T> {};       \
  template <>                                                               \
  struct zem::com::ArgTraits<T*> : zem::com::RecordOutArg<T> {};

namespace detail {

// A typed call with parameter types A... made from a member's parameters (converted to
// their description's types, as a thunk gets them): each is loaded into its C++ form, the
// call made with them, and the [out] ones stored back.
template <class... A>
struct TypedCall {
  template <class F>
  static HRESULT Run(Variant* params, F&& call) {
    return Impl(params, call, std::index_sequence_for<A...>{});
  }

 private:
  template <class F, std::size_t... K>
  static HRESULT Impl([[maybe_unused]] Variant* params, F& call, std::index_sequence<K...>) {
    std::tuple<typename ArgTraits<A>::Storage...> st;
    HRESULT hr = S_OK;
    ((hr = SUCCEEDED(hr) ? ArgTraits<A>::Load(params[K], std::get<K>(st)) : hr), ...);
    if (FAILED(hr)) return hr;
    hr = call(ArgTraits<A>::Pass(std::get<K>(st))...);
    (ArgTraits<A>::Store(std::get<K>(st), &params[K]), ...);
    return hr;
  }
};

template <auto Pm>
std::array<unsigned char, 16> MemberKey() {
  static_assert(sizeof(Pm) <= 16, "member pointer larger than expected");
  std::array<unsigned char, 16> key{};
  const auto pm = Pm;
  std::memcpy(key.data(), &pm, sizeof pm);
  return key;
}

}  // namespace detail

// ---- Typed calls through IDispatch (the client side of a description) ----------------
//
// ForwardCall<I, &I::Member>(target, args...) makes the typed call `Member(args...)` as
// an Invoke on target, with the DISPID, kind and parameters of I's description: [in]
// arguments converted to Variants, [out] ones passed VT_BYREF|VT_VARIANT and converted
// back, the [out, retval] taken from the result. A forwarding implementation of an
// interface (a proxy) is one such line per member:
//   HRESULT Start(int32_t s) override { return zem::com::ForwardCall<IModuleControl, &IModuleControl::Start>(target_, s); }

namespace detail {

const MemberInfo* FindByKey(const InterfaceInfo& info, const std::array<unsigned char, 16>& key);
// The Invoke of a typed call: values holds one Variant per parameter of m, the [in] ones
// set; the [out] ones are passed by reference and the [out, retval] one receives the
// result. Returns Invoke's HRESULT.
HRESULT InvokeWithValues(IDispatch* target, const IID& riid, const MemberInfo& m, Variant* values,
                         std::size_t count);

template <class I, auto Pm>
struct Forward;

template <class I, class C, class... A, HRESULT (C::*Pm)(A...)>
struct Forward<I, Pm> {
  static HRESULT Call(IDispatch* target, A... args) { return CallAs(target, IID_NULL, args...); }
  // riid names the interface whose member is meant (IID_NULL for every in-process
  // target; a typed view of a proxy passes its own to the server).
  static HRESULT CallAs(IDispatch* target, const IID& riid, A... args) {
    if (!target) return E_POINTER;
    static const std::array<unsigned char, 16> key = MemberKey<Pm>();
    const MemberInfo* m = FindByKey(I::Describe(), key);
    if (!m) return DISP_E_MEMBERNOTFOUND;
    return CallImpl(target, riid, *m, std::forward_as_tuple(args...), std::index_sequence_for<A...>{});
  }

 private:
  template <class Tuple, std::size_t... K>
  static HRESULT CallImpl(IDispatch* target, const IID& riid, const MemberInfo& m, Tuple&& args,
                          std::index_sequence<K...>) {
    constexpr std::size_t n = sizeof...(A);
    Variant values[n == 0 ? 1 : n];
    ((ArgTraits<A>::out ? void() : void(values[K] = InValue<A>(std::get<K>(args)))), ...);
    const HRESULT hr = InvokeWithValues(target, riid, m, values, n);
    if (FAILED(hr)) return hr;
    HRESULT conv = S_OK;
    ((conv = SUCCEEDED(conv) ? OutValue<A>(values[K], std::get<K>(args)) : conv), ...);
    return FAILED(conv) ? conv : hr;
  }
  template <class P, class Arg>
  static Variant InValue(Arg&& a) {
    if constexpr (!ArgTraits<P>::out) return ArgTraits<P>::ToVariant(a);
    else return Variant();
  }
  template <class P, class Arg>
  static HRESULT OutValue(Variant& v, Arg&& a) {
    if constexpr (ArgTraits<P>::out) return ArgTraits<P>::FromVariant(v, a);
    else return S_OK;
  }
};

// The object a proxy's typed vtable belongs to: its calls go to this IDispatch (Rpc.cpp).
IDispatch* ProxyViewTarget(void* view);
// The riid a typed call of interface iid passes to that object: iid when the object is a
// cross-process proxy whose default dispatch interface is another one (so the server
// invokes iid, not the default), else IID_NULL (in-process objects, and calls of the
// default interface, which every server, older ones too, takes without a name).
IID RemoteCallIid(IDispatch* target, const IID& iid);


}  // namespace detail

template <class I, auto Pm, class... Args>
HRESULT ForwardCall(IDispatch* target, Args&&... args) {
  return detail::Forward<I, Pm>::Call(target, std::forward<Args>(args)...);
}

}  // namespace zem::com
