// The descriptions of the interfaces declared in ModuleControl.h, compiled once for the
// library that every module, fake and client links.
#include "common/interfaces/ModuleControl.h"
#include "common/interfaces/ModuleControlDescription.h"
#include "platform/com/Describer.h"

const zem::com::InterfaceInfo& IModuleControl::Describe() {
  static const zem::com::InterfaceInfo& info =
      zem::DescribeModuleControl(zem::com::Describer<IModuleControl>("IModuleControl")).Done();
  return info;
}
