// The descriptions of the interfaces declared in SensorUnit.h, compiled once for the
// library that every module, fake and client links.
#include "common/interfaces/SensorUnit.h"
#include "common/interfaces/ModuleControlDescription.h"
#include "platform/com/Describer.h"

const zem::com::InterfaceInfo& ISensorData::Describe() {
  using I = ISensorData;
  static const zem::com::InterfaceInfo& info = zem::com::Describer<I>("ISensorData")
                                                   .Get<&I::get_Level>(1, "Level")
                                                   .Get<&I::get_Status>(2, "Status")
                                                   .Done();
  return info;
}

const zem::com::InterfaceInfo& ISensorAlarm::Describe() {
  using I = ISensorAlarm;
  static const zem::com::InterfaceInfo& info = zem::com::Describer<I>("ISensorAlarm")
                                                   .Get<&I::get_State>(1, "State")
                                                   .Get<&I::get_Type>(2, "Type")
                                                   .Get<&I::get_Threshold>(3, "Threshold")
                                                   .Get<&I::get_Hysteresis>(4, "Hysteresis")
                                                   .Get<&I::get_StartDelay>(5, "StartDelay")
                                                   .Get<&I::get_EndDelay>(6, "EndDelay")
                                                   .Get<&I::get_WorstLevel>(7, "WorstLevel")
                                                   .Done();
  return info;
}

const zem::com::InterfaceInfo& ISensorAlarms::Describe() {
  using I = ISensorAlarms;
  static const zem::com::InterfaceInfo& info = zem::com::Describer<I>("ISensorAlarms")
                                                   .Get<&I::get_Alarm>(1, "Alarm", {"Index", "pVal"})
                                                   .Get<&I::get_ByType>(2, "ByType", {"Type", "pVal"})
                                                   .MethodRetval<&I::NumberOfAlarms>(3, "NumberOfAlarms", {"pVal"})
                                                   .Get<&I::get_ZoneMap>(4, "ZoneMap")
                                                   .Done();
  return info;
}

const zem::com::InterfaceInfo& ISensor::Describe() {
  using I = ISensor;
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("ISensor")
          .Get<&I::get_Id>(2, "Id")
          .Get<&I::get_Address>(3, "Address")
          .Get<&I::get_Type>(4, "Type")
          .Get<&I::get_Name>(5, "Name")
          .Get<&I::get_Data>(6, "Data")
          .Get<&I::get_Alarms>(7, "Alarms")
          .Get<&I::get_Installed>(9, "Installed")
          .Get<&I::get_ChannelData>(10, "ChannelData", {"ChannelIndex", "pVal"})
          .Get<&I::get_ChannelAlarms>(11, "ChannelAlarms", {"ChannelIndex", "pVal"})
          .MethodRetval<&I::NumberOfWorkingChannels>(12, "NumberOfWorkingChannels", {"pVal"})
          .Get<&I::get_FirmwareVersion>(13, "FirmwareVersion")
          .Get<&I::get_FirmwareDate>(14, "FirmwareDate")
          .Get<&I::get_SerialString>(15, "SerialString")
          .Get<&I::get_Model>(16, "Model")
          .Done();
  return info;
}

const zem::com::InterfaceInfo& ISensorManager::Describe() {
  using I = ISensorManager;
  static const zem::com::InterfaceInfo& info =
      zem::DescribeModuleControl(zem::com::Describer<I>("ISensorManager"))
          .Get<&I::get_ById>(4, "ById", {"Id", "pVal"})
          .Get<&I::get_ByAddress>(5, "ByAddress", {"Address", "pVal"})
          .Get<&I::get_Sensor>(6, "Sensor", {"Index", "pVal"})
          .MethodRetval<&I::Data>(7, "Data", {"Id", "pVal"})
          .MethodRetval<&I::NumberOfSensors>(8, "NumberOfSensors", {"pVal"})
          .MethodRetval<&I::ChannelData>(9, "ChannelData", {"Id", "ChannelIndex", "pVal"})
          .Done();
  return info;
}

const zem::com::InterfaceInfo& _ISensorManagerEvents::Describe() {
  using I = _ISensorManagerEvents;
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("_ISensorManagerEvents", zem::com::InterfaceKind::Dispatch)
          .Method<&I::NewData>(DISPID_SENSOR_NEWDATA, "NewData", {"SensorId", "ChannelIndex", "Level", "Status"})
          .Method<&I::NewConfiguration>(DISPID_SENSOR_NEWCONFIGURATION, "NewConfiguration", {"SensorId", "Status"})
          .Done();
  return info;
}
