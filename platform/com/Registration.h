// Class registration in HKEY_CLASSES_ROOT, from a type library description.
//
// For each coclass (description D, ProgID P, version-independent V, library or program F):
//   P = D;  P\CLSID = {clsid}
//   V = D;  V\CLSID = {clsid};  V\CurVer = P
//   CLSID\{clsid} = D, with ProgID = P, VersionIndependentProgID = V, Programmable,
//     TypeLib = {libid}, and InprocServer32 = F (value ThreadingModel) for a library or
//     LocalServer32 = F for a program
// and for the library: TypeLib\{libid}\<major>.<minor> = help string, with
//   0\linux = F, FLAGS = "0", HELPDIR = the folder of F;
// and for every interface: Interface\{iid} = name, with TypeLib = {libid} (value Version).
// Unregistration removes these keys again (a ProgID key only while it still names our CLSID).
#pragma once

#include <string>

#include "platform/com/TypeLib.h"

namespace zem::com {

enum class ServerKind { InProc, Local };

// SELFREG_E_CLASS when the store cannot be written (E_INVALIDARG for an empty path).
HRESULT RegisterServer(const TypeLibInfo& lib, const std::string& file, ServerKind kind);
HRESULT UnregisterServer(const TypeLibInfo& lib);

// The absolute path of the library (or program) that contains an address.
std::string ModulePathOf(const void* address);
// The absolute path of the running program.
std::string ProgramPath();

}  // namespace zem::com
