// IPowerSupply of the supervisor's coclass PowerSupply ("Zeminit.PowerSupply", CLSID in
// Watchdog.h): the power state as the supervisor's power check keeps it, for any process.
#pragma once

#include <cstdint>

#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

inline constexpr DISPID DISPID_POWERSUPPLY_UPSSTATUS = 1;
inline constexpr DISPID DISPID_POWERSUPPLY_POWERSTATUS = 2;

// UPS status: 0 battery good, 1 battery low, 2 no battery. Power status: 0 external
// power present, 1 gone. A null out pointer gives E_POINTER.
struct IPowerSupply : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{63365A05-63CB-4908-9204-6A08DC1808C7}");
  virtual HRESULT get_UpsStatus(std::int32_t* pVal) = 0;
  virtual HRESULT get_PowerStatus(std::int32_t* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};
