// A stand-in for the diagnostic manager ("DiagnosticUnit.DiagnosticManager"): an object
// that answers IDiagnosticManager. The server is outside this system and no CLSID of it is
// known: the library and class identities here are test-only.
#include "common/interfaces/DiagnosticUnit.h"
#include "platform/com/Module.h"

namespace zem::test {
namespace {

class CFakeDiagnosticManager final : public zem::com::Object<CFakeDiagnosticManager, IDiagnosticManager> {
 protected:
  ~CFakeDiagnosticManager() override = default;
};

const zem::com::TypeLibInfo& TypeLibrary() {
  static const zem::com::TypeLibInfo lib{
      .libid = zem::com::MakeGuid("{6F3A9C21-84D7-4B5E-A1C0-2D9E7B4F6A13}"),
      .name = "DIAGNOSTICUNITLib",
      .helpString = "Diagnostic manager stand-in",
      .interfaces = {&IDiagnosticManager::Describe()},
      .coclasses = {{.clsid = zem::com::MakeGuid("{6F3A9C21-84D7-4B5E-A1C0-2D9E7B4F6A14}"),
                     .name = "DiagnosticManager",
                     .description = "DiagnosticManager Class",
                     .progId = "DiagnosticUnit.DiagnosticManager.1",
                     .versionIndependentProgId = kDiagnosticManagerProgId,
                     .interfaces = {&IDiagnosticManager::Describe()},
                     .sources = {},
                     .classObject = &zem::com::ClassFactory<CFakeDiagnosticManager>::Instance}}};
  return lib;
}

}  // namespace
}  // namespace zem::test

ZEM_COM_MODULE(zem::test::TypeLibrary)
