// The Vorn module: type library VORNLib with the coclass VORND (one object per process:
// every creation returns the manager of the process), and the library's exports.
#include "platform/com/Module.h"
#include "platform/com/ProcessInstance.h"
#include "pumpline/Vornd.h"

namespace zem::vorn {

const com::TypeLibInfo& VornTypeLibrary() {
  // VORNLine is a class of the library's interfaces only: its lines are made by the
  // manager and no class identity of it is registered.
  static const com::TypeLibInfo lib{
      .libid = LIBID_VORNLib,
      .name = "VORNLib",
      .helpString = "Vorn 1.0 Type Library",
      .interfaces = {&IVORND::Describe(), &IVORNLine::Describe(), &_IVORNDEvents::Describe()},
      .coclasses = {{.clsid = CLSID_VORND,
                     .name = "VORND",
                     .description = "VORND Class",
                     .progId = kVorndProgIdVersion,
                     .versionIndependentProgId = kVorndProgId,
                     .threadingModel = "Free",
                     .interfaces = {&IVORND::Describe()},
                     .sources = {&_IVORNDEvents::Describe()},
                     .classObject = &com::ProcessInstanceFactory<CVORND>::Instance}}};
  return lib;
}

}  // namespace zem::vorn

ZEM_COM_MODULE(zem::vorn::VornTypeLibrary)
