// Publishes the descriptions of the shared interfaces when the library is loaded, so that
// FindInterfaceInfo knows them in every process that links it.
#include "common/interfaces/ModuleControl.h"

namespace {
[[maybe_unused]] const zem::com::InterfaceInfo& kModuleControl = IModuleControl::Describe();
}  // namespace
