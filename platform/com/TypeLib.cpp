/*
 * Serves type information from static description tables and finds those tables through the
 * registry. LoadRegTypeLib picks a registered version and its file, LoadTypeLib gets the table
 * from that module's export, and CreateTypeLib wraps it in an object that makes a TypeInfo on each
 * request. LookupInterfaceInfo takes the same path when an interface is not known in the process
 * already. The objects point into the tables and copy nothing from them except on output, so a
 * table must outlive every object made from it.
 */
#include "platform/com/TypeLib.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/com/ModuleLibrary.h"
#include "platform/com/Object.h"
#include "platform/os/Registry.h"
#include "platform/os/AsciiCase.h"

namespace zem::com {

namespace {

// The standard interfaces every library refers to, as descriptions without members.
const InterfaceInfo& StandardInfo(bool dispatch) {
  // Static because a TypeInfo that FindName makes for one of these keeps only its address.
  static const InterfaceInfo unknown{IID_IUnknown, "IUnknown", InterfaceKind::Dual, {}};
  static const InterfaceInfo disp{IID_IDispatch, "IDispatch", InterfaceKind::Dispatch, {}};
  return dispatch ? disp : unknown;
}

// Describes either an interface or a class: one of itf_ and cls_ is set, the other null, and the
// methods branch on that. lib_ is null for a description made by CreateTypeInfo. Otherwise it
// keeps the library alive; the library keeps no list of its TypeInfos, so no reference cycle
// arises.
class TypeInfo final : public Object<TypeInfo, ITypeInfo> {
 public:
  TypeInfo(const InterfaceInfo* itf, const CoClassInfo* cls, ITypeLib* lib, UINT index)
      : itf_(itf), cls_(cls), lib_(lib), index_(index) {}

  HRESULT GetTypeAttr(TYPEATTR** pp) override {
    if (!pp) return E_POINTER;
    auto* a = new TYPEATTR;
    if (itf_) {
      a->guid = itf_->iid;
      a->typekind = itf_->iid == IID_IUnknown ? TKIND_INTERFACE : TKIND_DISPATCH;
      a->cFuncs = static_cast<WORD>(itf_->members.size());
      // IUnknown is described as Dual above but has no dispatch part, hence its exclusion from the
      // dual flags.
      a->wTypeFlags = itf_->kind == InterfaceKind::Dual && itf_->iid != IID_IUnknown
                          ? static_cast<WORD>(TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE)
                          : 0;
    } else {
      a->guid = cls_->clsid;
      a->typekind = TKIND_COCLASS;
      // Counts the interfaces the class implements and the ones it fires as a source.
      a->cImplTypes = static_cast<WORD>(cls_->interfaces.size() + cls_->sources.size());
      a->wTypeFlags = TYPEFLAG_FCANCREATE;
    }
    // The version belongs to the library, so a description without one leaves these fields as
    // TYPEATTR initialises them.
    if (lib_) {
      TLIBATTR* la = nullptr;
      if (SUCCEEDED(lib_->GetLibAttr(&la))) {
        a->wMajorVerNum = la->wMajorVerNum;
        a->wMinorVerNum = la->wMinorVerNum;
        lib_->ReleaseTLibAttr(la);
      }
    }
    *pp = a;
    return S_OK;
  }
  void ReleaseTypeAttr(TYPEATTR* p) override { delete p; }
  HRESULT GetDocumentation(MEMBERID memid, Bstr* name, Bstr* doc, DWORD* helpContext, Bstr* helpFile) override {
    std::string n;
    std::string d;
    if (memid == MEMBERID_NIL) {
      n = itf_ ? itf_->name : cls_->name;
      d = cls_ ? cls_->description : std::string();
    } else {
      const MemberInfo* m = itf_ ? itf_->Find(memid, DISPATCH_METHOD | DISPATCH_PROPERTYGET | DISPATCH_PROPERTYPUT)
                                 : nullptr;
      // Second try by dispid alone, for a member that Find does not return for these three invoke
      // kinds. The loop does not stop at a match, so the last one wins.
      if (!m && itf_)
        for (const auto& mm : itf_->members)
          if (mm.dispid == memid) m = &mm;
      if (!m) return TYPE_E_ELEMENTNOTFOUND;
      n = m->name;
    }
    if (name) *name = Bstr(n);
    if (doc) *doc = Bstr(d);
    if (helpContext) *helpContext = 0;
    if (helpFile) *helpFile = Bstr();
    return S_OK;
  }
  HRESULT GetIDsOfNames(const char* const* names, UINT count, MEMBERID* ids) override {
    if (!itf_) return DISP_E_UNKNOWNNAME;
    return DispGetIDsOfNames(*itf_, names, count, ids);
  }
  HRESULT GetContainingTypeLib(ITypeLib** pp, UINT* index) override {
    if (!pp) return E_POINTER;
    *pp = lib_.get();
    // *pp is already null here, and index stays unwritten.
    if (!lib_) return E_FAIL;
    lib_->AddRef();
    if (index) *index = index_;
    return S_OK;
  }
  const InterfaceInfo* GetInterfaceInfo() override { return itf_; }
  const CoClassInfo* GetCoClassInfo() override { return cls_; }

