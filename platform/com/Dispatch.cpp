// The description-driven IDispatch: member look-up, argument mapping and conversion.
#include "platform/com/Dispatch.h"

#include "platform/com/SafeArray.h"
#include "platform/os/AsciiCase.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace zem::com {

namespace {

// Each description sits behind its own unique_ptr, so its address stays fixed when the map
// rehashes. References handed out by Publish and FindInterfaceInfo therefore stay valid after mu
// is released. No entry is erased or replaced.
struct InfoRegistry {
  std::mutex mu;
  std::unordered_map<GUID, std::unique_ptr<InterfaceInfo>> byIid;
};

InfoRegistry& Registry() {
  static InfoRegistry* r = new InfoRegistry;  // never destroyed: descriptions outlive everything
  return *r;
}

[[noreturn]] void BadTable(const InterfaceInfo& info, const MemberInfo& m, const char* what) {
  std::fprintf(stderr, "interface %s member %s (DISPID %d): %s\n", info.name.c_str(), m.name.c_str(), m.dispid, what);
  std::abort();
}

}  // namespace

std::size_t MemberInfo::ArgCount() const {
  std::size_t n = 0;
  for (const auto& p : params)
    if (p.dir != ParamDir::Retval) ++n;
  return n;
}

int MemberInfo::RetvalIndex() const {
  for (std::size_t i = 0; i < params.size(); ++i)
    if (params[i].dir == ParamDir::Retval) return static_cast<int>(i);
  return -1;
}

// One pass notes the member of each kind under this DISPID, then the flags choose among them.
// DISPATCH_METHOD|DISPATCH_PROPERTYGET (1|2 = 3), which callers pass when they cannot tell a
// method from a property, gives the method if there is one and otherwise the get.
const MemberInfo* InterfaceInfo::Find(DISPID dispid, WORD flags) const {
  const MemberInfo* method = nullptr;
  const MemberInfo* get = nullptr;
  const MemberInfo* put = nullptr;
  const MemberInfo* putref = nullptr;
  for (const auto& m : members) {
    if (m.dispid != dispid) continue;
    switch (m.kind) {
      case MemberKind::Method: method = &m; break;
      case MemberKind::PropGet: get = &m; break;
      case MemberKind::PropPut: put = &m; break;
      case MemberKind::PropPutRef: putref = &m; break;
    }
  }
  // The put flags are tested first and do not fall through: a put on a DISPID that has only a
  // putref gives nullptr, not the putref.
  if (flags & DISPATCH_PROPERTYPUT) return put;
  if (flags & DISPATCH_PROPERTYPUTREF) return putref;
  if ((flags & DISPATCH_METHOD) && method) return method;
  if (flags & DISPATCH_PROPERTYGET) return get;
  return nullptr;
}

// A get and its put share a name, so this may return either, whichever was described first. That
// is enough for a name look-up, because CheckMember makes them share the DISPID.
const MemberInfo* InterfaceInfo::FindByName(std::string_view name) const {
  for (const auto& m : members)
    if (zem::os::EqualsIgnoreAsciiCase(m.name, name)) return &m;
  return nullptr;
}

namespace detail {
// Compares the member pointer bytes that MemberKey produced. A nullptr result makes the typed
// forwarding call return DISP_E_MEMBERNOTFOUND.
const MemberInfo* FindByKey(const InterfaceInfo& info, const std::array<unsigned char, 16>& key) {
  for (const auto& m : info.members)
    if (m.key == key) return &m;
  return nullptr;
}
}  // namespace detail

const InterfaceInfo* FindInterfaceInfo(REFIID iid) {
  auto& r = Registry();
  std::lock_guard lock(r.mu);
  auto it = r.byIid.find(iid);
  return it == r.byIid.end() ? nullptr : it->second.get();
}

