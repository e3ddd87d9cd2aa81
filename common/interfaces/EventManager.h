// Interfaces of the event and alarm manager (type library EVENTUNITLib).
//
// Every alarm of the system is an IEvent obtained from the process's one IEventManager;
// subscribers of _IEventManagerEvents receive Save(Id) after the alarm's tb_alarm row was
// written and Change(Type, SourceType, SourceId, SourceChannel, State) after a transition.
#pragma once

#include <cstdint>

#include "common/interfaces/ModuleControl.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

// Declares the contract between the alarm manager, its clients and its event subscribers; it holds
// no behaviour of its own. A client asks IEventManager for an IEvent by creating it or looking it
// up, sets its class, type and source, then drives it with the transition methods. News travels
// back through _IEventManagerEvents, whose members are called by DISPID. The GUIDs, DISPIDs and
// order of the virtual methods form the binary contract, so changing one means rebuilding both
// sides together.
inline constexpr GUID LIBID_EVENTUNITLib = zem::com::MakeGuid("{80EE6703-8B2A-4D9A-942C-6362D6C942CF}");
inline constexpr CLSID CLSID_EventManager = zem::com::MakeGuid("{B1ACE9FB-98C3-497C-A126-FAC3D3BC9078}");
inline constexpr CLSID CLSID_Event = zem::com::MakeGuid("{E8275E88-33F9-48AF-A23B-B67BB566E863}");

// Lookup by this string needs no CLSID at the caller, so it must stay equal to the name the server
// registers.
inline constexpr const char* kEventManagerProgId = "EventUnit.EventManager";

// Alarm states (State, alm_state).
inline constexpr std::int32_t EVENT_STATE_NEW = 0;
// Both FindActive methods of the manager take no state argument, so a caller that needs the exact
// state reads get_State on the result.
inline constexpr std::int32_t EVENT_STATE_ACTIVE = 1;
inline constexpr std::int32_t EVENT_STATE_ENDED = 2;

// State, Id and the two acknowledge times have getters but no setters, so a client cannot assign
// them directly through this interface.
struct IEvent : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{23C09EED-B6A4-4C61-BF5D-4A93ABB6572A}");
  virtual HRESULT Begin() = 0;
  virtual HRESULT End() = 0;
  virtual HRESULT Momentary() = 0;
  virtual HRESULT Acknowledge() = 0;
  virtual HRESULT get_Id(std::int32_t* pVal) = 0;
  virtual HRESULT get_Class(std::int32_t* pVal) = 0;
  virtual HRESULT put_Class(std::int32_t newVal) = 0;
  virtual HRESULT get_Type(std::int32_t* pVal) = 0;
  virtual HRESULT put_Type(std::int32_t newVal) = 0;
  virtual HRESULT get_SourceType(std::int32_t* pVal) = 0;
  virtual HRESULT put_SourceType(std::int32_t newVal) = 0;
  virtual HRESULT get_SourceId(std::int32_t* pVal) = 0;
  virtual HRESULT put_SourceId(std::int32_t newVal) = 0;
  virtual HRESULT get_Overstep(float* pVal) = 0;
  virtual HRESULT put_Overstep(float newVal) = 0;
  // Times come in two forms: a 64-bit integer for System and a Variant for User. They are set
  // separately, so a caller that supplies one form has not thereby passed the other.
  virtual HRESULT get_StartTimeSystem(std::int64_t* pVal) = 0;
  virtual HRESULT put_StartTimeSystem(std::int64_t newVal) = 0;
  virtual HRESULT get_EndTimeSystem(std::int64_t* pVal) = 0;
  virtual HRESULT put_EndTimeSystem(std::int64_t newVal) = 0;
  virtual HRESULT get_AckTimeSystem(std::int64_t* pVal) = 0;
  virtual HRESULT get_StartTimeUser(zem::com::Variant* pVal) = 0;
  virtual HRESULT put_StartTimeUser(const zem::com::Variant& newVal) = 0;
  virtual HRESULT get_EndTimeUser(zem::com::Variant* pVal) = 0;
  virtual HRESULT put_EndTimeUser(const zem::com::Variant& newVal) = 0;
  virtual HRESULT get_AckTimeUser(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_State(std::int32_t* pVal) = 0;
  virtual HRESULT get_Link(std::int32_t* pVal) = 0;
  virtual HRESULT put_Link(std::int32_t newVal) = 0;
  virtual HRESULT get_SourceChannel(std::int32_t* pVal) = 0;
  virtual HRESULT put_SourceChannel(std::int32_t newVal) = 0;
  virtual HRESULT get_AckUserId(std::int32_t* pVal) = 0;
  // Acknowledge takes no argument, so this setter is the way to pass the user's id.
  virtual HRESULT put_AckUserId(std::int32_t newVal) = 0;
  virtual HRESULT get_EndStatus(std::int32_t* pVal) = 0;
  virtual HRESULT put_EndStatus(std::int32_t newVal) = 0;
  virtual HRESULT get_Threshold(float* pVal) = 0;
  virtual HRESULT put_Threshold(float newVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// BaseInterface names the direct parent, whose module control methods precede the ones added here.
struct IEventManager : IModuleControl {
  using BaseInterface = IModuleControl;
  static constexpr IID kIid = zem::com::MakeGuid("{0C511762-8009-424C-BD16-FC3CFE1461E8}");
  virtual HRESULT Create(std::int32_t Id, IEvent** ppEvent) = 0;
  virtual HRESULT Remove(std::int32_t Id) = 0;
  // Takes the alarm's Id, whereas get_Event takes a position; the two integers are not
  // interchangeable.
  virtual HRESULT get_ById(std::int32_t Id, IEvent** ppEvent) = 0;
  virtual HRESULT get_Event(std::int32_t Index, IEvent** ppEvent) = 0;
  virtual HRESULT NumberOfEvents(std::int32_t* pCount) = 0;
  // Has no channel argument, so alarms that differ only in channel cannot be told apart here;
  // FindActiveInChannel adds that part of the key.
  virtual HRESULT FindActive(std::int32_t Type, std::int32_t SourceType, std::int32_t SourceId, IEvent** ppEvent) = 0;
  virtual HRESULT FindActiveInChannel(std::int32_t Type, std::int32_t SourceType, std::int32_t SourceId,
                                      std::int32_t Channel, IEvent** ppEvent) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline constexpr DISPID DISPID_EVENTS_CHANGE = 1;
inline constexpr DISPID DISPID_EVENTS_SAVE = 2;

// The source interface of the event manager (a dispinterface: fired through Invoke).
struct _IEventManagerEvents : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{B7F2B6E4-0A5D-42A9-AFBA-EE5E15AC6FEF}");
  // Carries no alarm Id: the first four arguments identify the source, in the same order as in
  // FindActiveInChannel. Save is the reverse and carries just the Id, which suits get_ById.
  virtual HRESULT Change(std::int32_t Type, std::int32_t SourceType, std::int32_t SourceId,
                         std::int32_t SourceChannel, std::int32_t State) = 0;
  virtual HRESULT Save(std::int32_t Id) = 0;
  static const zem::com::InterfaceInfo& Describe();
};
