// The OutputUnit module: type library OUTPUTUNITLib with the coclass OutputManager (one
// object per process).
#include "platform/com/Activation.h"
#include "platform/com/Module.h"
#include "siteio/OutputManager.h"

namespace zem::siteio {

// Describes the module's library and its one class, linking the class id and program ids to the
// factory that makes COutputManager. The static is built once, on the first call, and later calls
// return the same object. The designated initializers must keep the order in which the members are
// declared.
const com::TypeLibInfo& OutputUnitTypeLibrary() {
  static const com::TypeLibInfo lib{
      .libid = LIBID_OUTPUTUNITLib,
      .name = "OUTPUTUNITLib",
      .helpString = "OutputUnit 1.0 Type Library",
      .interfaces = {&IOutputManager::Describe(), &_IOutputManagerEvents::Describe()},
      .coclasses = {{.clsid = CLSID_OutputManager,
                     .name = "OutputManager",
                     .description = "OutputManager Class",
                     .progId = "OutputUnit.OutputManager.1",
                     .versionIndependentProgId = kOutputManagerProgId,
                     .threadingModel = "Both",
                     .interfaces = {&IOutputManager::Describe()},
                     .sources = {&_IOutputManagerEvents::Describe()},
                     .classObject = &com::ClassFactory<COutputManager>::Instance}}};
  return lib;
}

}  // namespace zem::siteio

// Stands outside the namespace, so the function needs its full name.
ZEM_COM_MODULE(zem::siteio::OutputUnitTypeLibrary)
