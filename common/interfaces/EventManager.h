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

inline constexpr GUID LIBID_EVENTUNITLib = zem::com::MakeGuid("{80EE6703-8B2A-4D9A-942C-6362D6C942CF}");
inline constexpr CLSID CLSID_EventManager = zem::com::MakeGuid("{B1ACE9FB-98C3-497C-A126-FAC3D3BC9078}");
inline constexpr CLSID CLSID_Event = zem::com::MakeGuid("{E8275E88-33F9-48AF-A23B-B67BB566E863}");

inline constexpr const char* kEventManagerProgId = "EventUnit.EventManager";

// Alarm states (State, alm_state).
inline constexpr std::int32_t EVENT_STATE_NEW = 0;
inline constexpr std::int32_t EVENT_STATE_ACTIVE = 1;
inline constexpr std::int32_t EVENT_STATE_ENDED = 2;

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
  virtual HRESULT put_AckUserId(std::int32_t newVal) = 0;
  virtual HRESULT get_EndStatus(std::int32_t* pVal) = 0;
  virtual HRESULT put_EndStatus(std::int32_t newVal) = 0;
  virtual HRESULT get_Threshold(float* pVal) = 0;
  virtual HRESULT put_Threshold(float newVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& IEvent::Describe() {
  using D = zem::com::Describer<IEvent>;
  static const zem::com::InterfaceInfo& info = D("IEvent")
                                                   .Method<&IEvent::Begin>(1, "Begin")
                                                   .Method<&IEvent::End>(2, "End")
                                                   .Method<&IEvent::Momentary>(3, "Momentary")
                                                   .Method<&IEvent::Acknowledge>(4, "Acknowledge")
                                                   .Get<&IEvent::get_Id>(5, "Id")
                                                   .Get<&IEvent::get_Class>(6, "Class")
                                                   .Put<&IEvent::put_Class>(6, "Class")
                                                   .Get<&IEvent::get_Type>(7, "Type")
                                                   .Put<&IEvent::put_Type>(7, "Type")
                                                   .Get<&IEvent::get_SourceType>(8, "SourceType")
                                                   .Put<&IEvent::put_SourceType>(8, "SourceType")
                                                   .Get<&IEvent::get_SourceId>(9, "SourceId")
                                                   .Put<&IEvent::put_SourceId>(9, "SourceId")
                                                   .Get<&IEvent::get_Overstep>(10, "Overstep")
                                                   .Put<&IEvent::put_Overstep>(10, "Overstep")
                                                   .Get<&IEvent::get_StartTimeSystem>(11, "StartTimeSystem")
                                                   .Put<&IEvent::put_StartTimeSystem>(11, "StartTimeSystem")
                                                   .Get<&IEvent::get_EndTimeSystem>(12, "EndTimeSystem")
                                                   .Put<&IEvent::put_EndTimeSystem>(12, "EndTimeSystem")
                                                   .Get<&IEvent::get_AckTimeSystem>(13, "AckTimeSystem")
                                                   .Get<&IEvent::get_StartTimeUser>(14, "StartTimeUser")
                                                   .Put<&IEvent::put_StartTimeUser>(14, "StartTimeUser")
                                                   .Get<&IEvent::get_EndTimeUser>(15, "EndTimeUser")
                                                   .Put<&IEvent::put_EndTimeUser>(15, "EndTimeUser")
                                                   .Get<&IEvent::get_AckTimeUser>(16, "AckTimeUser")
                                                   .Get<&IEvent::get_State>(17, "State")
                                                   .Get<&IEvent::get_Link>(18, "Link")
                                                   .Put<&IEvent::put_Link>(18, "Link")
                                                   .Get<&IEvent::get_SourceChannel>(19, "SourceChannel")
                                                   .Put<&IEvent::put_SourceChannel>(19, "SourceChannel")
                                                   .Get<&IEvent::get_AckUserId>(20, "AckUserId")
                                                   .Put<&IEvent::put_AckUserId>(20, "AckUserId")
                                                   .Get<&IEvent::get_EndStatus>(21, "EndStatus")
                                                   .Put<&IEvent::put_EndStatus>(21, "EndStatus")
                                                   .Get<&IEvent::get_Threshold>(22, "Threshold")
                                                   .Put<&IEvent::put_Threshold>(22, "Threshold")
                                                   .Done();
  return info;
}

struct IEventManager : IModuleControl {
  using BaseInterface = IModuleControl;
  static constexpr IID kIid = zem::com::MakeGuid("{0C511762-8009-424C-BD16-FC3CFE1461E8}");
  virtual HRESULT Create(std::int32_t Id, IEvent** ppEvent) = 0;
  virtual HRESULT Remove(std::int32_t Id) = 0;
  virtual HRESULT get_ById(std::int32_t Id, IEvent** ppEvent) = 0;
  virtual HRESULT get_Event(std::int32_t Index, IEvent** ppEvent) = 0;
  virtual HRESULT NumberOfEvents(std::int32_t* pCount) = 0;
  virtual HRESULT FindActive(std::int32_t Type, std::int32_t SourceType, std::int32_t SourceId, IEvent** ppEvent) = 0;
  virtual HRESULT FindActiveInChannel(std::int32_t Type, std::int32_t SourceType, std::int32_t SourceId,
                                      std::int32_t Channel, IEvent** ppEvent) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& IEventManager::Describe() {
  static const zem::com::InterfaceInfo& info =
      zem::DescribeModuleControl(zem::com::Describer<IEventManager>("IEventManager"))
          .MethodRetval<&IEventManager::Create>(4, "Create", {"Id", "ppEvent"})
          .Method<&IEventManager::Remove>(5, "Remove", {"Id"})
          .Get<&IEventManager::get_ById>(6, "ById", {"Id", "ppEvent"})
          .Get<&IEventManager::get_Event>(7, "Event", {"Index", "ppEvent"})
          .MethodRetval<&IEventManager::NumberOfEvents>(8, "NumberOfEvents", {"pCount"})
          .MethodRetval<&IEventManager::FindActive>(9, "FindActive", {"Type", "SourceType", "SourceId", "ppEvent"})
          .MethodRetval<&IEventManager::FindActiveInChannel>(
              10, "FindActiveInChannel", {"Type", "SourceType", "SourceId", "Channel", "ppEvent"})
          .Done();
  return info;
}

inline constexpr DISPID DISPID_EVENTS_CHANGE = 1;
inline constexpr DISPID DISPID_EVENTS_SAVE = 2;

// The source interface of the event manager (a dispinterface: fired through Invoke).
struct _IEventManagerEvents : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{B7F2B6E4-0A5D-42A9-AFBA-EE5E15AC6FEF}");
  virtual HRESULT Change(std::int32_t Type, std::int32_t SourceType, std::int32_t SourceId,
                         std::int32_t SourceChannel, std::int32_t State) = 0;
  virtual HRESULT Save(std::int32_t Id) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& _IEventManagerEvents::Describe() {
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<_IEventManagerEvents>("_IEventManagerEvents", zem::com::InterfaceKind::Dispatch)
          .Method<&_IEventManagerEvents::Change>(DISPID_EVENTS_CHANGE, "Change",
                                                 {"Type", "SourceType", "SourceId", "SourceChannel", "State"})
          .Method<&_IEventManagerEvents::Save>(DISPID_EVENTS_SAVE, "Save", {"Id"})
          .Done();
  return info;
}