namespace detail {

const InterfaceInfo& Publish(InterfaceInfo&& info) {
  auto& r = Registry();
  std::lock_guard lock(r.mu);
  // operator[] creates an empty slot for an IID not seen before, so a null slot means this is the
  // first description. The look-up and the insertion stay under one lock, so two threads
  // describing the same interface end up with one table.
  auto& slot = r.byIid[info.iid];
  // A second description of one IID (another library's copy of the same header) keeps
  // the first: every Describe() of a process answers with the same table.
  if (!slot) {
    slot = std::make_unique<InterfaceInfo>(std::move(info));
  } else if (slot->name != info.name || slot->members.size() != info.members.size()) {
    std::fprintf(stderr, "interface %s: IID %s is already described as %s; the first description is kept\n",
                 info.name.c_str(), GuidToString(info.iid).c_str(), slot->name.c_str());
  }
  return *slot;
}

// Compares m with the members already in info, so it has to run before m is appended. A get and a
// put may share DISPID 2 if their names match without regard to case; a second get on DISPID 2
// aborts.
void CheckMember(const InterfaceInfo& info, const MemberInfo& m) {
  for (const auto& other : info.members) {
    if (other.dispid == m.dispid && other.kind == m.kind) BadTable(info, m, "DISPID described twice");
    if (other.dispid == m.dispid && !zem::os::EqualsIgnoreAsciiCase(other.name, m.name)) BadTable(info, m, "one DISPID, two names");
  }
  if (m.kind == MemberKind::PropGet && m.RetvalIndex() < 0) BadTable(info, m, "property get without a result");
  // DispInvokeWith takes parameter nArgs - 1 as the assigned value, so a put needs at least one
  // parameter and the last must be an input.
  if ((m.kind == MemberKind::PropPut || m.kind == MemberKind::PropPutRef) &&
      (m.params.empty() || m.params.back().dir != ParamDir::In))
    BadTable(info, m, "property put without a value");
  // Writing the bound as i + 1 < size keeps an empty parameter list from wrapping around. The
  // retval has to be last because argument slots are numbered from 0 to nArgs - 1 and index params
  // directly.
  for (std::size_t i = 0; i + 1 < m.params.size(); ++i)
    if (m.params[i].dir == ParamDir::Retval) BadTable(info, m, "retval not last");
}

void AddMember(InterfaceInfo& info, DISPID id, std::string&& name, MemberKind kind, const ParamShape* shapes,
               std::size_t count, std::initializer_list<const char*> names, bool lastIsRetval, MemberThunk thunk,
               const std::array<unsigned char, 16>& key, void (*proxySlot)()) {
  MemberInfo m;
  m.dispid = id;
  m.name = std::move(name);
  m.kind = kind;
  m.params.reserve(count);
  // A member without parameters still has one placeholder entry in kShapes, so the loop must go by
  // count and not by the array's length.
  for (std::size_t k = 0; k < count; ++k)
    m.params.push_back(ParamInfo{"", shapes[k].vt, shapes[k].out ? ParamDir::Out : ParamDir::In, shapes[k].iid()});
  std::size_t i = 0;
  // Names are matched by position and surplus ones are dropped. Three parameters described with
  // just "key" become key, arg2 and arg3.
  for (const char* n : names) {
    if (i < m.params.size()) m.params[i].name = n;
    ++i;
  }
  for (std::size_t k = 0; k < m.params.size(); ++k)
    if (m.params[k].name.empty()) m.params[k].name = "arg" + std::to_string(k + 1);
  // Only a trailing output parameter is turned into the retval. A get whose last parameter is an
  // input stays unchanged here and is then rejected by CheckMember.
  if (lastIsRetval && !m.params.empty() && m.params.back().dir == ParamDir::Out) m.params.back().dir = ParamDir::Retval;
  m.thunk = thunk;
  m.key = key;
  m.proxySlot = proxySlot;
  CheckMember(info, m);
  info.members.push_back(std::move(m));
}

// Builds the last-first argument array from values in declaration order. Inputs are copied, while
// outputs are passed as references into values, so the callee writes its results straight into the
// caller's array.
HRESULT InvokeWithValues(IDispatch* target, const IID& riid, const MemberInfo& m, Variant* values,
                         std::size_t count) {
  const int retval = m.RetvalIndex();
  std::vector<Variant> rev;
  rev.reserve(count);
  // Counts down without letting the unsigned index go below zero. With count 3 and the retval at
  // index 2, rev receives values[1] and then values[0].
  for (std::size_t k = count; k-- > 0;) {
    if (static_cast<int>(k) == retval) continue;
    rev.push_back(m.params[k].dir == ParamDir::Out ? Variant::ByRef(VT_VARIANT, &values[k]) : values[k]);
  }
  DISPPARAMS dp;
  DISPID putId = DISPID_PROPERTYPUT;
  dp.rgvarg = rev.empty() ? nullptr : rev.data();
  dp.cArgs = static_cast<UINT>(rev.size());
  // The assigned value is the last parameter, so the reversal has put it at rgvarg[0], where the
  // single named argument DISPID_PROPERTYPUT refers to it. A putref uses the same name.
  if (m.kind == MemberKind::PropPut || m.kind == MemberKind::PropPutRef) {
    dp.rgdispidNamedArgs = &putId;
    dp.cNamedArgs = 1;
  }
  Variant result;
  const HRESULT hr =
      target->Invoke(m.dispid, riid, LOCALE_USER_DEFAULT, static_cast<WORD>(m.kind), &dp, &result, nullptr, nullptr);
  if (SUCCEEDED(hr) && retval >= 0) values[static_cast<std::size_t>(retval)] = std::move(result);
  return hr;
}

}  // namespace detail

