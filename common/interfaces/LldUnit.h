// Interfaces of the line leak detection (type library LLDUNITLib, coclass LldManager,
// ProgID "LldUnit.LldManager", in-process).
//
// ILldManager so far as the tank inventory uses it: IsTankActive (DISPID 7: TankId in,
// State out, non-zero while a product line of the tank is active) and the event
// TankActivity (DISPID 3: TankId, bState) of _ILldManagerEvents. The IIDs of ILldManager
// and of its event interface are fixed nowhere this system's interfaces are defined:
// clients call IsTankActive through IDispatch, and a subscriber finds the event interface
// by the name kLldManagerEventsName in the server's registered type library
// (LookupInterfaceIid).
//
// ILldLeakTest is one leak test of a product line (0.1 gph, 0.2 gph or catastrophic):
// Execute and Break go to the owning line; the getters give the last result, its rate,
// start and end, and the passes of the last 24 hours and of today.
//
// No IID of ILldLeakTest (nor the CLSID of LldLeakTest or the LIBID) is fixed anywhere
// this system's interfaces are defined; clients reach a test through IDispatch with the
// DISPIDs below. The IID is this build's own value for the C++ form (QueryInterface
// between our own objects) and must not be taken as a registered IID.
#pragma once

#include <cstdint>

#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

inline constexpr CLSID CLSID_LldManager = zem::com::MakeGuid("{B3354C35-65DF-4CB4-90AE-8ED02BD12196}");
inline constexpr const char* kLldManagerProgId = "LldUnit.LldManager";
inline constexpr const char* kLldManagerEventsName = "_ILldManagerEvents";

inline constexpr DISPID DISPID_LLDMANAGER_ISTANKACTIVE = 7;
inline constexpr DISPID DISPID_LLDEVENTS_TANKACTIVITY = 3;

inline constexpr DISPID DISPID_LLDLEAKTEST_EXECUTE = 1;
inline constexpr DISPID DISPID_LLDLEAKTEST_BREAK = 2;
inline constexpr DISPID DISPID_LLDLEAKTEST_LASTRESULT = 3;
inline constexpr DISPID DISPID_LLDLEAKTEST_LASTRATE = 4;
inline constexpr DISPID DISPID_LLDLEAKTEST_LASTSTARTTIME = 5;
inline constexpr DISPID DISPID_LLDLEAKTEST_LASTENDTIME = 6;
inline constexpr DISPID DISPID_LLDLEAKTEST_LAST24HTESTCOUNTER = 7;
inline constexpr DISPID DISPID_LLDLEAKTEST_TODAYTESTCOUNTER = 8;

struct ILldLeakTest : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{8D0FF9CA-DE0F-4390-A9EE-F86EA0842604}");
  virtual HRESULT Execute() = 0;
  virtual HRESULT Break() = 0;
  virtual HRESULT get_LastResult(std::int32_t* pVal) = 0;
  virtual HRESULT get_LastRate(double* pVal) = 0;
  virtual HRESULT get_LastStartTime(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_LastEndTime(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_Last24hTestCounter(std::int16_t* pVal) = 0;
  virtual HRESULT get_TodayTestCounter(std::int16_t* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& ILldLeakTest::Describe() {
  using D = zem::com::Describer<ILldLeakTest>;
  static const zem::com::InterfaceInfo& info =
      D("ILldLeakTest")
          .Method<&ILldLeakTest::Execute>(DISPID_LLDLEAKTEST_EXECUTE, "Execute")
          .Method<&ILldLeakTest::Break>(DISPID_LLDLEAKTEST_BREAK, "Break")
          .Get<&ILldLeakTest::get_LastResult>(DISPID_LLDLEAKTEST_LASTRESULT, "LastResult", {"pVal"})
          .Get<&ILldLeakTest::get_LastRate>(DISPID_LLDLEAKTEST_LASTRATE, "LastRate", {"pVal"})
          .Get<&ILldLeakTest::get_LastStartTime>(DISPID_LLDLEAKTEST_LASTSTARTTIME, "LastStartTime", {"pVal"})
          .Get<&ILldLeakTest::get_LastEndTime>(DISPID_LLDLEAKTEST_LASTENDTIME, "LastEndTime", {"pVal"})
          .Get<&ILldLeakTest::get_Last24hTestCounter>(DISPID_LLDLEAKTEST_LAST24HTESTCOUNTER, "Last24hTestCounter",
                                                      {"pVal"})
          .Get<&ILldLeakTest::get_TodayTestCounter>(DISPID_LLDLEAKTEST_TODAYTESTCOUNTER, "TodayTestCounter",
                                                    {"pVal"})
          .Done();
  return info;
}
