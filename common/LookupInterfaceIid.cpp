/*
 * Goes from ProgID to class and from class to type library id through the registry, then looks the
 * interface name up in one of two places. Normally the loaded library answers. When it does not
 * load and the class is a registered local server, a scan of the registry's interface entries
 * answers instead. Outputs are written as soon as they are known, so a later failure does not take
 * back the class.
 */
#include "common/LookupInterfaceIid.h"

#include <string>

#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "platform/com/TypeLib.h"
#include "platform/os/AsciiCase.h"
#include "platform/os/Registry.h"

using zem::com::ComPtr;

namespace {

// A registered local server whose type library version 1.0 is registered: its library
// file is the server program, which cannot be loaded into another process.
bool IsRegisteredLocalServer(const CLSID& clsid, const GUID& libid) {
  zem::os::RegKey key;
  std::string program;
  if (zem::os::RegKey::Open(zem::os::Hive::ClassesRoot, "CLSID\\" + zem::com::GuidToString(clsid) + "\\LocalServer32",
                            key) != ERROR_SUCCESS ||
      key.GetString("", program) != ERROR_SUCCESS || program.empty())
    return false;
  return zem::os::RegKey::Open(zem::os::Hive::ClassesRoot, "TypeLib\\" + zem::com::GuidToString(libid) + "\\1.0", key) ==
         ERROR_SUCCESS;
}

// The interface of the library by name from what its registration wrote under
// "Interface\{iid}" (the name as default value, "TypeLib" naming the library).
int FindRegisteredInterface(const GUID& libid, const char* name, IID* iid) {
  // These two are answered from constants, before the registry is opened and without asking
  // whether the library mentions them.
  if (zem::os::EqualsIgnoreAsciiCase(name, "IDispatch") || zem::os::EqualsIgnoreAsciiCase(name, "IUnknown")) {
    if (iid) *iid = zem::os::EqualsIgnoreAsciiCase(name, "IDispatch") ? IID_IDispatch : IID_IUnknown;
    return 0;
  }
  zem::os::RegKey interfaces;
  if (zem::os::RegKey::Open(zem::os::Hive::ClassesRoot, "Interface", interfaces) != ERROR_SUCCESS) return -4;
  for (const std::string& sub : interfaces.SubKeys()) {
    zem::os::RegKey itf, lib;
    std::string itfName, libText;
    GUID owner, found;
    // The order matters: each test uses what the one before it filled in, and owner is compared
    // only after its text has parsed. An entry that fails any test is skipped, so one damaged
    // registration does not end the search; the first full match wins.
    if (interfaces.Open(sub, itf) != ERROR_SUCCESS || itf.GetString("", itfName) != ERROR_SUCCESS ||
        !zem::os::EqualsIgnoreAsciiCase(itfName, name) || itf.Open("TypeLib", lib) != ERROR_SUCCESS ||
        lib.GetString("", libText) != ERROR_SUCCESS || FAILED(CLSIDFromString(libText.c_str(), &owner)) ||
        owner != libid || FAILED(CLSIDFromString(sub.c_str(), &found)))
      continue;
    if (iid) *iid = found;
    return 0;
  }
  return -4;
}

}  // namespace

int LookupInterfaceIid(const char* progId, const char* interfaceName, CLSID* clsid, IID* iid) {
  if (clsid) *clsid = CLSID_NULL;
  if (iid) *iid = IID_NULL;
  CLSID found;
  if (!progId || FAILED(CLSIDFromProgID(progId, &found))) return -1;
  if (clsid) *clsid = found;

  std::string libText;
  zem::os::RegKey key;
  if (zem::os::RegKey::Open(zem::os::Hive::ClassesRoot, "CLSID\\" + zem::com::GuidToString(found) + "\\TypeLib", key) !=
          ERROR_SUCCESS ||
      key.GetString("", libText) != ERROR_SUCCESS)
    return -2;

  GUID libid;
  ComPtr<ITypeLib> lib;
  if (FAILED(CLSIDFromString(libText.c_str(), &libid))) return -3;
  if (FAILED(LoadRegTypeLib(libid, 1, 0, LANG_NEUTRAL, lib.put()))) {
    if (!IsRegisteredLocalServer(found, libid)) return -3;
    if (!interfaceName) return -4;
    const int result = FindRegisteredInterface(libid, interfaceName, iid);
    return result;
  }

  ComPtr<ITypeInfo> info;
  MEMBERID memid = MEMBERID_NIL;
  // On input this is the most matches wanted, on return the number found. FindName can succeed
  // with nothing found, hence the test for 0 below.
  USHORT count = 1;
  if (!interfaceName || FAILED(lib->FindName(interfaceName, 0, info.put(), &memid, &count)) || count == 0) return -4;

  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr)) || !attr) return -5;
  if (iid) *iid = attr->guid;
  // The attributes belong to the type info and must be handed back, so the IID is copied out
  // first.
  info->ReleaseTypeAttr(attr);
  return 0;
}
