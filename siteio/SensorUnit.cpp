// The SensorUnit module: type library SENSORUNITLib with the coclasses SensorManager (one
// object per process), Sensor, SensorData, SensorAlarms and SensorAlarm, and the
// library's exports.
#include "platform/com/Activation.h"
#include "platform/com/Module.h"
#include "siteio/SensorManager.h"

namespace zem::siteio {

// Describes the library's interfaces and its five coclasses in a single table, which the module
// macro reaches through this function. Each coclass entry ties a CLSID and two ProgIDs to a
// threading model, the interfaces it offers and the class factory that makes its objects. A
// coclass interface therefore appears twice, once in the library's list and once in its own entry.
// SensorManager alone has an event source, so _ISensorManagerEvents stands under its sources and
// not among its interfaces.
const com::TypeLibInfo& SensorUnitTypeLibrary() {
  // Built on the first call and kept for the life of the process; C++ makes that first
  // construction safe against concurrent callers. Waiting for a call also avoids depending on the
  // order in which other source files set up their statics. The table holds addresses only, so the
  // Describe() objects must live as long as it does.
  static const com::TypeLibInfo lib{
      .libid = LIBID_SENSORUNITLib,
      .name = "SENSORUNITLib",
      .helpString = "SensorUnit 1.0 Type Library",
      .interfaces = {&ISensorManager::Describe(), &ISensor::Describe(), &ISensorData::Describe(),
                     &ISensorAlarms::Describe(), &ISensorAlarm::Describe(), &_ISensorManagerEvents::Describe()},
      .coclasses = {{.clsid = CLSID_SensorManager,
                     .name = "SensorManager",
                     .description = "SensorManager Class",
                     .progId = "SensorUnit.SensorManager.1",
                     .versionIndependentProgId = kSensorManagerProgId,
                     .threadingModel = "Both",
                     .interfaces = {&ISensorManager::Describe()},
                     .sources = {&_ISensorManagerEvents::Describe()},
                     .classObject = &com::ClassFactory<CSensorManager>::Instance},
                    {.clsid = CLSID_Sensor,
                     .name = "Sensor",
                     .description = "Sensor Class",
                     .progId = "SensorUnit.Sensor.1",
                     .versionIndependentProgId = kSensorProgId,
                     .threadingModel = "Both",
                     .interfaces = {&ISensor::Describe()},
                     .sources = {},
                     .classObject = &com::ClassFactory<CSensor>::Instance},
                    {.clsid = CLSID_SensorData,
                     .name = "SensorData",
                     .description = "SensorData Class",
                     .progId = "SensorUnit.SensorData.1",
                     .versionIndependentProgId = kSensorDataProgId,
                     .threadingModel = "Free",
                     .interfaces = {&ISensorData::Describe()},
                     .sources = {},
                     .classObject = &com::ClassFactory<CSensorData>::Instance},
                    {.clsid = CLSID_SensorAlarms,
                     .name = "SensorAlarms",
                     .description = "SensorAlarms Class",
                     .progId = "SensorUnit.SensorAlarms.1",
                     .versionIndependentProgId = kSensorAlarmsProgId,
                     .threadingModel = "Both",
                     .interfaces = {&ISensorAlarms::Describe()},
                     .sources = {},
                     .classObject = &com::ClassFactory<CSensorAlarms>::Instance},
                    {.clsid = CLSID_SensorAlarm,
                     .name = "SensorAlarm",
                     .description = "SensorAlarm Class",
                     .progId = "SensorUnit.SensorAlarm.1",
                     .versionIndependentProgId = kSensorAlarmProgId,
                     .threadingModel = "Free",
                     .interfaces = {&ISensorAlarm::Describe()},
                     .sources = {},
                     .classObject = &com::ClassFactory<CSensorAlarm>::Instance}}};
  // The reference stays valid after the call, and each call returns the same object.
  return lib;
}

}  // namespace zem::siteio

// Stands at global scope, so the function needs its full name.
ZEM_COM_MODULE(zem::siteio::SensorUnitTypeLibrary)

// Exported by name, as the library always has: the object model's CoDisconnectObject
// (Activation.h), whatever the arguments.
extern "C" __attribute__((visibility("default"))) int CoDisconnectObject(...) {
  // The typed null selects the overload with real parameters, because overload resolution ranks an
  // ellipsis last. Without that overload in view this line would call itself without end. The
  // caller's arguments are not read.
  return ::CoDisconnectObject(static_cast<IUnknown*>(nullptr), 0);
}
