// The EventUnit module: type library EVENTUNITLib with the coclasses EventManager (one
// object per process) and Event, and the library's exports.
#include "events/EventManager.h"
#include "platform/com/Module.h"

namespace zem::events {

// The description is built on the first call and shared by later ones, so its address and the
// strings it points to stay valid for the life of the process. _IEventManagerEvents is listed as
// an interface of the library, but as a source of EventManager only: Event fires nothing itself,
// its changes reach subscribers through the manager.
const com::TypeLibInfo& EventUnitTypeLibrary() {
  static const com::TypeLibInfo lib{
      .libid = LIBID_EVENTUNITLib,
      .name = "EVENTUNITLib",
      .helpString = "EventUnit 1.0 Type Library",
      .interfaces = {&IEventManager::Describe(), &IEvent::Describe(), &_IEventManagerEvents::Describe()},
      .coclasses = {{.clsid = CLSID_EventManager,
                     .name = "EventManager",
                     .description = "EventManager Class",
                     .progId = "EventUnit.EventManager.1",
                     .versionIndependentProgId = "EventUnit.EventManager",
                     .interfaces = {&IEventManager::Describe()},
                     .sources = {&_IEventManagerEvents::Describe()},
                     .classObject = &com::ClassFactory<CEventManager>::Instance},
                    {.clsid = CLSID_Event,
                     .name = "Event",
                     .description = "Event Class",
                     .progId = "EventUnit.Event.1",
                     .versionIndependentProgId = "EventUnit.Event",
                     .interfaces = {&IEvent::Describe()},
                     .sources = {},
                     .classObject = &com::ClassFactory<CEvent>::Instance}}};
  return lib;
}

}  // namespace zem::events

// Hands over the function rather than its result, so the description is built when it is first
// asked for.
ZEM_COM_MODULE(zem::events::EventUnitTypeLibrary)
