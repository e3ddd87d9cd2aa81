// Interfaces of the pump line control (type library VORNLib, module Vorn): the manager
// VORND ("Vorn.VORND", one object per process inside the service host) and its lines.
//
// IVORNLine: one product line fed by the pumps of one or more manifolded tanks; the line
// leak detection reads it and commands it (Inhibit, Energize, TestRequest,
// ConditionalClearError). Only the manager creates lines: VORNLine is not a registered
// class. Getters answer E_POINTER for a null out pointer. IVORND, the manager's default
// interface, and its events _IVORNDEvents follow the line's interface.
#pragma once

#include <cstdint>

#include "common/interfaces/ModuleControl.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"
#include "platform/com/Variant.h"

inline constexpr GUID LIBID_VORNLib = zem::com::MakeGuid("{36F23DE6-4387-481B-8513-92D01671263D}");
inline constexpr CLSID CLSID_VORND = zem::com::MakeGuid("{FC78F6A2-AAFA-4038-A59E-5F0C429AA0E1}");
inline constexpr const char* kVorndProgId = "Vorn.VORND";
inline constexpr const char* kVorndProgIdVersion = "Vorn.VORND.1";
inline constexpr IID IID_IVORND = zem::com::MakeGuid("{24226C04-3C69-43E9-BDA1-38E497206AAF}");

// _IVORNDEvents (source): OnChange (Id, Status), OnTank (Id, State), OnSelect (Id, State).
inline constexpr IID IID__IVORNDEvents = zem::com::MakeGuid("{7FB4435C-E6A2-4E29-A658-140F5D18C48A}");
inline constexpr DISPID DISPID_VORNEVENTS_ONCHANGE = 1;
inline constexpr DISPID DISPID_VORNEVENTS_ONTANK = 2;
inline constexpr DISPID DISPID_VORNEVENTS_ONSELECT = 3;

// OnChange status bits of a line; (0, VORN_CHANGE_RELOAD) after the manager's reload.
inline constexpr std::uint32_t VORN_CHANGE_SELECTION = 0x00000001;
inline constexpr std::uint32_t VORN_CHANGE_AT_MASTER = 0x00000002;
inline constexpr std::uint32_t VORN_CHANGE_ERROR = 0x20000000;
inline constexpr std::uint32_t VORN_CHANGE_RELOAD = 0x80000000;
// What makes the line leak detection read a line again.
inline constexpr std::uint32_t VORN_CHANGE_REREAD = 0x20000003;

// Tank pump states of OnTank.
inline constexpr std::int32_t VORN_TANK_NOT_SELECTED = 1;
inline constexpr std::int32_t VORN_TANK_SELECTED = 2;
inline constexpr std::int32_t VORN_TANK_PUMPING = 3;

inline constexpr DISPID DISPID_VORNLINE_JOBMODE = 1;
inline constexpr DISPID DISPID_VORNLINE_NOZZLEON = 2;
inline constexpr DISPID DISPID_VORNLINE_INHIBIT = 3;
inline constexpr DISPID DISPID_VORNLINE_ENERGIZE = 4;
inline constexpr DISPID DISPID_VORNLINE_TESTREQUEST = 5;
inline constexpr DISPID DISPID_VORNLINE_TANKLIST = 6;
inline constexpr DISPID DISPID_VORNLINE_IDLETANK = 7;
inline constexpr DISPID DISPID_VORNLINE_ATMASTER = 8;
inline constexpr DISPID DISPID_VORNLINE_LASTERROR = 9;
inline constexpr DISPID DISPID_VORNLINE_ID = 10;
inline constexpr DISPID DISPID_VORNLINE_PROTECTED = 11;
inline constexpr DISPID DISPID_VORNLINE_NUMBEROFSEGMENTS = 12;
inline constexpr DISPID DISPID_VORNLINE_CONDITIONALCLEARERROR = 13;
inline constexpr DISPID DISPID_VORNLINE_MASTERTANK = 14;
inline constexpr DISPID DISPID_VORNLINE_ISACTIVE = 15;

