// The ZOVUnit module: type library SLDUNITLib with the coclasses ZOVManager (one object
// per process: every creation returns the process's manager) and ZovTank.
#include "platform/com/Module.h"
#include "platform/com/ProcessInstance.h"
#include "zov/SLDManager.h"
#include "zov/ZovTank.h"

namespace zem::zov {

// The description is a function-local static: built on the first call, even with several threads
// arriving at once, and the same object afterwards, so callers may keep the reference.
const com::TypeLibInfo& ZovUnitTypeLibrary() {
  // Designated initialisers have to follow the order in which the fields are declared. The two
  // coclasses differ in their class objects, ProcessInstanceFactory for the shared manager and
  // ClassFactory for the tank, and only the manager names an event source.
  static const com::TypeLibInfo lib{
      .libid = LIBID_SLDUNITLib,
      .name = "SLDUNITLib",
      .helpString = "ZOVUnit 1.0 Type Library",
      .interfaces = {&ISLDManager::Describe(), &IZovTank::Describe(), &_ISLDManagerEvents::Describe()},
      .coclasses = {{.clsid = CLSID_ZOVManager,
                     .name = "ZOVManager",
                     .description = "ZOVManager Class",
                     .progId = kZOVManagerProgIdVersion,
                     .versionIndependentProgId = kZOVManagerProgId,
                     .threadingModel = "Free",
                     .interfaces = {&ISLDManager::Describe()},
                     .sources = {&_ISLDManagerEvents::Describe()},
                     .classObject = &com::ProcessInstanceFactory<CSLDManager>::Instance},
                    {.clsid = CLSID_ZovTank,
                     .name = "ZovTank",
                     .description = "ZovTank Class",
                     .progId = "ZOVUnit.ZovTank.1",
                     .versionIndependentProgId = kZovTankProgId,
                     .threadingModel = "Free",
                     .interfaces = {&IZovTank::Describe()},
                     .sources = {},
                     .classObject = &com::ClassFactory<CZovTank>::Instance}}};
  return lib;
}

}  // namespace zem::zov

// The macro is given the function's name and not its result.
ZEM_COM_MODULE(zem::zov::ZovUnitTypeLibrary)
