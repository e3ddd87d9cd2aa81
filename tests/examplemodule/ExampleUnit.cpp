// The ExampleUnit module: its type library and the library's exports.
#include "platform/com/Module.h"
#include "tests/examplemodule/ExampleCounter.h"

namespace zem::example {

// The function-local static is built on the first call, once even when threads race for it. Later
// calls give the same object, so callers may keep the reference until the program's statics are
// destroyed.
const com::TypeLibInfo& ExampleUnitTypeLibrary() {
  static const com::TypeLibInfo lib{
      .libid = LIBID_ExampleUnitLib,
      .name = "EXAMPLEUNITLib",
      .helpString = "ExampleUnit 1.0 Type Library",
      .interfaces = {&IExampleCounter::Describe()},
      .coclasses = {{.clsid = CLSID_ExampleCounter,
                     .name = "Counter",
                     .description = "Counter Class",
                     .progId = "ExampleUnit.Counter.1",
                     .versionIndependentProgId = kExampleCounterProgId,
                     .interfaces = {&IExampleCounter::Describe()},
                     .sources = {},
                     .classObject = &com::ClassFactory<CExampleCounter>::Instance}}};
  return lib;
}

}  // namespace zem::example

// This stands outside the namespace, so the accessor needs its full name.
ZEM_COM_MODULE(zem::example::ExampleUnitTypeLibrary)