namespace {
HRESULT CallThunk(void* itf, const MemberInfo& member, Variant* params) { return member.thunk(itf, params); }
}  // namespace

HRESULT DispInvoke(const InterfaceInfo& info, void* itf, DISPID dispid, WORD flags, DISPPARAMS* dp, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) {
  return DispInvokeWith(info, &CallThunk, itf, dispid, flags, dp, result, excep, argErr);
}

// Finds the member, maps each argument to its parameter, converts the inputs, makes the call and
// then writes results back. Every argument error returns before the call, so the member has not
// run and the caller's outputs are untouched.
HRESULT DispInvokeWith(const InterfaceInfo& info, MemberCall call, void* context, DISPID dispid, WORD flags,
                       DISPPARAMS* dp, VARIANT* result, EXCEPINFO* excep, UINT* argErr) {
  DISPPARAMS none;
  if (!dp) dp = &none;
  if (dp->cArgs > 0 && !dp->rgvarg) return E_INVALIDARG;
  if (dp->cNamedArgs > dp->cArgs || (dp->cNamedArgs > 0 && !dp->rgdispidNamedArgs)) return E_INVALIDARG;

  const MemberInfo* m = info.Find(dispid, flags);
  if (!m) return DISP_E_MEMBERNOTFOUND;

  const std::size_t nArgs = m->ArgCount();
  const bool isPut = m->kind == MemberKind::PropPut || m->kind == MemberKind::PropPutRef;
  if (isPut && (dp->cNamedArgs == 0 || dp->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)) return DISP_E_PARAMNOTFOUND;
  if (dp->cArgs != nArgs) return DISP_E_BADPARAMCOUNT;

  // Room on the stack for the usual few parameters: a call allocates nothing for them.
  alignas(std::max_align_t) std::byte room[512];
  // If room runs out, the arena takes further memory from the heap. It must be declared before
  // slot and values, which hand their storage back to it when they are destroyed.
  std::pmr::monotonic_buffer_resource arena(room, sizeof room);
  // slot[p]: index in rgvarg of the argument for parameter p (parameters that travel in
  // DISPPARAMS are the first nArgs, the retval being last).
  std::pmr::vector<int> slot(nArgs, -1, &arena);
  // Named arguments occupy the front of rgvarg, so k indexes both arrays. For put_Item(key, v),
  // rgvarg is {v, key} with one name: k = 0 gives slot[1] = 0, and the positional loop then gives
  // slot[0] = 1.
  for (UINT k = 0; k < dp->cNamedArgs; ++k) {
    const DISPID id = dp->rgdispidNamedArgs[k];
    std::size_t p = 0;
    if (id == DISPID_PROPERTYPUT && isPut && k == 0) {
      p = nArgs - 1;
    } else if (id >= 0 && static_cast<std::size_t>(id) < nArgs) {
      p = static_cast<std::size_t>(id);
    } else {
      if (argErr) *argErr = k;
      return DISP_E_PARAMNOTFOUND;
    }
    if (slot[p] >= 0) {
      if (argErr) *argErr = k;
      return DISP_E_PARAMNOTFOUND;
    }
    slot[p] = static_cast<int>(k);
  }
  const UINT positional = dp->cArgs - dp->cNamedArgs;
  // Positional arguments fill the parameters from the first onward, reading rgvarg from its end. A
  // named argument that already took one of those leading parameters is a clash. Since cArgs
  // equals nArgs and no slot is taken twice, every slot is filled after this loop.
  for (UINT i = 0; i < positional; ++i) {
    const int k = static_cast<int>(dp->cArgs - 1 - i);
    if (slot[i] >= 0) {
      if (argErr) *argErr = static_cast<UINT>(k);
      return DISP_E_PARAMNOTFOUND;
    }
    slot[i] = k;
  }

  // There is one entry per parameter, the retval included. Entries for outputs and the retval stay
  // empty until the call fills them.
  std::pmr::vector<Variant> values(m->params.size(), std::pmr::polymorphic_allocator<Variant>(&arena));
  for (std::size_t p = 0; p < nArgs; ++p) {
    const ParamInfo& pi = m->params[p];
    const Variant& arg = dp->rgvarg[slot[p]];
    if (pi.dir == ParamDir::Out) {
      // An output argument must be a reference to a VARIANT or to exactly the parameter's type;
      // nothing is converted. An int32_t* parameter accepts VT_BYREF|VT_I4 but not VT_BYREF|VT_I2.
      const bool ok = arg.vt() == (VT_BYREF | VT_VARIANT) || (pi.vt != VT_VARIANT && arg.vt() == (VT_BYREF | pi.vt));
      if (!ok || !arg.byref()) {
        if (argErr) *argErr = static_cast<UINT>(slot[p]);
        return DISP_E_TYPEMISMATCH;
      }
      continue;
    }
    if (pi.vt == VT_VARIANT) {
      values[p] = arg.Deref();
      continue;
    }
    const HRESULT hr = arg.ConvertTo(pi.vt, &values[p]);
    if (FAILED(hr)) {
      if (argErr) *argErr = static_cast<UINT>(slot[p]);
      return hr == DISP_E_OVERFLOW ? DISP_E_OVERFLOW : DISP_E_TYPEMISMATCH;
    }
  }

  const HRESULT hr = call(context, *m, values.data());
  // TypedCall gives this code when an argument fails to load, before the typed method runs. The
  // output entries hold nothing then, so the write-back is skipped.
  if (hr == DISP_E_TYPEMISMATCH) return hr;  // an interface argument without the interface asked for

  // Outputs are written back even when the member failed, because the thunk stores them whatever
  // HRESULT it got.
  for (std::size_t p = 0; p < nArgs; ++p)
    if (m->params[p].dir == ParamDir::Out) StoreByRef(dp->rgvarg[slot[p]], std::move(values[p]));
  if (result) {
    const int r = m->RetvalIndex();
    if (r >= 0) *result = std::move(values[static_cast<std::size_t>(r)]);
    else result->Clear();
  }
  if (FAILED(hr) && excep) {
    excep->scode = hr;
    excep->bstrSource = Bstr(info.name);
  }
  return hr;
}

