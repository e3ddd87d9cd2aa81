// The description of the interface declared in DiagnosticUnit.h, compiled once for the
// library that every module, fake and client links.
#include "common/interfaces/DiagnosticUnit.h"
#include "platform/com/Describer.h"

const zem::com::InterfaceInfo& IDiagnosticManager::Describe() {
  static const zem::com::InterfaceInfo& info = zem::com::Describer<IDiagnosticManager>("IDiagnosticManager").Done();
  return info;
}
