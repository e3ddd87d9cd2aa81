// The report generation (type library REPORTUNITLib, version 1.0) and the report spooler's
// manager that its requester forwards to.
//
// Coclasses, both in-process and free-threaded:
//   Report ("ReportUnit.Report", "ReportUnit.Report.1"): IReport (default), IParser,
//     source _IReportEvents (no members, never fired). Queues report jobs for its worker,
//     generates, spools, and renders spooled documents for a delivery device.
//   ReportRequester ("ReportUnit.ReportRequester", ".1"): IReportRequester. Each method
//     hands its arguments to the spooler's ReportManager (created on demand, retried for
//     up to 15 s) and returns S_OK also when no spooler answered; the call is then
//     dropped. Callers put the object into the running state (OleRun) first.
// ReportManager ("ReportSvc.ReportManager", type library REPORTSVCLib) is the spooler
// process's class: it holds one Report and forwards Request, RequestXML and Print to it.
#pragma once

#include <cstdint>

#include "common/interfaces/ModuleControl.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

inline constexpr GUID LIBID_REPORTUNITLib = zem::com::MakeGuid("{63A2CFA4-4D7E-4EAE-9859-063DE488946B}");
inline constexpr CLSID CLSID_Report = zem::com::MakeGuid("{DCC6B9B4-457D-4A72-B432-D2D8BAA63F77}");
inline constexpr CLSID CLSID_ReportRequester = zem::com::MakeGuid("{B3DB001A-3C48-443D-90A2-4FED9DFCF1F5}");
inline constexpr const char* kReportProgId = "ReportUnit.Report";
inline constexpr const char* kReportProgIdVersion = "ReportUnit.Report.1";
inline constexpr const char* kReportRequesterProgId = "ReportUnit.ReportRequester";
inline constexpr const char* kReportRequesterProgIdVersion = "ReportUnit.ReportRequester.1";

inline constexpr GUID LIBID_REPORTSVCLib = zem::com::MakeGuid("{5B9AFAD1-AC97-40CC-80E1-848AFFBC36A7}");
inline constexpr CLSID CLSID_ReportManager = zem::com::MakeGuid("{35FA3574-AC59-4E9C-8E4D-D7865F900E7E}");
inline constexpr const char* kReportManagerProgId = "ReportSvc.ReportManager";
inline constexpr const char* kReportManagerProgIdVersion = "ReportSvc.ReportManager.1";

inline constexpr DISPID DISPID_REPORT_REQUEST = 1;
inline constexpr DISPID DISPID_REPORT_SESSIONEXPIRED = 2;
inline constexpr DISPID DISPID_REPORT_REQUESTXML = 3;
inline constexpr DISPID DISPID_REPORT_PRINT = 4;
inline constexpr DISPID DISPID_REPORT_MAINTENANCEMODE = 5;
inline constexpr DISPID DISPID_REPORT_REQUESTREPORTASXML = 6;

inline constexpr DISPID DISPID_PARSER_PARSEREPORT = 1;
inline constexpr DISPID DISPID_PARSER_SETPRINTERAREA = 2;
inline constexpr DISPID DISPID_PARSER_MODE = 3;

inline constexpr DISPID DISPID_REPORTREQUESTER_REQUEST = 1;
inline constexpr DISPID DISPID_REPORTREQUESTER_REQUESTXML = 2;
inline constexpr DISPID DISPID_REPORTREQUESTER_PRINT = 3;

inline constexpr DISPID DISPID_REPORTMANAGER_REQUEST = 4;
inline constexpr DISPID DISPID_REPORTMANAGER_REQUESTXML = 5;
inline constexpr DISPID DISPID_REPORTMANAGER_PRINT = 6;
inline constexpr DISPID DISPID_REPORTMANAGER_QUEUEXMLFORPRINTING = 7;

