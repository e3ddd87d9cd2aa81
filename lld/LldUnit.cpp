// The LldUnit module: type library LLDUNITLib with the coclasses LldManager (one object
// per process: every creation returns the process's manager), LldLine and LldLeakTest.
#include "lld/LldLeakTest.h"
#include "lld/LldLine.h"
#include "lld/LldManager.h"
#include "platform/com/Module.h"
#include "platform/com/ProcessInstance.h"

namespace zem::lld {

const com::TypeLibInfo& LldUnitTypeLibrary() {
  // Built once, at the first call, and thread-safe as a function-local static; callers share this
  // one description. The manager alone uses the process-instance factory and has an event source,
  // so the event interface is listed among the library's interfaces and again as that source. The
  // line and the test use the ordinary class factory and have no sources. "Free" means that COM
  // does not serialize calls from threads of the multithreaded apartment, so the classes must
  // guard their own state.
  static const com::TypeLibInfo lib{
      .libid = LIBID_LLDUNITLib,
      .name = "LLDUNITLib",
      .helpString = "LldUnit 1.0 Type Library",
      .interfaces = {&ILldManager::Describe(), &ILldLine::Describe(), &ILldLeakTest::Describe(),
                     &_ILldManagerEvents::Describe()},
      .coclasses = {{.clsid = CLSID_LldManager,
                     .name = "LldManager",
                     .description = "LldManager Class",
                     .progId = kLldManagerProgIdVersion,
                     .versionIndependentProgId = kLldManagerProgId,
                     .threadingModel = "Free",
                     .interfaces = {&ILldManager::Describe()},
                     .sources = {&_ILldManagerEvents::Describe()},
                     .classObject = &com::ProcessInstanceFactory<CLldManager>::Instance},
                    {.clsid = CLSID_LldLine,
                     .name = "LldLine",
                     .description = "LldLine Class",
                     .progId = "LldUnit.LldLine.1",
                     .versionIndependentProgId = kLldLineProgId,
                     .threadingModel = "Free",
                     .interfaces = {&ILldLine::Describe()},
                     .sources = {},
                     .classObject = &com::ClassFactory<CLldLine>::Instance},
                    {.clsid = CLSID_LldLeakTest,
                     .name = "LldLeakTest",
                     .description = "LldLeakTest Class",
                     .progId = "LldUnit.LldLeakTest.1",
                     .versionIndependentProgId = kLldLeakTestProgId,
                     .threadingModel = "Free",
                     .interfaces = {&ILldLeakTest::Describe()},
                     .sources = {},
                     .classObject = &com::ClassFactory<CLldLeakTest>::Instance}}};
  // The reference stays valid after the return because the static lives until the module's statics
  // are destroyed.
  return lib;
}

}  // namespace zem::lld

// Stands outside the namespace, hence the qualified name. It is given the function, not its
// result.
ZEM_COM_MODULE(zem::lld::LldUnitTypeLibrary)
