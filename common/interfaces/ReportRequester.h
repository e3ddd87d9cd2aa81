// The report requester of the report generation (type library REPORTUNITLib, coclass
// ReportRequester, ProgID "ReportUnit.ReportRequester", in-process, free-threaded).
//
// Each method hands its arguments to the report spooler's ReportManager (created on
// demand, retried for up to 15 s) and returns S_OK also when no spooler answered; the
// call is then dropped. Callers put the object into the running state (OleRun) first.
#pragma once

#include <cstdint>

#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

inline constexpr GUID LIBID_REPORTUNITLib = zem::com::MakeGuid("{63A2CFA4-4D7E-4EAE-9859-063DE488946B}");
inline constexpr CLSID CLSID_ReportRequester = zem::com::MakeGuid("{B3DB001A-3C48-443D-90A2-4FED9DFCF1F5}");
inline constexpr const char* kReportRequesterProgId = "ReportUnit.ReportRequester";

inline constexpr DISPID DISPID_REPORTREQUESTER_REQUEST = 1;
inline constexpr DISPID DISPID_REPORTREQUESTER_REQUESTXML = 2;
inline constexpr DISPID DISPID_REPORTREQUESTER_PRINT = 3;

struct IReportRequester : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{F5A6A593-A70C-4866-A079-BA439A1A4BBE}");
  // lOutputMedia 0: the console printer, else the action whose recipients get the report;
  // lParam1 0: no alarm, else the alarm id handed to the template.
  virtual HRESULT Request(const zem::com::Bstr& bsUser, std::int32_t lReportTemplate, std::int32_t lOutputMedia,
                          std::int32_t lParam1, std::int32_t lParam2, const zem::com::Bstr& bsParam3) = 0;
  virtual HRESULT RequestXML(const zem::com::Bstr& bsUser, std::int32_t lReportId, const zem::com::Bstr& bsSessionId,
                             std::int32_t lDeviceId, const zem::com::Bstr& bsParameters,
                             zem::com::Bstr* pbsOutputXml) = 0;
  virtual HRESULT Print(const zem::com::Bstr& bsUser, const zem::com::Bstr& bsTemporaryFileName,
                        std::int32_t lDeviceId) = 0;
  static const zem::com::InterfaceInfo& Describe();
};
