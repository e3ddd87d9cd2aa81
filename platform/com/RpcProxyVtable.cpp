/*
 * Builds, for a described interface, a table of function pointers laid out like a C++ vtable, so
 * that a TypedView can be called as if it were an object of that interface. ViewTable finds the
 * positions of the IUnknown and IDispatch members through SlotOf and those of the described
 * members through VirtualSlot. The base entries forward to the view's owner, the described ones
 * are the proxySlot functions. Tables are cached by IID under one lock, and a failed build is
 * cached too.
 */
#include "platform/com/RpcProxyVtable.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/com/RpcProxy.h"

namespace zem::com {
namespace rpc {
namespace {

// For members of the base interfaces only: if one of these cannot be placed, no table could be
// right, so the process ends, while a described member that fails only makes ViewTable return
// nullptr.
template <auto Pm>
std::size_t SlotOf() {
  std::size_t slot = 0;
  if (!VirtualSlot(detail::MemberKey<Pm>(), &slot)) std::abort();  // the platform's ABI is not the one assumed
  return slot;
}

// The caller passes the view as its object pointer, which arrives here as the first ordinary
// argument; this is why the entries can be free functions.
IDispatch* Owner(void* view) { return static_cast<TypedView*>(view)->owner; }
HRESULT ViewQueryInterface(void* v, REFIID iid, void** ppv) { return Owner(v)->QueryInterface(iid, ppv); }
ULONG ViewAddRef(void* v) { return Owner(v)->AddRef(); }
ULONG ViewRelease(void* v) { return Owner(v)->Release(); }
HRESULT ViewGetTypeInfoCount(void* v, UINT* n) { return Owner(v)->GetTypeInfoCount(n); }
HRESULT ViewGetTypeInfo(void* v, UINT i, LCID lcid, ITypeInfo** out) { return Owner(v)->GetTypeInfo(i, lcid, out); }
HRESULT ViewGetIDsOfNames(void* v, REFIID riid, const char* const* names, UINT n, LCID lcid, DISPID* ids) {
  return Owner(v)->GetIDsOfNames(riid, names, n, lcid, ids);
}
HRESULT ViewInvoke(void* v, DISPID id, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* dp, VARIANT* result,
                   EXCEPINFO* excep, UINT* argErr) {
  return Owner(v)->Invoke(id, riid, lcid, flags, dp, result, excep, argErr);
}
void ViewDestructor(void*) {}                 // interfaces are never deleted through a pointer
// Reads no arguments, so one function can fill slots of differing signatures.
HRESULT NotDescribed() { return E_NOTIMPL; }  // a virtual member the description leaves out

template <class F>
void* Entry(F f) {
  return reinterpret_cast<void*>(f);
}

}  // namespace

// With 8-byte pointers, slot 3 is stored as 25 and adjustment 0 on x86-64, (25 - 1) / 8 = 3, and
// as 24 and adjustment 1 on ARM. A real adjustment of the object pointer is refused, because a
// view has a single table.
bool VirtualSlot(const std::array<unsigned char, 16>& key, std::size_t* slot) {
  std::intptr_t ptr = 0;
  std::ptrdiff_t adj = 0;
  std::memcpy(&ptr, key.data(), sizeof ptr);
  std::memcpy(&adj, key.data() + sizeof ptr, sizeof adj);
#if defined(__arm__) || defined(__aarch64__)
  if ((adj & 1) == 0 || (adj >> 1) != 0 || ptr < 0) return false;
  *slot = static_cast<std::size_t>(ptr) / sizeof(void*);
#else
  if ((ptr & 1) == 0 || adj != 0 || ptr < 1) return false;
  *slot = static_cast<std::size_t>(ptr - 1) / sizeof(void*);
#endif
  return true;
}

void* const* ViewTable(const InterfaceInfo& info) {
  static std::mutex mu;
  static auto* tables = new std::unordered_map<IID, std::vector<void*>*>;
  std::lock_guard lock(mu);
  auto it = tables->find(info.iid);
  // The address handed out lies two words into the vector, where the entries begin. The vector
  // does not change after it is built, so the address stays valid.
  if (it != tables->end()) return it->second ? it->second->data() + 2 : nullptr;

  const std::size_t qi = SlotOf<static_cast<HRESULT (IUnknown::*)(REFIID, void**)>(&IUnknown::QueryInterface)>();
  const std::size_t addRef = SlotOf<&IUnknown::AddRef>();
  const std::size_t release = SlotOf<&IUnknown::Release>();
  const std::size_t count = SlotOf<&IDispatch::GetTypeInfoCount>();
  const std::size_t typeInfo = SlotOf<&IDispatch::GetTypeInfo>();
  const std::size_t names = SlotOf<&IDispatch::GetIDsOfNames>();
  const std::size_t invoke = SlotOf<&IDispatch::Invoke>();
  std::size_t size = invoke + 1;
  bool ok = true;
  for (const MemberInfo& m : info.members) {
    std::size_t slot = 0;
    // A described member must lie behind Invoke, or it would replace a base entry. If the highest
    // slot is 9, size becomes 10 and the vector gets 12 words.
    if (!m.proxySlot || !VirtualSlot(m.key, &slot) || slot <= invoke) {
      ok = false;
      break;
    }
    size = std::max(size, slot + 1);
  }
  std::vector<void*>* table = nullptr;
  if (ok) {
    table = new std::vector<void*>(size + 2, Entry(&NotDescribed));
    void** v = table->data() + 2;
    (*table)[0] = nullptr;  // offset to top
    // Type information of the interface itself, so that checks of the dynamic type
    // (sanitizers, dynamic_cast) see an object of that interface.
    (*table)[1] = const_cast<void*>(static_cast<const void*>(info.type ? info.type : &typeid(IDispatch)));
    // This also fills the slots of the three IUnknown members, so it has to run before they are
    // set below.
    for (std::size_t k = 0; k < count; ++k) v[k] = Entry(&ViewDestructor);  // the destructor entries
    v[qi] = Entry(&ViewQueryInterface);
    v[addRef] = Entry(&ViewAddRef);
    v[release] = Entry(&ViewRelease);
    v[count] = Entry(&ViewGetTypeInfoCount);
    v[typeInfo] = Entry(&ViewGetTypeInfo);
    v[names] = Entry(&ViewGetIDsOfNames);
    v[invoke] = Entry(&ViewInvoke);
    for (const MemberInfo& m : info.members) {
      std::size_t slot = 0;
      VirtualSlot(m.key, &slot);
      v[slot] = Entry(m.proxySlot);
    }
  }
  (*tables)[info.iid] = table;
  return table ? table->data() + 2 : nullptr;
}

}  // namespace rpc

namespace detail {
IDispatch* ProxyViewTarget(void* view) { return rpc::Owner(view); }
// Gives iid only for a proxy whose default dispatch interface is a different one; a local object,
// a null target or the default interface gives IID_NULL.
IID RemoteCallIid(IDispatch* target, const IID& iid) {
  const auto* proxy = dynamic_cast<rpc::Proxy*>(target);
  return proxy && proxy->DispatchIid() != iid ? iid : IID_NULL;
}
}  // namespace detail

}  // namespace zem::com
