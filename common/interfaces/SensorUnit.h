// Interfaces of the sensor module (type library SENSORUNITLib, "SensorUnit 1.0 Type
// Library"): the manager of the leak and interstitial sensors, its sensors with four
// channels each, a channel's last reading (SensorData) and its threshold alarms.
//
// ISensorManager (default interface of the one SensorManager per process) and its
// source interface _ISensorManagerEvents carry the system's registered IIDs. No CLSID,
// no LIBID and no IID of ISensor, ISensorData, ISensorAlarms or ISensorAlarm is fixed
// anywhere this system's interfaces are defined: the values marked "this build's own"
// below let the module register and answer QueryInterface between our own objects; they
// must not be taken as the server's registered identities. Clients reach the sensor
// objects through IDispatch with the DISPIDs below, or through ISensorManager.
#pragma once

#include <cstdint>

#include "common/interfaces/ModuleControl.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

// This build's own (see above).
inline constexpr GUID LIBID_SENSORUNITLib = zem::com::MakeGuid("{3E0C7A51-6B2D-4F18-9A4E-71C5D2B8E601}");
inline constexpr CLSID CLSID_SensorManager = zem::com::MakeGuid("{3E0C7A51-6B2D-4F18-9A4E-71C5D2B8E602}");
inline constexpr CLSID CLSID_Sensor = zem::com::MakeGuid("{3E0C7A51-6B2D-4F18-9A4E-71C5D2B8E603}");
inline constexpr CLSID CLSID_SensorData = zem::com::MakeGuid("{3E0C7A51-6B2D-4F18-9A4E-71C5D2B8E604}");
inline constexpr CLSID CLSID_SensorAlarms = zem::com::MakeGuid("{3E0C7A51-6B2D-4F18-9A4E-71C5D2B8E605}");
inline constexpr CLSID CLSID_SensorAlarm = zem::com::MakeGuid("{3E0C7A51-6B2D-4F18-9A4E-71C5D2B8E606}");

inline constexpr const char* kSensorManagerProgId = "SensorUnit.SensorManager";
inline constexpr const char* kSensorProgId = "SensorUnit.Sensor";
inline constexpr const char* kSensorDataProgId = "SensorUnit.SensorData";
inline constexpr const char* kSensorAlarmsProgId = "SensorUnit.SensorAlarms";
inline constexpr const char* kSensorAlarmProgId = "SensorUnit.SensorAlarm";

// The last reading of one channel. Level: NaN until the first reading; Status: 1 until
// the first reading, then the device's signal status code.
struct ISensorData : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{3E0C7A51-6B2D-4F18-9A4E-71C5D2B8E611}");  // this build's own
  virtual HRESULT get_Level(double* pVal) = 0;
  virtual HRESULT get_Status(std::int32_t* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// One threshold alarm of a channel. State: 1 while the alarm is active, else 0 (also
// while its start or end delay runs).
struct ISensorAlarm : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{3E0C7A51-6B2D-4F18-9A4E-71C5D2B8E612}");  // this build's own
  virtual HRESULT get_State(std::int32_t* pVal) = 0;
  virtual HRESULT get_Type(std::int32_t* pVal) = 0;
  virtual HRESULT get_Threshold(double* pVal) = 0;
  virtual HRESULT get_Hysteresis(double* pVal) = 0;
  virtual HRESULT get_StartDelay(std::uint32_t* pVal) = 0;
  virtual HRESULT get_EndDelay(std::uint32_t* pVal) = 0;
  virtual HRESULT get_WorstLevel(double* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// The alarms of one channel, in ascending threshold order.
struct ISensorAlarms : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{3E0C7A51-6B2D-4F18-9A4E-71C5D2B8E613}");  // this build's own
  virtual HRESULT get_Alarm(std::int32_t Index, ISensorAlarm** pVal) = 0;
  virtual HRESULT get_ByType(std::int32_t Type, ISensorAlarm** pVal) = 0;
  virtual HRESULT NumberOfAlarms(std::int32_t* pVal) = 0;
  virtual HRESULT get_ZoneMap(zem::com::Bstr* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// One configured sensor. The firmware, serial and model properties are read live from
// the probe network's sensor device (E_ACCESSDENIED for a sensor outside the running
// module, E_FAIL when the network has no such device).
struct ISensor : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{3E0C7A51-6B2D-4F18-9A4E-71C5D2B8E614}");  // this build's own
  virtual HRESULT get_Id(std::int32_t* pVal) = 0;
  virtual HRESULT get_Address(std::uint32_t* pVal) = 0;
  virtual HRESULT get_Type(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_Name(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_Data(ISensorData** pVal) = 0;
  virtual HRESULT get_Alarms(ISensorAlarms** pVal) = 0;
  virtual HRESULT get_Installed(std::int32_t* pVal) = 0;
  virtual HRESULT get_ChannelData(std::int32_t ChannelIndex, ISensorData** pVal) = 0;
  virtual HRESULT get_ChannelAlarms(std::int32_t ChannelIndex, ISensorAlarms** pVal) = 0;
  virtual HRESULT NumberOfWorkingChannels(std::int32_t* pVal) = 0;
  virtual HRESULT get_FirmwareVersion(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_FirmwareDate(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_SerialString(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_Model(zem::com::Bstr* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// The sensor manager: Reload (1), Start (2: 1 CMD_START, else CMD_INIT), Stop (3: 1
// CMD_STOP, else CMD_FINI), then the sensors in id order.
struct ISensorManager : IModuleControl {
  using BaseInterface = IModuleControl;
  static constexpr IID kIid = zem::com::MakeGuid("{641F92B7-5700-4F87-B047-49EFB00A0917}");
  virtual HRESULT get_ById(std::int32_t Id, ISensor** pVal) = 0;
  virtual HRESULT get_ByAddress(std::uint32_t Address, ISensor** pVal) = 0;
  virtual HRESULT get_Sensor(std::int32_t Index, ISensor** pVal) = 0;
  virtual HRESULT Data(std::int32_t Id, ISensorData** pVal) = 0;
  virtual HRESULT NumberOfSensors(std::int32_t* pVal) = 0;
  virtual HRESULT ChannelData(std::int32_t Id, std::int32_t ChannelIndex, ISensorData** pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline constexpr DISPID DISPID_SENSOR_NEWDATA = 1;
inline constexpr DISPID DISPID_SENSOR_NEWCONFIGURATION = 2;

// Fired synchronously to every connected sink: NewData for each channel that carried a
// value in a reading (after that reading's alarms ran); NewConfiguration (0, 1) after
// CMD_INIT and (0, 0) after Reload.
struct _ISensorManagerEvents : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{5BFF2629-EEFA-40A1-BBFA-65605B7D5578}");
  virtual HRESULT NewData(std::int32_t SensorId, std::int32_t ChannelIndex, double Level, std::int32_t Status) = 0;
  virtual HRESULT NewConfiguration(std::int32_t SensorId, std::int32_t Status) = 0;
  static const zem::com::InterfaceInfo& Describe();
};
