// Type libraries: what a module library says about itself (library GUID and version,
// its interfaces and coclasses by name), carried in the library as data and handed out
// through ITypeLib/ITypeInfo.
//
// A module describes its library once, in a function that builds a static:
//
//   const zem::com::TypeLibInfo& TypeLibrary() {
//     static const zem::com::TypeLibInfo lib{
//         .libid = LIBID_COUNTERLib, .name = "COUNTERLib", .helpString = "Counter 1.0 Type Library",
//         .interfaces = {&ICounter::Describe(), &_ICounterEvents::Describe()},
//         .coclasses = {{.clsid = CLSID_Counter, .name = "Counter", .description = "Counter Class",
//                        .progId = "Demo.Counter.1", .versionIndependentProgId = "Demo.Counter",
//                        .interfaces = {&ICounter::Describe()}, .sources = {&_ICounterEvents::Describe()},
//                        .classObject = &zem::com::ClassFactory<CCounter>::Instance}}};
//     return lib;
//   }
//   ZEM_COM_MODULE(TypeLibrary)   // platform/com/Module.h: the library's exports
//
// Registered libraries are found under HKEY_CLASSES_ROOT "TypeLib\{libid}\1.0\0\linux"
// (the library file); LoadTypeLib loads a file's description directly.
#pragma once

#include <string>
#include <vector>

#include "platform/com/Dispatch.h"
#include "platform/com/Unknown.h"

namespace zem::com {

struct CoClassInfo {
  CLSID clsid;
  std::string name;
  std::string description;  // default value of the class keys ("Counter Class")
  std::string progId;       // "Demo.Counter.1"
  std::string versionIndependentProgId;  // "Demo.Counter" (CurVer names progId)
  std::string curVer{};                  // CurVer when it is not progId
  std::string threadingModel = "Free";   // empty: no ThreadingModel value
  std::vector<const InterfaceInfo*> interfaces;  // the first is the default interface
  std::vector<const InterfaceInfo*> sources;     // event interfaces; the first is the default
  IClassFactory* (*classObject)() = nullptr;     // the class object (no added reference)
};

struct TypeLibInfo {
  GUID libid;
  WORD majorVersion = 1;
  WORD minorVersion = 0;
  std::string name;        // "COUNTERLib"
  std::string helpString;  // "Counter 1.0 Type Library"
  std::vector<const InterfaceInfo*> interfaces;
  std::vector<CoClassInfo> coclasses;

  const CoClassInfo* FindClass(REFCLSID clsid) const;
};

// An ITypeLib over a description (which must outlive the object: module libraries are
// never unloaded).
HRESULT CreateTypeLib(const TypeLibInfo& info, ITypeLib** out);

// The class object of clsid from a module's description (DllGetClassObject).
HRESULT ModuleGetClassObject(const TypeLibInfo& info, REFCLSID clsid, REFIID iid, void** ppv);

// The description of an interface: one already known to the process, else the one of
// the type library that HKEY_CLASSES_ROOT "Interface\{iid}\TypeLib" names (loaded for
// it). nullptr when neither has it. This is what a proxy for a remote object is built on.
const InterfaceInfo* LookupInterfaceInfo(REFIID iid);

// The name of the export every module library carries besides the Dll* entries.
inline constexpr const char* kTypeLibExport = "ZemGetTypeLibInfo";

}  // namespace zem::com

inline constexpr LCID LANG_NEUTRAL = 0;

// Loads the description of a module library file (dlopen; TYPE_E_CANTLOADLIBRARY when it
// cannot be loaded or carries none).
HRESULT LoadTypeLib(const char* file, ITypeLib** out);
// Loads a registered library: "TypeLib\{libid}\major.minor\<lcid hex>\linux", falling
// back to locale 0 and to the highest registered minor version above the one asked for.
// TYPE_E_LIBNOTREGISTERED when no registration matches.
HRESULT LoadRegTypeLib(REFGUID libid, WORD major, WORD minor, LCID lcid, ITypeLib** out);