struct IVORNLine : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{CBEF9019-7047-4C3C-839C-332E524C8A50}");
  virtual HRESULT get_JobMode(std::int32_t* pVal) = 0;
  virtual HRESULT get_NozzleOn(std::int32_t* pVal) = 0;
  virtual HRESULT get_Inhibit(std::int32_t* pVal) = 0;
  virtual HRESULT put_Inhibit(std::int32_t newVal) = 0;
  virtual HRESULT get_Energize(std::int32_t* pVal) = 0;
  virtual HRESULT put_Energize(std::int32_t newVal) = 0;
  virtual HRESULT get_TestRequest(std::int32_t* pVal) = 0;
  virtual HRESULT put_TestRequest(std::int32_t newVal) = 0;
  // VT_ARRAY | VT_VARIANT, one VT_I4 per distinct tank id, ascending.
  virtual HRESULT get_TankList(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_IdleTank(std::int32_t* pVal) = 0;
  virtual HRESULT get_AtMaster(std::int32_t* pVal) = 0;
  virtual HRESULT get_LastError(std::int32_t* pVal) = 0;
  virtual HRESULT get_Id(std::int32_t* pVal) = 0;
  virtual HRESULT get_Protected(std::int32_t* pVal) = 0;
  virtual HRESULT get_NumberOfSegments(std::int32_t* pVal) = 0;
  virtual HRESULT ConditionalClearError() = 0;
  virtual HRESULT get_MasterTank(std::int32_t* pVal) = 0;
  virtual HRESULT get_IsActive(std::int32_t* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// ---- the manager ----------------------------------------------------------------------

inline constexpr DISPID DISPID_VORND_NUMBEROFLINES = 4;
inline constexpr DISPID DISPID_VORND_VORNLINE = 5;
inline constexpr DISPID DISPID_VORND_VORNLINEAT = 6;
inline constexpr DISPID DISPID_VORND_ISTANKACTIVE = 7;
inline constexpr DISPID DISPID_VORND_ISTANKIDLE = 8;
inline constexpr DISPID DISPID_VORND_ISTANKMASTER = 9;
inline constexpr DISPID DISPID_VORND_ISLINEACTIVE = 10;
inline constexpr DISPID DISPID_VORND_ISLINEATACTIVE = 11;

// IVORND: the module's default interface. Reload, Start and Stop are the module commands
// (Start: 0 CMD_INIT, 1 CMD_START; Stop: 1 CMD_STOP, 0 CMD_FINI; 4317 in the wrong
// state). Every getter answers E_POINTER for a null out pointer, and an out interface
// pointer is null after every failure. VORNLine and VORNLineAt, IsLineActive and
// IsLineAtActive answer E_ACCESSDENIED unless the module runs and E_NOINTERFACE for an
// unknown line or an index past NumberOfLines; the tank getters answer S_OK with 0 for a
// tank they do not know, in any state.
struct IVORND : IModuleControl {
  using BaseInterface = IModuleControl;
  static constexpr IID kIid = IID_IVORND;
  virtual HRESULT get_NumberOfLines(std::int32_t* pVal) = 0;
  virtual HRESULT get_VORNLine(std::int32_t Id, IVORNLine** pVal) = 0;
  virtual HRESULT get_VORNLineAt(std::int32_t Idx, IVORNLine** pVal) = 0;
  // 1 while the tank's pumps are pumping (pump state 3).
  virtual HRESULT get_IsTankActive(std::int32_t Id, std::int32_t* pVal) = 0;
  // 1 while a segment of the tank is selected or pumping (pump state 2 or 3).
  virtual HRESULT get_IsTankIdle(std::int32_t Id, std::int32_t* pVal) = 0;
  // 1 when the tank is known and some line's master segment draws from it.
  virtual HRESULT get_IsTankMaster(std::int32_t Id, std::int32_t* pVal) = 0;
  virtual HRESULT get_IsLineActive(std::int32_t Id, std::int32_t* pVal) = 0;
  virtual HRESULT get_IsLineAtActive(std::int32_t Idx, std::int32_t* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// _IVORNDEvents: fired to every connected sink through Invoke (method, locale 0x400, two
// VT_I4 arguments, Id first); a sink's result is ignored.
struct _IVORNDEvents : IDispatch {
  static constexpr IID kIid = IID__IVORNDEvents;
  virtual HRESULT OnChange(std::int32_t Id, std::int32_t Status) = 0;
  virtual HRESULT OnTank(std::int32_t Id, std::int32_t State) = 0;
  virtual HRESULT OnSelect(std::int32_t Id, std::int32_t State) = 0;
  static const zem::com::InterfaceInfo& Describe();
};
