// The InputUnit module: type library INPUTUNITLib with the coclass InputManager (one
// object per process).
#include "platform/com/Activation.h"
#include "platform/com/Module.h"
#include "siteio/InputManager.h"

namespace zem::siteio {

// Describes the module to the COM layer: the coclass is made through the class factory of
// CInputManager, is called through IInputManager and names _IInputManagerEvents as its event
// source.
const com::TypeLibInfo& InputUnitTypeLibrary() {
  // Being static, it is built once, on the first call, even if threads race for it, and the
  // returned reference stays valid after the call.
  static const com::TypeLibInfo lib{
      .libid = LIBID_INPUTUNITLib,
      .name = "INPUTUNITLib",
      .helpString = "InputUnit 1.0 Type Library",
      .interfaces = {&IInputManager::Describe(), &_IInputManagerEvents::Describe()},
      .coclasses = {{.clsid = CLSID_InputManager,
                     .name = "InputManager",
                     .description = "InputManager Class",
                     .progId = "InputUnit.InputManager.1",
                     .versionIndependentProgId = kInputManagerProgId,
                     .threadingModel = "Both",
                     .interfaces = {&IInputManager::Describe()},
                     .sources = {&_IInputManagerEvents::Describe()},
                     .classObject = &com::ClassFactory<CInputManager>::Instance}}};
  return lib;
}

}  // namespace zem::siteio

ZEM_COM_MODULE(zem::siteio::InputUnitTypeLibrary)