// The first name is the member and the rest are its parameters, whose ids are their zero-based
// positions, the same numbers DispInvokeWith accepts as named arguments. A failed name gets
// DISPID_UNKNOWN and the loop goes on, so every entry of ids is set.
HRESULT DispGetIDsOfNames(const InterfaceInfo& info, const char* const* names, UINT count, DISPID* ids) {
  if (count == 0) return S_OK;
  if (!names || !ids) return E_INVALIDARG;
  HRESULT hr = S_OK;
  const MemberInfo* first = names[0] ? info.FindByName(names[0]) : nullptr;
  ids[0] = first ? first->dispid : DISPID_UNKNOWN;
  if (!first) hr = DISP_E_UNKNOWNNAME;
  for (UINT i = 1; i < count; ++i) {
    ids[i] = DISPID_UNKNOWN;
    if (!first || !names[i]) {
      hr = DISP_E_UNKNOWNNAME;
      continue;
    }
    // The parameter may be named in any member of this DISPID (a get and its put).
    for (const auto& m : info.members) {
      if (m.dispid != first->dispid) continue;
      // The test on ids[i] stops at the first match and also keeps a later member of the same
      // DISPID from overwriting it.
      for (std::size_t p = 0; p < m.params.size() && ids[i] == DISPID_UNKNOWN; ++p)
        if (zem::os::EqualsIgnoreAsciiCase(m.params[p].name, names[i])) ids[i] = static_cast<DISPID>(p);
    }
    if (ids[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
  }
  return hr;
}

// named[0] belongs to the last element of argsInOrder, because the reversal moves that element to
// rgvarg[0]. Callers therefore put named arguments at the end, in reverse order of their names.
HRESULT InvokeFlags(IDispatch* disp, DISPID dispid, WORD flags, std::vector<Variant> argsInOrder,
                    std::vector<DISPID> named, Variant* result) {
  if (!disp) return E_POINTER;
  std::vector<Variant> rev(argsInOrder.rbegin(), argsInOrder.rend());
  DISPPARAMS dp;
  dp.rgvarg = rev.empty() ? nullptr : rev.data();
  dp.cArgs = static_cast<UINT>(rev.size());
  dp.rgdispidNamedArgs = named.empty() ? nullptr : named.data();
  dp.cNamedArgs = static_cast<UINT>(named.size());
  Variant scratch;
  return disp->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, flags, &dp, result ? result : &scratch, nullptr, nullptr);
}

HRESULT InvokeMethod(IDispatch* disp, DISPID dispid, std::initializer_list<Variant> args, Variant* result) {
  return InvokeFlags(disp, dispid, DISPATCH_METHOD, std::vector<Variant>(args), {}, result);
}

HRESULT InvokeGet(IDispatch* disp, DISPID dispid, Variant* result, std::initializer_list<Variant> index) {
  return InvokeFlags(disp, dispid, DISPATCH_PROPERTYGET, std::vector<Variant>(index), {}, result);
}

HRESULT InvokePut(IDispatch* disp, DISPID dispid, const Variant& value, std::initializer_list<Variant> index) {
  // The value is the named argument, so it goes first in DISPPARAMS: last in this order.
  std::vector<Variant> args(index);
  args.push_back(value);
  return InvokeFlags(disp, dispid, DISPATCH_PROPERTYPUT, std::move(args), {DISPID_PROPERTYPUT}, nullptr);
}

// Expects v to hold a BSTR already. Null text succeeds with isNull set and g as GUID_NULL, which
// lets an input parameter become a null pointer again; text that does not parse is a type
// mismatch.
HRESULT GuidArgFromVariant(const Variant& v, GUID* g, bool* isNull) {
  *isNull = v.bstr().IsNull();
  *g = GUID_NULL;
  if (*isNull) return S_OK;
  const auto parsed = ParseGuid(v.bstr().view());
  if (!parsed) return DISP_E_TYPEMISMATCH;
  *g = *parsed;
  *isNull = false;
  return S_OK;
}

Variant GuidArgToVariant(const GUID& g) { return Variant(GuidToString(g)); }

// Copies the record's raw memory, one VT_UI1 element per byte, so padding travels too and both
// sides must share the struct's layout.
Variant RecordToVariant(const void* data, std::size_t size) {
  SafeArray a = SafeArray::Vector(VT_UI1, static_cast<ULONG>(size));
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) a.PutElement({static_cast<LONG>(i)}, Variant::UI1(bytes[i]));
  return Variant(std::move(a));
}

// Type, dimension count and exact size are all checked before the first byte is written, so data
// is unchanged when this returns false. A 16-byte record rejects an array of 15 or 17 elements.
bool RecordFromVariant(const Variant& v, void* data, std::size_t size) {
  const Variant d = v.Deref();
  const SafeArray* a = d.parray();
  if (d.vt() != (VT_ARRAY | VT_UI1) || !a || a->Dims() != 1 || a->TotalElements() != size) return false;
  auto* bytes = static_cast<std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = a->At(i).ui1();
  return true;
}

}  // namespace zem::com
