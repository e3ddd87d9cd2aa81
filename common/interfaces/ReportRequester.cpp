// The descriptions of the interfaces declared in ReportRequester.h, compiled once for the
// library that every module, fake and client links.
#include "common/interfaces/ReportRequester.h"
#include "platform/com/Describer.h"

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
