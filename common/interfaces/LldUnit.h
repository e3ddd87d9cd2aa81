// Interfaces of the line leak detection (type library LLDUNITLib, coclass LldManager,
// ProgID "LldUnit.LldManager", in-process).
//
// ILldManager, the module's default interface: the module commands (Reload, Start, Stop),
// the lines (NumberOfLines, ById, Line), IsTankActive (DISPID 7: non-zero while a product
// line of the tank is active) and ClearLeakAlarm. _ILldManagerEvents: NewCalibration
// (never fired), NewTest (LineId, Result), TankActivity (TankId, bState). ILldLine: one
// product line with its VLLD sensor and its three tests.
//
// Only the CLSID of LldManager is fixed where this system's interfaces are defined. The
// LIBID, the CLSIDs of LldLine and LldLeakTest and the IIDs of ILldManager, ILldLine,
// _ILldManagerEvents and ILldLeakTest are this build's own values, made once here:
// clients reach the members through IDispatch by DISPID, and a subscriber finds the event
// interface by the name kLldManagerEventsName in the registered type library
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

#include "common/interfaces/ModuleControl.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"
#include "platform/com/Variant.h"

inline constexpr CLSID CLSID_LldManager = zem::com::MakeGuid("{B3354C35-65DF-4CB4-90AE-8ED02BD12196}");
inline constexpr const char* kLldManagerProgId = "LldUnit.LldManager";
inline constexpr const char* kLldManagerProgIdVersion = "LldUnit.LldManager.1";
inline constexpr const char* kLldManagerEventsName = "_ILldManagerEvents";
// This build's own identities (above).
inline constexpr GUID LIBID_LLDUNITLib = zem::com::MakeGuid("{48CFA64B-9038-4129-954F-252EDFF4E177}");
inline constexpr CLSID CLSID_LldLine = zem::com::MakeGuid("{EE296519-78ED-4317-BDB6-D08C4E15C675}");
inline constexpr CLSID CLSID_LldLeakTest = zem::com::MakeGuid("{1E845EBB-9ABA-4B41-9A58-D32EDB917EF6}");
inline constexpr const char* kLldLineProgId = "LldUnit.LldLine";
inline constexpr const char* kLldLeakTestProgId = "LldUnit.LldLeakTest";

inline constexpr DISPID DISPID_LLDMANAGER_NUMBEROFLINES = 4;
inline constexpr DISPID DISPID_LLDMANAGER_BYID = 5;
inline constexpr DISPID DISPID_LLDMANAGER_LINE = 6;
inline constexpr DISPID DISPID_LLDMANAGER_ISTANKACTIVE = 7;
inline constexpr DISPID DISPID_LLDMANAGER_CLEARLEAKALARM = 8;

inline constexpr DISPID DISPID_LLDEVENTS_NEWCALIBRATION = 1;
inline constexpr DISPID DISPID_LLDEVENTS_NEWTEST = 2;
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

inline constexpr DISPID DISPID_LLDLINE_EXECUTETEST01 = 1;
inline constexpr DISPID DISPID_LLDLINE_EXECUTETEST02 = 2;
inline constexpr DISPID DISPID_LLDLINE_BREAKTEST = 3;
inline constexpr DISPID DISPID_LLDLINE_MALFUNCTIONSERVICE = 4;
inline constexpr DISPID DISPID_LLDLINE_STATE = 5;
inline constexpr DISPID DISPID_LLDLINE_ALGORITHMSTATE = 6;
inline constexpr DISPID DISPID_LLDLINE_ALGORITHMERROR = 7;
inline constexpr DISPID DISPID_LLDLINE_TEST01 = 8;
inline constexpr DISPID DISPID_LLDLINE_TEST02 = 9;
inline constexpr DISPID DISPID_LLDLINE_TESTCATASTROPHIC = 10;
inline constexpr DISPID DISPID_LLDLINE_EXECUTETESTCATASTROPHIC = 11;
inline constexpr DISPID DISPID_LLDLINE_PARAMETERS = 12;
inline constexpr DISPID DISPID_LLDLINE_TESTTYPE = 13;
inline constexpr DISPID DISPID_LLDLINE_ID = 14;
inline constexpr DISPID DISPID_LLDLINE_SENSORADDRESS = 15;

// Every member takes the manager's lock. Getters answer E_POINTER for a null out pointer.
struct ILldLine : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{BE892085-D3E3-4DA7-835E-9DA97771FCCF}");
  virtual HRESULT ExecuteTest01() = 0;
  virtual HRESULT ExecuteTest02() = 0;
  virtual HRESULT BreakTest() = 0;
  virtual HRESULT MalfunctionService() = 0;
  virtual HRESULT get_State(std::int32_t* pVal) = 0;
  virtual HRESULT get_AlgorithmState(std::int32_t* pVal) = 0;
  virtual HRESULT get_AlgorithmError(std::int32_t* pVal) = 0;
  // E_FAIL when the line has no such test.
  virtual HRESULT get_Test01(ILldLeakTest** pVal) = 0;
  virtual HRESULT get_Test02(ILldLeakTest** pVal) = 0;
  virtual HRESULT get_TestCatastrophic(ILldLeakTest** pVal) = 0;
  virtual HRESULT ExecuteTestCatastrophic() = 0;
  // Four VT_R8 values (0.0 for one not read yet); E_INVALIDARG for a null pointer.
  virtual HRESULT Parameters(zem::com::Variant* B01, zem::com::Variant* B02, zem::com::Variant* B30,
                             zem::com::Variant* ZeroOffset) = 0;
  virtual HRESULT get_TestType(std::int32_t* pVal) = 0;
  virtual HRESULT get_Id(std::int32_t* pVal) = 0;
  virtual HRESULT get_SensorAddress(std::uint32_t* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// The module's default interface. Start: 0 CMD_INIT, 1 CMD_START; Stop: 1 CMD_STOP,
// 0 CMD_FINI; 4317 in the wrong state.
struct ILldManager : IModuleControl {
  using BaseInterface = IModuleControl;
  static constexpr IID kIid = zem::com::MakeGuid("{BF077658-D338-460A-9E03-D85691908082}");
  virtual HRESULT NumberOfLines(std::int32_t* pNumLines) = 0;
  // E_INVALIDARG (and null) when no line has that id.
  virtual HRESULT get_ById(std::int32_t Id, ILldLine** ppLine) = 0;
  // DISP_E_BADINDEX (and null) outside 0 .. NumberOfLines - 1.
  virtual HRESULT get_Line(std::int32_t Index, ILldLine** ppLine) = 0;
  virtual HRESULT IsTankActive(std::int32_t TankId, std::int32_t* pState) = 0;
  // E_INVALIDARG when no line's leak alarm has that event id.
  virtual HRESULT ClearLeakAlarm(std::int32_t iEventId) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// Fired to every sink through Invoke (method, two VT_I4 arguments); a sink's failure is
// ignored.
struct _ILldManagerEvents : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{ACC98830-01B9-461C-9F3A-AE0740FA7DFF}");
  virtual HRESULT NewCalibration(std::int32_t LineId) = 0;
  virtual HRESULT NewTest(std::int32_t LineId, std::int32_t Result) = 0;
  virtual HRESULT TankActivity(std::int32_t TankId, std::int32_t bState) = 0;
  static const zem::com::InterfaceInfo& Describe();
};
