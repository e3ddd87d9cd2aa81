// The ReportUnit module: type library REPORTUNITLib with the coclasses Report and
// ReportRequester, and the library's exports. The module lock lives from load to unload.
#include "platform/com/Module.h"
#include "reports/ModuleLock.h"
#include "reports/Report.h"
#include "reports/ReportRequester.h"

namespace zem::reports {

// Ties each coclass to its identifiers, interfaces and class factory. Report offers IReport and
// IParser and is a source of _IReportEvents; ReportRequester has no event source.
const com::TypeLibInfo& ReportUnitTypeLibrary() {
  // Built on the first call, which C++ guards against concurrent callers, and then kept, so the
  // returned reference stays valid until the static objects are destroyed.
  static const com::TypeLibInfo lib{
      .libid = LIBID_REPORTUNITLib,
      .name = "REPORTUNITLib",
      .helpString = "ReportUnit 1.0 Type Library",
      .interfaces = {&IReport::Describe(), &IParser::Describe(), &_IReportEvents::Describe(),
                     &IReportRequester::Describe()},
      .coclasses = {{.clsid = CLSID_Report,
                     .name = "Report",
                     .description = "Report Class",
                     .progId = kReportProgIdVersion,
                     .versionIndependentProgId = kReportProgId,
                     .interfaces = {&IReport::Describe(), &IParser::Describe()},
                     .sources = {&_IReportEvents::Describe()},
                     .classObject = &com::ClassFactory<CReport>::Instance},
                    {.clsid = CLSID_ReportRequester,
                     .name = "ReportRequester",
                     .description = "ReportRequester Class",
                     .progId = kReportRequesterProgIdVersion,
                     .versionIndependentProgId = kReportRequesterProgId,
                     .interfaces = {&IReportRequester::Describe()},
                     .sources = {},
                     .classObject = &com::ClassFactory<CReportRequester>::Instance}}};
  return lib;
}

namespace {
// Runs while the library is being loaded, before a client can call one of its exports, so no
// object of the module meets a missing lock.
__attribute__((constructor)) void CreateReportModuleLock() { InitModuleLock(); }
// The counterpart, run at unload or at process exit.
__attribute__((destructor)) void DeleteReportModuleLock() { DeleteModuleLock(); }
}  // namespace

}  // namespace zem::reports

// Gets the function, not the library object, so the description is built only when it is first
// asked for.
ZEM_COM_MODULE(zem::reports::ReportUnitTypeLibrary)
