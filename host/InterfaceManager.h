// CInterfaceManager: the coclass InterfaceManager of the host. An instance holds no state
// of its own; every call reads the host of the process (CurrentHost()).
#pragma once

#include "common/interfaces/InterfaceManager.h"
#include "platform/com/Object.h"
#include "platform/com/TypeLib.h"

namespace zem::host {

class CInterfaceManager : public zem::com::Object<CInterfaceManager, IInterfaceManager> {
 public:
  HRESULT GetInterface(const GUID* riid, IDispatch** ppInterface) override;
  HRESULT GetInterfaceVB(const zem::com::Bstr& bstrInterfaceName, IDispatch** ppInterface) override;
  HRESULT get_InterfaceList(zem::com::Variant* pVal) override;
  HRESULT get_SystemState(std::int32_t* pVal) override;
  HRESULT Reload() override;
  HRESULT get_LTNVState(std::int32_t* pVal) override;
  HRESULT get_SystemClass(std::int32_t* pVal) override;

 protected:
  ~CInterfaceManager() override = default;
};

// The host's type library ZEMLib (the coclass InterfaceManager as a local server).
const zem::com::TypeLibInfo& ZemTypeLibrary();

// Registers the class object of InterfaceManager for the local-server context, for
// multiple use; the cookie is for RevokeInterfaceManagerClass. Other processes reach the
// class through the cross-process layer, code in this process directly.
HRESULT RegisterInterfaceManagerClass(DWORD* cookie);
HRESULT RevokeInterfaceManagerClass(DWORD cookie);

}  // namespace zem::host
