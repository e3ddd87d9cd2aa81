// The descriptions of the interfaces declared in OutputManager.h, compiled once for the
// library that every module, fake and client links.
#include "common/interfaces/OutputManager.h"
#include "common/interfaces/ModuleControlDescription.h"
#include "platform/com/Describer.h"

const zem::com::InterfaceInfo& IOutputManager::Describe() {
  static const zem::com::InterfaceInfo& info =
      zem::DescribeModuleControl(zem::com::Describer<IOutputManager>("IOutputManager"), "nCmd")
          .Get<&IOutputManager::get_OutputList>(DISPID_OUTPUTMANAGER_OUTPUTLIST, "OutputList")
          .Get<&IOutputManager::get_OutputState>(DISPID_OUTPUTMANAGER_OUTPUTSTATE, "OutputState", {"Id", "pVal"})
          .Put<&IOutputManager::put_OutputState>(DISPID_OUTPUTMANAGER_OUTPUTSTATE, "OutputState", {"Id", "State"})
          .Done();
  return info;
}

const zem::com::InterfaceInfo& _IOutputManagerEvents::Describe() {
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<_IOutputManagerEvents>("_IOutputManagerEvents", zem::com::InterfaceKind::Dispatch).Done();
  return info;
}
