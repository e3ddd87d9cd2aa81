#include "common/LookupInterfaceIid.h"

#include <string>

#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "platform/com/TypeLib.h"
#include "platform/os/Registry.h"

using zem::com::ComPtr;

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
  if (FAILED(CLSIDFromString(libText.c_str(), &libid)) || FAILED(LoadRegTypeLib(libid, 1, 0, LANG_NEUTRAL, lib.put())))
    return -3;

  ComPtr<ITypeInfo> info;
  MEMBERID memid = MEMBERID_NIL;
  USHORT count = 1;
  if (!interfaceName || FAILED(lib->FindName(interfaceName, 0, info.put(), &memid, &count)) || count == 0) return -4;

  TYPEATTR* attr = nullptr;
  if (FAILED(info->GetTypeAttr(&attr)) || !attr) return -5;
  if (iid) *iid = attr->guid;
  info->ReleaseTypeAttr(attr);
  return 0;
}
