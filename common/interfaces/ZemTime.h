// IZemTime: the supervisor's continuous-time service (coclass ZemTime, "ZEMINIT.ZemTime",
// CLSID in Watchdog.h), served by zeminit as a local server. The protocol engines set the
// console's local clock through SetZemLocalTime; the other members read the continuous-time
// base and list, read and set the time zone.
#pragma once

#include <cstdint>

#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

// A 64-bit file time (100 ns since 1601-01-01 UTC) in its two 32-bit halves, passed as a record.
struct FILETIME {
  std::uint32_t dwLowDateTime;
  std::uint32_t dwHighDateTime;
};
ZEM_COM_RECORD(FILETIME)

inline constexpr DISPID DISPID_ZEMTIME_SETZEMLOCALTIME = 1;
inline constexpr DISPID DISPID_ZEMTIME_GETCONTINUETIME = 2;
inline constexpr DISPID DISPID_ZEMTIME_TIMEZONES = 3;
inline constexpr DISPID DISPID_ZEMTIME_GETTIMEZONE = 4;
inline constexpr DISPID DISPID_ZEMTIME_SETTIMEZONE = 5;

struct IZemTime : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{66109857-DD72-4423-97FE-4AC363D54DB6}");
  // "YYYY/MM/DD hh:mm:ss" local time. S_OK; E_POINTER for a null text; 0x80040D01 when the
  // text is not 19 characters long; 0x80040D00 for any other failure.
  virtual HRESULT SetZemLocalTime(const zem::com::Bstr& bstNewLocalTime) = 0;
  // The continuous-time base; 0x80040101 (output 0) while the time is not initialised.
  virtual HRESULT GetContinueTime(FILETIME* lptfZemTime) = 0;
  // The zone table: a two-dimensional array, one row per zone, sorted by display name.
  virtual HRESULT get_TimeZones(zem::com::Variant* pVal) = 0;
  virtual HRESULT GetTimeZone(zem::com::Variant* pName, zem::com::Variant* pHasDst, zem::com::Variant* pInDst) = 0;
  // E_INVALIDARG for a null name; E_FAIL when the zone is unknown or cannot be set.
  virtual HRESULT SetTimeZone(const zem::com::Bstr& newZone, std::int32_t bUseDst) = 0;
  static const zem::com::InterfaceInfo& Describe();
};
