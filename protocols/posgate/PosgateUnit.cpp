// The posgate module: type library POSGATELib with the coclass POS, and the library's
// exports.
#include "platform/com/Module.h"
#include "protocols/posgate/Pos.h"

namespace zem::posgate {

// Describes the module to the COM layer: one interface, and one coclass whose class factory makes
// CPOS objects. The module macro below gets this function by name and so reaches the description
// through it.
const com::TypeLibInfo& PosgateTypeLibrary() {
  // Built once, on the first call, so the returned reference stays valid afterwards.
  static const com::TypeLibInfo lib{
      .libid = LIBID_POSGATELib,
      .majorVersion = 1,
      .minorVersion = 0,
      .name = "POSGATELib",
      .helpString = "posgate 1.0 Type Library",
      .interfaces = {&IPOS::Describe()},
      .coclasses = {{.clsid = CLSID_POS,
                     .name = "POS",
                     .description = "POS Class",
                     .progId = kPosProgIdVersioned,
                     .versionIndependentProgId = kPosProgId,
                     .threadingModel = "Free",
                     .interfaces = {&IPOS::Describe()},
                     .sources = {},
                     .classObject = &com::ClassFactory<CPOS>::Instance}}};
  return lib;
}

}  // namespace zem::posgate

ZEM_COM_MODULE(zem::posgate::PosgateTypeLibrary)
