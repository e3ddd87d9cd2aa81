// The descriptions of the interfaces declared in EventManager.h, compiled once for the
// library that every module, fake and client links.
#include "common/interfaces/EventManager.h"
#include "common/interfaces/ModuleControlDescription.h"
#include "platform/com/Describer.h"

// The description is made once, on the first call, under the language's guard for local statics;
// later calls return the same reference without running the chain. The entries are therefore fixed
// for the life of the process, and a change to the interface has to be made in this list as well.
const zem::com::InterfaceInfo& IEvent::Describe() {
  using D = zem::com::Describer<IEvent>;
  // Ids 1 to 4 are methods and 5 to 22 are properties, where a getter and its setter share the
  // number. Id, AckTimeSystem, AckTimeUser and State have no setter, so 14 of the 18 properties
  // can be written. AckUserId is writable although both acknowledge times are not. No argument
  // names are given for this interface, unlike the others described here.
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

// Clients of the manager reach single events through this interface: Create, ById, Event and the
// two FindActive members each hand one back through ppEvent, and Remove takes the Id that Create
// and ById use.
const zem::com::InterfaceInfo& IEventManager::Describe() {
  // DescribeModuleControl receives the fresh describer first and the chain continues on what it
  // returns, so the manager's own entries start at 4 and must not move below that. ById and Event
  // are getters with an argument, one looking up by Id and the other by Index. MethodRetval marks
  // members whose last parameter is the result, which is why ppEvent and pCount close their lists.
  // FindActiveInChannel has the arguments of FindActive with Channel put in before ppEvent.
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

const zem::com::InterfaceInfo& _IEventManagerEvents::Describe() {
  // This interface is described as Dispatch, the kind for calls made by id through Invoke. The ids
  // come from named constants instead of literals, so code that fires or receives these events can
  // use the same names. Change passes five values that describe the event, while Save passes just
  // its Id; the argument order here is the order of the C++ parameters.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<_IEventManagerEvents>("_IEventManagerEvents", zem::com::InterfaceKind::Dispatch)
          .Method<&_IEventManagerEvents::Change>(DISPID_EVENTS_CHANGE, "Change",
                                                 {"Type", "SourceType", "SourceId", "SourceChannel", "State"})
          .Method<&_IEventManagerEvents::Save>(DISPID_EVENTS_SAVE, "Save", {"Id"})
          .Done();
  return info;
}