 private:
  const InterfaceInfo* itf_;
  const CoClassInfo* cls_;
  ComPtr<ITypeLib> lib_;
  UINT index_;
};

// Numbers its types with the interfaces first and the classes after them; every index taken or
// given out here follows that order.
class TypeLib final : public Object<TypeLib, ITypeLib> {
 public:
  explicit TypeLib(const TypeLibInfo& info) : info_(info) {}

  UINT GetTypeInfoCount() override {
    return static_cast<UINT>(info_.interfaces.size() + info_.coclasses.size());
  }
  HRESULT GetTypeInfo(UINT index, ITypeInfo** pp) override {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    if (index < info_.interfaces.size()) return Make(info_.interfaces[index], nullptr, index, pp);
    // With 3 interfaces and 2 classes, index 4 is class 1, and index 5 gives 2, which is out of
    // range. The subtraction cannot wrap, since smaller indices have returned above.
    const std::size_t c = index - info_.interfaces.size();
    if (c < info_.coclasses.size()) return Make(nullptr, &info_.coclasses[c], index, pp);
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetTypeInfoType(UINT index, TYPEKIND* kind) override {
    if (!kind) return E_POINTER;
    if (index < info_.interfaces.size()) {
      *kind = TKIND_DISPATCH;
      return S_OK;
    }
    if (index - info_.interfaces.size() < info_.coclasses.size()) {
      *kind = TKIND_COCLASS;
      return S_OK;
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** pp) override {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    for (UINT i = 0; i < GetTypeInfoCount(); ++i) {
      const bool isItf = i < info_.interfaces.size();
      const GUID& g = isItf ? info_.interfaces[i]->iid : info_.coclasses[i - info_.interfaces.size()].clsid;
      if (g == guid) return GetTypeInfo(i, pp);
    }
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetLibAttr(TLIBATTR** pp) override {
    if (!pp) return E_POINTER;
    auto* a = new TLIBATTR;
    a->guid = info_.libid;
    a->wMajorVerNum = info_.majorVersion;
    a->wMinorVerNum = info_.minorVersion;
    *pp = a;
    return S_OK;
  }
  void ReleaseTLibAttr(TLIBATTR* p) override { delete p; }
  HRESULT GetDocumentation(int index, Bstr* name, Bstr* doc, DWORD* helpContext, Bstr* helpFile) override {
    if (helpContext) *helpContext = 0;
    if (helpFile) *helpFile = Bstr();
    // Index -1 asks about the library itself; other negative values are refused before the cast to
    // unsigned.
    if (index == -1) {
      if (name) *name = Bstr(info_.name);
      if (doc) *doc = Bstr(info_.helpString);
      return S_OK;
    }
    ComPtr<ITypeInfo> ti;
    if (index < 0) return TYPE_E_ELEMENTNOTFOUND;
    const HRESULT hr = GetTypeInfo(static_cast<UINT>(index), ti.put());
    if (FAILED(hr)) return hr;
    // The help outputs were filled at the top, so null is passed for them.
    return ti->GetDocumentation(MEMBERID_NIL, name, doc, nullptr, nullptr);
  }
  // *pcFound is the capacity of pp and ids on entry and the number of matches on return. Finding
  // nothing is still S_OK, with *pcFound 0. Only names of types are compared, not those of
  // members, which is why each id is MEMBERID_NIL.
  HRESULT FindName(const char* name, ULONG, ITypeInfo** pp, MEMBERID* ids, USHORT* pcFound) override {
    if (!name || !pp || !ids || !pcFound) return E_INVALIDARG;
    const USHORT want = *pcFound;
    USHORT found = 0;
    auto add = [&](const InterfaceInfo* itf, const CoClassInfo* cls, UINT index) {
      // Matches beyond the capacity are dropped: with room for 1, an interface hides a class of
      // the same name.
      if (found >= want) return;
      if (FAILED(Make(itf, cls, index, &pp[found]))) return;
      ids[found] = MEMBERID_NIL;
      ++found;
    };
    for (UINT i = 0; i < info_.interfaces.size(); ++i)
      if (zem::os::EqualsIgnoreAsciiCase(info_.interfaces[i]->name, name)) add(info_.interfaces[i], nullptr, i);
    for (UINT c = 0; c < info_.coclasses.size(); ++c)
      if (zem::os::EqualsIgnoreAsciiCase(info_.coclasses[c].name, name))
        add(nullptr, &info_.coclasses[c], static_cast<UINT>(info_.interfaces.size() + c));
    // Searched last, so that the library's own types take the slots first.
    for (bool dispatch : {false, true}) {
      const InterfaceInfo& std = StandardInfo(dispatch);
      if (zem::os::EqualsIgnoreAsciiCase(std.name, name)) add(&std, nullptr, 0);
    }
    *pcFound = found;
    return S_OK;
  }
  const TypeLibInfo* GetTypeLibInfo() override { return &info_; }

 private:
  // The AddRef is the caller's reference. The new object also takes one on this library through
  // its lib_.
  HRESULT Make(const InterfaceInfo* itf, const CoClassInfo* cls, UINT index, ITypeInfo** pp) {
    auto* t = new TypeInfo(itf, cls, this, index);
    t->AddRef();
    *pp = t;
    return S_OK;
  }
  const TypeLibInfo& info_;
};

}  // namespace

// The result points into coclasses and is valid only while that container is unchanged.
const CoClassInfo* TypeLibInfo::FindClass(REFCLSID clsid) const {
  for (const auto& c : coclasses)
    if (c.clsid == clsid) return &c;
  return nullptr;
}

HRESULT CreateTypeInfo(const InterfaceInfo& info, ITypeInfo** out) {
  if (!out) return E_POINTER;
  auto* t = new TypeInfo(&info, nullptr, nullptr, 0);
  t->AddRef();
  *out = t;
  return S_OK;
}

HRESULT CreateTypeLib(const TypeLibInfo& info, ITypeLib** out) {
  if (!out) return E_POINTER;
  auto* t = new TypeLib(info);
  t->AddRef();
  *out = t;
  return S_OK;
}

// A class may be listed without a classObject function; it is then reported as unavailable, like
// an unknown clsid. The factory pointer is not released here, so classObject must not hand over a
// reference with it; the caller's reference comes from QueryInterface.
HRESULT ModuleGetClassObject(const TypeLibInfo& info, REFCLSID clsid, REFIID iid, void** ppv) {
  if (!ppv) return E_POINTER;
  *ppv = nullptr;
  const CoClassInfo* c = info.FindClass(clsid);
  if (!c || !c->classObject) return CLASS_E_CLASSNOTAVAILABLE;
  IClassFactory* f = c->classObject();
  if (!f) return CLASS_E_CLASSNOTAVAILABLE;
  return f->QueryInterface(iid, ppv);
}

const InterfaceInfo* LookupInterfaceInfo(REFIID iid) {
  if (const InterfaceInfo* known = FindInterfaceInfo(iid)) return known;
  zem::os::RegKey key;
  std::string libText, version;
  if (zem::os::RegKey::Open(zem::os::Hive::ClassesRoot, "Interface\\" + GuidToString(iid) + "\\TypeLib", key) !=
          ERROR_SUCCESS ||
      key.GetString("", libText) != ERROR_SUCCESS)
    return nullptr;
  // Version 1.0 is assumed when the key names none. Both parts are hexadecimal: "2.a" is major 2,
  // minor 10.
  unsigned major = 1, minor = 0;
  if (key.GetString("Version", version) == ERROR_SUCCESS) std::sscanf(version.c_str(), "%x.%x", &major, &minor);
  GUID libid;
  ComPtr<ITypeLib> lib;
  if (FAILED(CLSIDFromString(libText.c_str(), &libid)) ||
      FAILED(LoadRegTypeLib(libid, static_cast<WORD>(major), static_cast<WORD>(minor), LANG_NEUTRAL, lib.put())))
    return nullptr;
  // The library's descriptions are published as it builds them; the registry may still
  // name a library that does not describe this IID.
  const TypeLibInfo* info = lib->GetTypeLibInfo();
  // The returned pointer leads into the description table, not into lib, whose reference ends on
  // return.
  for (const InterfaceInfo* itf : info->interfaces)
    if (itf->iid == iid) return itf;
  return nullptr;
}

}  // namespace zem::com

HRESULT LoadTypeLib(const char* file, ITypeLib** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  if (!file || !*file) return E_INVALIDARG;
  // The same open as the module's class objects (the reason: LastActivationError).
  void* sym = nullptr;
  if (FAILED(zem::com::ModuleExport(file, zem::com::kTypeLibExport, &sym)))
    return TYPE_E_CANTLOADLIBRARY;
  using Fn = const zem::com::TypeLibInfo* (*)();
  // The cast is unchecked: the export must be a function without arguments that returns a
  // TypeLibInfo pointer.
  const zem::com::TypeLibInfo* info = reinterpret_cast<Fn>(sym)();
  if (!info) return TYPE_E_CANTLOADLIBRARY;
  return zem::com::CreateTypeLib(*info, out);
}

HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** out) {
  if (!out) return E_POINTER;
  *out = nullptr;
  using zem::os::Hive;
  using zem::os::RegKey;
  RegKey lib;
  if (RegKey::Open(Hive::ClassesRoot, "TypeLib\\" + zem::com::GuidToString(libid), lib) != ERROR_SUCCESS)
    return TYPE_E_LIBNOTREGISTERED;
  // The version asked for, else the highest minor version above it with the same major.
  std::string version;
  // Starts below 0 so that minor version 0 can be chosen.
  int bestMinor = -1;
  for (const auto& name : lib.SubKeys()) {
    unsigned maj = 0, min = 0;
    char extra = 0;
    // The trailing %c catches leftovers: "1.0x" converts three fields and "1" only one, so both
    // are skipped.
    if (std::sscanf(name.c_str(), "%x.%x%c", &maj, &min, &extra) != 2) continue;
    // For a request of 1.2, the keys 1.0 and 2.0 drop out, and of 1.3 and 1.a the latter wins, as
    // a is 10.
    if (maj != major || min < minor) continue;
    if (static_cast<int>(min) > bestMinor) {
      bestMinor = static_cast<int>(min);
      version = name;
    }
  }
  if (version.empty()) return TYPE_E_LIBNOTREGISTERED;
  char lcidText[16];
  // Language subkeys are named in hexadecimal without a prefix: 0x409 becomes "409".
  std::snprintf(lcidText, sizeof lcidText, "%x", static_cast<unsigned>(lcid));
  std::string file;
  RegKey key;
  // Tries the language asked for, then the neutral one under 0. A subkey that opens but has no
  // readable default value counts as absent, so it also leads to the neutral entry.
  if ((lib.Open(version + "\\" + lcidText + "\\linux", key) != ERROR_SUCCESS || key.GetString("", file) != ERROR_SUCCESS) &&
      (lib.Open(version + "\\0\\linux", key) != ERROR_SUCCESS || key.GetString("", file) != ERROR_SUCCESS))
    return TYPE_E_LIBNOTREGISTERED;
  return LoadTypeLib(file.c_str(), out);
}
