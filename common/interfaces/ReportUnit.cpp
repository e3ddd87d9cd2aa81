// The descriptions of the interfaces declared in ReportUnit.h, compiled once for the
// library that every module, fake and client links.
#include "common/interfaces/ReportUnit.h"
#include "common/interfaces/ModuleControlDescription.h"
#include "platform/com/Describer.h"

// Builds the run-time descriptions of the report interfaces: each Describe runs a chain that ties
// a member function to its dispatch id, its name and its parameter names, and Done ends the chain.
// The result is bound to a function-local static, so the chain runs on the first call and later
// calls return the same object. C++ makes that first initialisation thread-safe, so no caller
// needs a lock or a set-up call. The texts must follow the declarations in the header by hand: a
// changed parameter list needs its name list changed here too.
const zem::com::InterfaceInfo& IReport::Describe() {
  // MaintenanceMode is entered twice under one dispatch id, because a getter and a setter form one
  // property and the kind of call tells them apart. MethodRetval marks the last parameter as the
  // call's result: RequestReportAsXML lists eight names, so a script passes seven arguments and
  // receives pbsOutputXml as the return value.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<IReport>("IReport")
          .Method<&IReport::Request>(DISPID_REPORT_REQUEST, "Request",
                                     {"bsUser", "lReportTemplate", "lOutputMedia", "lParam1", "lParam2", "bsParam3"})
          .Method<&IReport::SessionExpired>(DISPID_REPORT_SESSIONEXPIRED, "SessionExpired", {"bsSessionId"})
          .MethodRetval<&IReport::RequestXML>(
              DISPID_REPORT_REQUESTXML, "RequestXML",
              {"bsUser", "lReportId", "bsSessionId", "lDeviceId", "bsParameters", "pbsOutputXml"})
          .Method<&IReport::Print>(DISPID_REPORT_PRINT, "Print", {"bsUser", "bsTemporaryFileName", "lDeviceId"})
          .Get<&IReport::get_MaintenanceMode>(DISPID_REPORT_MAINTENANCEMODE, "MaintenanceMode")
          .Put<&IReport::put_MaintenanceMode>(DISPID_REPORT_MAINTENANCEMODE, "MaintenanceMode")
          .MethodRetval<&IReport::RequestReportAsXML>(DISPID_REPORT_REQUESTREPORTASXML, "RequestReportAsXML",
                                                      {"bsUser", "lReportTemplate", "lOutputMedia", "lParam1",
                                                       "lParam2", "bsParam3", "bsMacros", "pbsOutputXml"})
          .Done();
  return info;
}

const zem::com::InterfaceInfo& IParser::Describe() {
  // ParseReport is entered with Method, not MethodRetval, so pbsReportFileName stays an ordinary
  // third argument although its name has the same form as the result parameters elsewhere.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<IParser>("IParser")
          .Method<&IParser::ParseReport>(DISPID_PARSER_PARSEREPORT, "ParseReport",
                                         {"iReportMedium", "bsTemporaryFileName", "pbsReportFileName"})
          .Method<&IParser::SetPrinterArea>(DISPID_PARSER_SETPRINTERAREA, "SetPrinterArea", {"iWidth", "iHeight"})
          .Get<&IParser::get_Mode>(DISPID_PARSER_MODE, "Mode")
          .Put<&IParser::put_Mode>(DISPID_PARSER_MODE, "Mode")
          .Done();
  return info;
}

const zem::com::InterfaceInfo& _IReportEvents::Describe() {
  // The chain goes straight to Done, so this description carries a name and the Dispatch kind but
  // no members. An event added to the interface needs its entry here.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<_IReportEvents>("_IReportEvents", zem::com::InterfaceKind::Dispatch).Done();
  return info;
}

const zem::com::InterfaceInfo& IReportRequester::Describe() {
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<IReportRequester>("IReportRequester")
          .Method<&IReportRequester::Request>(
              DISPID_REPORTREQUESTER_REQUEST, "Request",
              {"bsUser", "lReportTemplate", "lOutputMedia", "lParam1", "lParam2", "bsParam3"})
          .MethodRetval<&IReportRequester::RequestXML>(
              DISPID_REPORTREQUESTER_REQUESTXML, "RequestXML",
              {"bsUser", "lReportId", "bsSessionId", "lDeviceId", "bsParameters", "pbsOutputXml"})
          .Method<&IReportRequester::Print>(DISPID_REPORTREQUESTER_PRINT, "Print",
                                            {"bsUser", "bsTemporaryFileName", "lDeviceId"})
          .Done();
  return info;
}

const zem::com::InterfaceInfo& IReportManager::Describe() {
  // DescribeModuleControl takes the fresh describer and hands back one that the chain continues
  // on, so the shared module control part is entered before the report methods.
  static const zem::com::InterfaceInfo& info =
      zem::DescribeModuleControl(zem::com::Describer<IReportManager>("IReportManager"), "nCmd")
          .Method<&IReportManager::Request>(
              DISPID_REPORTMANAGER_REQUEST, "Request",
              {"bsUser", "lReportTemplate", "lOutputMedia", "lParam1", "lParam2", "bsParam3"})
          .MethodRetval<&IReportManager::RequestXML>(
              DISPID_REPORTMANAGER_REQUESTXML, "RequestXML",
              {"bsUser", "lReportId", "bsSessionId", "lDeviceId", "bsParameters", "pbsOutputXml"})
          .Method<&IReportManager::Print>(DISPID_REPORTMANAGER_PRINT, "Print",
                                          {"bsUser", "bsTemporaryFileName", "lDeviceId"})
          .Method<&IReportManager::QueueXMLForPrinting>(DISPID_REPORTMANAGER_QUEUEXMLFORPRINTING,
                                                        "QueueXMLForPrinting", {"bsXmlToBePrinted"})
          .Done();
  return info;
}
