// The descriptions of the interfaces declared in InputManager.h, compiled once for the
// library that every module, fake and client links.
#include "common/interfaces/InputManager.h"
#include "common/interfaces/ModuleControlDescription.h"
#include "platform/com/Describer.h"

const zem::com::InterfaceInfo& IInputManager::Describe() {
  static const zem::com::InterfaceInfo& info =
      zem::DescribeModuleControl(zem::com::Describer<IInputManager>("IInputManager"), "nCmd")
          .Get<&IInputManager::get_InputList>(DISPID_INPUTMANAGER_INPUTLIST, "InputList")
          .Put<&IInputManager::put_InputState>(DISPID_INPUTMANAGER_INPUTSTATE, "InputState",
                                               {"nAddr", "bToogled", "value"})
          .Done();
  return info;
}

const zem::com::InterfaceInfo& _IInputManagerEvents::Describe() {
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<_IInputManagerEvents>("_IInputManagerEvents", zem::com::InterfaceKind::Dispatch).Done();
  return info;
}
