// The descriptions of the interfaces declared in Watchdog.h, ZemTime.h and PowerSupply.h, compiled once for the
// library that every module, fake and client links.
#include "common/interfaces/PowerSupply.h"
#include "common/interfaces/Watchdog.h"
#include "common/interfaces/ZemTime.h"
#include "platform/com/Describer.h"

// Describes the supervisor's watchdog, version, time and power interfaces for callers that work by
// DISPID or name. The four functions are independent: each builds its table on first use, holds it
// in a local static and returns that same object from then on. The numbers count per interface, so
// 1 means Resume on one and GetFileVersionInfo on another, and a caller must hold the right
// interface before it uses a number.
const zem::com::InterfaceInfo& IWatchdog::Describe() {
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<IWatchdog>("IWatchdog")
          .Method<&IWatchdog::Resume>(DISPID_WATCHDOG_RESUME, "Resume", {"cookie", "tmout"})
          .Method<&IWatchdog::Suspend>(DISPID_WATCHDOG_SUSPEND, "Suspend", {"cookie"})
          .Method<&IWatchdog::Ping>(DISPID_WATCHDOG_PING, "Ping", {"cookie"})
          .Done();
  return info;
}

const zem::com::InterfaceInfo& IVersionInfo::Describe() {
  // The DISPIDs are literals here because Watchdog.h has constants for IWatchdog alone;
  // renumbering an entry would break clients that call by number. MethodRetval sets
  // GetFileVersionInfo apart from the plain methods below it.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<IVersionInfo>("IVersionInfo")
          .MethodRetval<&IVersionInfo::GetFileVersionInfo>(1, "GetFileVersionInfo", {"pVal"})
          .Method<&IVersionInfo::RestartApplication>(2, "RestartApplication", {"bsApplicationName", "bsParameters"})
          .Method<&IVersionInfo::ExecuteGroup>(3, "ExecuteGroup", {"bsGroupName"})
          .Method<&IVersionInfo::ProcWdtResume>(4, "ProcWdtResume", {"cookie", "tmout", "bsGroupName"})
          .Method<&IVersionInfo::ProcWdtSuspend>(5, "ProcWdtSuspend", {"cookie"})
          .Method<&IVersionInfo::ProcWdtPing>(6, "ProcWdtPing", {"cookie"})
          .Done();
  return info;
}

const zem::com::InterfaceInfo& IZemTime::Describe() {
  // TimeZones is a property with one output. GetTimeZone fills three Variants, which a property
  // read with its single result could not carry, so it is a method.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<IZemTime>("IZemTime")
          .Method<&IZemTime::SetZemLocalTime>(DISPID_ZEMTIME_SETZEMLOCALTIME, "SetZemLocalTime", {"bstNewLocalTime"})
          .Method<&IZemTime::GetContinueTime>(DISPID_ZEMTIME_GETCONTINUETIME, "GetContinueTime", {"lptfZemTime"})
          .Get<&IZemTime::get_TimeZones>(DISPID_ZEMTIME_TIMEZONES, "TimeZones", {"pVal"})
          .Method<&IZemTime::GetTimeZone>(DISPID_ZEMTIME_GETTIMEZONE, "GetTimeZone", {"pName", "pHasDst", "pInDst"})
          .Method<&IZemTime::SetTimeZone>(DISPID_ZEMTIME_SETTIMEZONE, "SetTimeZone", {"newZone", "bUseDst"})
          .Done();
  return info;
}

const zem::com::InterfaceInfo& IPowerSupply::Describe() {
  // Both members have a Get and no Put, so the description offers them as read-only.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<IPowerSupply>("IPowerSupply")
          .Get<&IPowerSupply::get_UpsStatus>(DISPID_POWERSUPPLY_UPSSTATUS, "UpsStatus", {"pVal"})
          .Get<&IPowerSupply::get_PowerStatus>(DISPID_POWERSUPPLY_POWERSTATUS, "PowerStatus", {"pVal"})
          .Done();
  return info;
}
