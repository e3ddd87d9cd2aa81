// The description of Reload, Start and Stop that every module's default interface starts
// with (see ModuleControl.h). Included only where a description is built.
#pragma once

#include "common/interfaces/ModuleControl.h"
#include "platform/com/Describer.h"

namespace zem {

// Adds Reload, Start and Stop with their DISPIDs to the description of I; `command` is
// the name of the command parameter in that interface ("State" unless it says otherwise).
template <class I>
com::Describer<I>&& DescribeModuleControl(com::Describer<I>&& d, const char* command = "State") {
  d.template Method<&I::Reload>(DISPID_MODULE_RELOAD, "Reload")
      .template Method<&I::Start>(DISPID_MODULE_START, "Start", {command})
      .template Method<&I::Stop>(DISPID_MODULE_STOP, "Stop", {command});
  return std::move(d);
}

}  // namespace zem
