// The supervisor's type library ZEMINITLib: its coclasses (served by zeminit as a local
// server) and the interfaces of the watchdog service (coclass Watchdog, "ZEMINIT.Watchdog").
//
// IWatchdog: a client registers with Resume(cookie, time-out in ms) and must Ping with
// that cookie before the time-out passes, or the system is restarted; Suspend ends the
// registration. IVersionInfo (the default interface) adds the clients whose silence runs
// an execute group (ProcWdt*), and starts groups and application restarts.
#pragma once

#include <cstdint>

#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

inline constexpr GUID LIBID_ZEMINITLib = zem::com::MakeGuid("{97B6ABE2-348E-42F1-93BF-095479410412}");
inline constexpr CLSID CLSID_Watchdog = zem::com::MakeGuid("{E1A03D9C-EC87-40C0-8563-CD0B5CB8DBCC}");
inline constexpr const char* kWatchdogProgId = "ZEMINIT.Watchdog";

// The supervisor program's AppID and the other coclasses of its type library.
inline constexpr GUID APPID_ZEMINIT = zem::com::MakeGuid("{7D7C3C4D-8AAD-4588-A9DE-C4EBACFC8504}");
inline constexpr CLSID CLSID_ZemTime = zem::com::MakeGuid("{6AD35293-D496-4695-9A1B-F0131474A268}");
inline constexpr const char* kZemTimeProgId = "ZEMINIT.ZemTime";
inline constexpr CLSID CLSID_Update = zem::com::MakeGuid("{B76E0861-9574-4C00-ADFE-5C6CA6F1C6F6}");
inline constexpr const char* kUpdateProgId = "Zeminit.Update";
inline constexpr CLSID CLSID_System = zem::com::MakeGuid("{B1041F17-387E-4F78-8AB6-7D2B87040305}");
inline constexpr const char* kSystemProgId = "Zeminit.System";
inline constexpr CLSID CLSID_Hardware = zem::com::MakeGuid("{9092B634-4071-46BC-AB21-02E26D66AB3F}");
inline constexpr const char* kHardwareProgId = "Zeminit.Hardware";
inline constexpr CLSID CLSID_PowerSupply = zem::com::MakeGuid("{289E36AF-05F8-4B5F-BCE8-29D307CF3710}");
inline constexpr const char* kPowerSupplyProgId = "Zeminit.PowerSupply";

inline constexpr DISPID DISPID_WATCHDOG_RESUME = 1;
inline constexpr DISPID DISPID_WATCHDOG_SUSPEND = 2;
inline constexpr DISPID DISPID_WATCHDOG_PING = 3;

// Every method returns S_OK.
struct IWatchdog : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{0C501838-6014-421D-8052-42485657F9CE}");
  virtual HRESULT Resume(std::int32_t cookie, std::int32_t tmout) = 0;
  virtual HRESULT Suspend(std::int32_t cookie) = 0;
  virtual HRESULT Ping(std::int32_t cookie) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// GetFileVersionInfo always gives E_NOTIMPL. RestartApplication answers with a positive
// success code (the supervisor's available virtual memory in KB) once the restart thread
// runs; bsParameters is not used.
struct IVersionInfo : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{4EDA90DA-BFF2-4055-B84E-8D4619B079E9}");
  virtual HRESULT GetFileVersionInfo(zem::com::Variant* pVal) = 0;
  virtual HRESULT RestartApplication(const zem::com::Bstr& bsApplicationName, const zem::com::Bstr& bsParameters) = 0;
  virtual HRESULT ExecuteGroup(const zem::com::Bstr& bsGroupName) = 0;
  virtual HRESULT ProcWdtResume(std::int32_t cookie, std::int32_t tmout, const zem::com::Bstr& bsGroupName) = 0;
  virtual HRESULT ProcWdtSuspend(std::int32_t cookie) = 0;
  virtual HRESULT ProcWdtPing(std::int32_t cookie) = 0;
  static const zem::com::InterfaceInfo& Describe();
};
