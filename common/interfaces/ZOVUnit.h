// Interfaces of the statistical leak detection manager (type library SLDUNITLib, coclass
// ZOVManager, ProgIDs "ZOVUnit.ZOVManager" and "ZOVUnit.ZOVManager.1", in-process, threading
// model Free).
//
// ISLDManager, the module's default interface: the module commands (Reload, Start, Stop,
// which check no state and always answer S_OK), the tested tanks (NumberOfTanks, ById,
// Tank), the offline mode of start-up (OfflineMode, ClearOfflineReports), the tank groups
// (GroupById), the engine's state of a tank (AlgorithmState) and the large-capacity test
// (IsLCMode). The data members answer E_ACCESSDENIED while offline mode is active, that
// is until the worker's first timed pass after CMD_START. _ISLDManagerEvents: NewTest
// (TankId, TestId) after a tank's test was stored.
//
// IZovTank: one tested tank: ResetAlgorithm (erases the tank's learned statistics), the
// detected and configured large-capacity modes, its running and last test, and whether
// it is held for maintenance.
//
// No CLSID, LIBID or IID of these interfaces is fixed where this system's interfaces are
// defined: all are this build's own values, made once here. Clients reach the members
// through IDispatch by DISPID, and a subscriber finds the event interface by the name
// kSLDManagerEventsName in the registered type library (LookupInterfaceIid).
//
// The test and group objects (ZovTest, ZovTankGroup) come with their own interfaces;
// until then CurrentZovTest and LastZovTest answer E_NOTIMPL and the group and test
// pointers are plain IDispatch.
#pragma once

#include <cstdint>

#include "common/interfaces/ModuleControl.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"
#include "platform/com/Unknown.h"

// This build's own identities (above).
inline constexpr CLSID CLSID_ZOVManager = zem::com::MakeGuid("{BDE13CE4-2833-4C14-AE72-08BE6E1763B3}");
inline constexpr CLSID CLSID_ZovTank = zem::com::MakeGuid("{92DC6EE1-2A67-441F-AD15-72241BEDB7C9}");
inline constexpr GUID LIBID_SLDUNITLib = zem::com::MakeGuid("{CC7B9B07-95F4-4102-B52D-8F4D4412EB22}");
inline constexpr const char* kZOVManagerProgId = "ZOVUnit.ZOVManager";
inline constexpr const char* kZOVManagerProgIdVersion = "ZOVUnit.ZOVManager.1";
inline constexpr const char* kZovTankProgId = "ZOVUnit.ZovTank";
inline constexpr const char* kSLDManagerEventsName = "_ISLDManagerEvents";

inline constexpr DISPID DISPID_SLDMANAGER_RESETALGORITHM = 4;
inline constexpr DISPID DISPID_SLDMANAGER_NUMBEROFTANKS = 5;
inline constexpr DISPID DISPID_SLDMANAGER_BYID = 6;
inline constexpr DISPID DISPID_SLDMANAGER_TANK = 7;
inline constexpr DISPID DISPID_SLDMANAGER_OFFLINEMODE = 8;
inline constexpr DISPID DISPID_SLDMANAGER_CLEAROFFLINEREPORTS = 9;
inline constexpr DISPID DISPID_SLDMANAGER_GROUPBYID = 10;
inline constexpr DISPID DISPID_SLDMANAGER_ALGORITHMSTATE = 11;
inline constexpr DISPID DISPID_SLDMANAGER_ISLCMODE = 12;

inline constexpr DISPID DISPID_SLDEVENTS_NEWTEST = 1;

inline constexpr DISPID DISPID_ZOVTANK_RESETALGORITHM = 1;
inline constexpr DISPID DISPID_ZOVTANK_DETECTEDLCMODE = 2;
inline constexpr DISPID DISPID_ZOVTANK_CONFIGUREDLCMODE = 3;
inline constexpr DISPID DISPID_ZOVTANK_CURRENTZOVTEST = 4;
inline constexpr DISPID DISPID_ZOVTANK_LASTZOVTEST = 5;
inline constexpr DISPID DISPID_ZOVTANK_MAINTENANCEMODE = 6;

struct IZovTank : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{3AACDAF1-33B4-49DB-BBDF-90D39017D507}");
  // The manager's ResetAlgorithm for this tank; S_FALSE when the tank has no manager.
  virtual HRESULT ResetAlgorithm() = 0;
  virtual HRESULT get_DetectedLCMode(std::int32_t* pVal) = 0;
  virtual HRESULT get_ConfiguredLCMode(std::int32_t* pVal) = 0;
  virtual HRESULT get_CurrentZovTest(IDispatch** pVal) = 0;
  virtual HRESULT get_LastZovTest(IDispatch** pVal) = 0;
  virtual HRESULT get_MaintenanceMode(std::int32_t* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// The module's default interface. Start: 1 CMD_START, any other value CMD_INIT; Stop: 1
// CMD_STOP, any other value CMD_FINI.
struct ISLDManager : IModuleControl {
  using BaseInterface = IModuleControl;
  static constexpr IID kIid = zem::com::MakeGuid("{7CA84D93-2120-4E60-A84C-654FE1538DD6}");
  // E_INVALIDARG for a tank not tested; E_ACCESSDENIED while offline or for a caller the
  // module's Writers setting does not name.
  virtual HRESULT ResetAlgorithm(std::int32_t TankId) = 0;
  virtual HRESULT NumberOfTanks(std::int32_t* pVal) = 0;
  // E_INVALIDARG (and null) when no tank has that id.
  virtual HRESULT get_ById(std::int32_t Id, IZovTank** pVal) = 0;
  // DISP_E_BADINDEX (and null) outside 0 .. NumberOfTanks - 1.
  virtual HRESULT get_Tank(std::int32_t Index, IZovTank** pVal) = 0;
  virtual HRESULT OfflineMode(std::int32_t* pVal) = 0;
  virtual HRESULT ClearOfflineReports() = 0;
  // E_FAIL (and null) for id 0 and for a group no tank belongs to.
  virtual HRESULT get_GroupById(std::int32_t Id, IDispatch** pVal) = 0;
  // E_FAIL for tank 0 or without an engine; the engine's failure (and 0) otherwise.
  virtual HRESULT AlgorithmState(std::int32_t TankId, std::int32_t* pVal) = 0;
  // 1 when Volume is at least the engine's large-capacity threshold; E_FAIL without an
  // engine.
  virtual HRESULT IsLCMode(double Volume, std::int32_t* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// Fired to every sink through Invoke (method, two VT_I4 arguments).
struct _ISLDManagerEvents : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{6F52966C-242C-4E63-8BA5-1A24964B1CCD}");
  virtual HRESULT NewTest(std::int32_t TankId, std::int32_t TestId) = 0;
  static const zem::com::InterfaceInfo& Describe();
};
