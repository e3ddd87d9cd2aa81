// The descriptions of the interfaces declared in InterfaceManager.h, compiled once for the
// library that every module, fake and client links.
#include "common/interfaces/InterfaceManager.h"
#include "platform/com/Describer.h"

const zem::com::InterfaceInfo& IInterfaceManager::Describe() {
  static const zem::com::InterfaceInfo& info = zem::com::Describer<IInterfaceManager>("IInterfaceManager")
      .Method<&IInterfaceManager::GetInterface>(1, "GetInterface", {"riid", "ppInterface"})
      .MethodRetval<&IInterfaceManager::GetInterfaceVB>(2, "GetInterfaceVB", {"bstrInterfaceName", "ppInterface"})
      .Get<&IInterfaceManager::get_InterfaceList>(3, "InterfaceList", {"pVal"})
      .Get<&IInterfaceManager::get_SystemState>(4, "SystemState", {"pVal"})
      .Method<&IInterfaceManager::Reload>(6, "Reload")
      .Get<&IInterfaceManager::get_LTNVState>(7, "LTNVState", {"pVal"})
      .Get<&IInterfaceManager::get_SystemClass>(8, "SystemClass", {"pVal"})
      .Done();
  return info;
}