// Request's lOutputMedia 0: the console printer, else the action whose recipients get the
// report; lParam1 0: no alarm, else the alarm id handed to the template.
struct IReport : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{A308D94F-A6EF-4A23-A811-0308FDAE7A60}");
  virtual HRESULT Request(const zem::com::Bstr& bsUser, std::int32_t lReportTemplate, std::int32_t lOutputMedia,
                          std::int32_t lParam1, std::int32_t lParam2, const zem::com::Bstr& bsParam3) = 0;
  virtual HRESULT SessionExpired(const zem::com::Bstr& bsSessionId) = 0;
  virtual HRESULT RequestXML(const zem::com::Bstr& bsUser, std::int32_t lReportId, const zem::com::Bstr& bsSessionId,
                             std::int32_t lDeviceId, const zem::com::Bstr& bsParameters,
                             zem::com::Bstr* pbsOutputXml) = 0;
  virtual HRESULT Print(const zem::com::Bstr& bsUser, const zem::com::Bstr& bsTemporaryFileName,
                        std::int32_t lDeviceId) = 0;
  virtual HRESULT get_MaintenanceMode(std::int32_t* pVal) = 0;
  virtual HRESULT put_MaintenanceMode(std::int32_t newVal) = 0;
  virtual HRESULT RequestReportAsXML(const zem::com::Bstr& bsUser, std::int32_t lReportTemplate,
                                     std::int32_t lOutputMedia, std::int32_t lParam1, std::int32_t lParam2,
                                     const zem::com::Bstr& bsParam3, const zem::com::Bstr& bsMacros,
                                     zem::com::Bstr* pbsOutputXml) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// iReportMedium: a spool device, 1 sms, 2 mail, 3 fax, 4 httpd, 5 lpd.
struct IParser : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{C5CBF192-EEEE-4769-9C0F-838744CFCA57}");
  virtual HRESULT ParseReport(std::int32_t iReportMedium, const zem::com::Bstr& bsTemporaryFileName,
                              zem::com::Bstr* pbsReportFileName) = 0;
  virtual HRESULT SetPrinterArea(std::int32_t iWidth, std::int32_t iHeight) = 0;
  virtual HRESULT get_Mode(std::int32_t* pVal) = 0;
  virtual HRESULT put_Mode(std::int32_t newVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// The source interface of Report: it has no members and nothing is ever fired.
struct _IReportEvents : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{C7DA1363-F44E-4BD2-982D-8A5C5FE72D44}");
  static const zem::com::InterfaceInfo& Describe();
};

struct IReportRequester : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{F5A6A593-A70C-4866-A079-BA439A1A4BBE}");
  virtual HRESULT Request(const zem::com::Bstr& bsUser, std::int32_t lReportTemplate, std::int32_t lOutputMedia,
                          std::int32_t lParam1, std::int32_t lParam2, const zem::com::Bstr& bsParam3) = 0;
  virtual HRESULT RequestXML(const zem::com::Bstr& bsUser, std::int32_t lReportId, const zem::com::Bstr& bsSessionId,
                             std::int32_t lDeviceId, const zem::com::Bstr& bsParameters,
                             zem::com::Bstr* pbsOutputXml) = 0;
  virtual HRESULT Print(const zem::com::Bstr& bsUser, const zem::com::Bstr& bsTemporaryFileName,
                        std::int32_t lDeviceId) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// The spooler's manager: Start creates its Report, Stop releases it; Request, RequestXML
// and Print forward to it and return S_OK whatever it answers (nothing without one).
struct IReportManager : IModuleControl {
  using BaseInterface = IModuleControl;
  static constexpr IID kIid = zem::com::MakeGuid("{BD91C90D-84FC-4BBD-8EAE-0B7F61168E67}");
  virtual HRESULT Request(const zem::com::Bstr& bsUser, std::int32_t lReportTemplate, std::int32_t lOutputMedia,
                          std::int32_t lParam1, std::int32_t lParam2, const zem::com::Bstr& bsParam3) = 0;
  virtual HRESULT RequestXML(const zem::com::Bstr& bsUser, std::int32_t lReportId, const zem::com::Bstr& bsSessionId,
                             std::int32_t lDeviceId, const zem::com::Bstr& bsParameters,
                             zem::com::Bstr* pbsOutputXml) = 0;
  virtual HRESULT Print(const zem::com::Bstr& bsUser, const zem::com::Bstr& bsTemporaryFileName,
                        std::int32_t lDeviceId) = 0;
  virtual HRESULT QueueXMLForPrinting(const zem::com::Bstr& bsXmlToBePrinted) = 0;
  static const zem::com::InterfaceInfo& Describe();
};
