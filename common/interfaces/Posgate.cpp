// The descriptions of the interfaces declared in Posgate.h, compiled once for the
// library that every module, fake and client links.
#include "common/interfaces/Posgate.h"
#include "common/interfaces/ModuleControlDescription.h"
#include "platform/com/Describer.h"

const zem::com::InterfaceInfo& IPOS::Describe() {
  static const zem::com::InterfaceInfo& info =
      zem::DescribeModuleControl(zem::com::Describer<IPOS>("IPOS"), "nCmd").Done();
  return info;
}
