// Interfaces of the probe network host (type library PNETHUBLib).
//
// The process's one PNetHost ("Pnethub.PNetHost") owns the units and devices of the probe
// network. Clients subscribe to _IPNetHostEvents and, when an event arrives, read the
// device through IPNetHost: each getter returns a new object over the device as it was at
// that moment (ask again for newer values). Peripheral objects (units) and inputs and
// outputs read the unit live. Status words and PNetID helpers: common/PNetDataStatus.h.
//
// Every identity below is the library's own. The device coclasses are created only by
// the host; PNetHost is the library's only registered class.
//
// Types: "long" and "int" are int32_t; line, channel, thermistor and parameter indexes
// are unsigned (uint32_t, VT_UI4 through Invoke, a VT_I4 argument converts).
// IPNetPeripherial::FirmwareDate is a DATE, which travels through Invoke as VT_R8 here.
#pragma once

#include <cstdint>

#include "common/interfaces/ModuleControl.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

inline constexpr GUID LIBID_PNETHUBLib = zem::com::MakeGuid("{13B1EF55-23F9-476F-9F12-DB3C0AD51EC9}");
inline constexpr CLSID CLSID_PNetHost = zem::com::MakeGuid("{FE9E0356-2C74-4E12-A30D-D04A49EC91D5}");
inline constexpr CLSID CLSID_RegularProbe = zem::com::MakeGuid("{BC024F58-ADC4-4C0C-8BB8-A34BF756C07A}");
inline constexpr CLSID CLSID_DensityMeter = zem::com::MakeGuid("{EE99083D-7A69-4CCC-AF02-BF9DA3321AF0}");
inline constexpr CLSID CLSID_SensorDevice = zem::com::MakeGuid("{D045D7C7-AA59-4BBA-A7FC-5466798ABFAD}");
inline constexpr CLSID CLSID_SensorDeviceData = zem::com::MakeGuid("{DB42B407-2DA1-447A-9B98-7B37F4CDB90D}");
inline constexpr CLSID CLSID_VLLDSensor = zem::com::MakeGuid("{1AE31DBD-9922-4FDF-B760-A416E767463D}");
inline constexpr CLSID CLSID_VLLDData = zem::com::MakeGuid("{B13F57AD-6058-429E-87B0-3EF805180D54}");
inline constexpr CLSID CLSID_VLLDProbe = zem::com::MakeGuid("{3008A61D-7507-4167-9E5A-821691C4046E}");
inline constexpr CLSID CLSID_InputDevice = zem::com::MakeGuid("{2F9BCE24-40A6-4C73-87CA-39B291233511}");
inline constexpr CLSID CLSID_OutputDevice = zem::com::MakeGuid("{5E32E79B-3D8B-495C-9FB7-5EEA90948A59}");
inline constexpr CLSID CLSID_PNetPeripherial = zem::com::MakeGuid("{EF7724FA-25AC-42D0-AF1A-3B037ED75BAE}");
inline constexpr CLSID CLSID_IOPeripherial = zem::com::MakeGuid("{6CC6E7A1-A425-453F-9489-3AA6B6AD16FF}");
inline constexpr CLSID CLSID_LMPeripherial = zem::com::MakeGuid("{814076DB-D198-4099-98DE-350681E19E60}");
inline constexpr CLSID CLSID_SMPeripherial = zem::com::MakeGuid("{D81A2DE9-0F98-42BC-B0AD-74EB9E57FAC2}");
inline constexpr CLSID CLSID_EnumIOPeripherial = zem::com::MakeGuid("{B6ED4714-2407-4D5D-B2AB-EA397A7D25E7}");

inline constexpr const char* kPNetHostProgId = "Pnethub.PNetHost";
inline constexpr const char* kPNetHostProgIdVersion = "Pnethub.PNetHost.1";

// ---- Devices ----------------------------------------------------------------------------

// A product probe. Lengths and levels in cm, temperatures in °C, NaN without a value.
struct IRegularProbe : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{89318F59-7E3D-483A-960B-E25066AD9E32}");
  virtual HRESULT Update() = 0;
  virtual HRESULT get_PNetID(std::int32_t* pVal) = 0;
  virtual HRESULT get_Serial(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_Length(double* pVal) = 0;
  virtual HRESULT get_Offset(double* pVal) = 0;
  virtual HRESULT get_NumberOfFloats(std::int32_t* pVal) = 0;
  virtual HRESULT get_NumberOfThermistors(std::int32_t* pVal) = 0;
  virtual HRESULT get_ThermistorPosition(std::uint32_t id, double* pVal) = 0;
  virtual HRESULT get_ThermistorOffset(std::uint32_t id, double* pVal) = 0;
  virtual HRESULT get_FirmwareVersion(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_FirmwareBuildDate(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_FirmwareBuildID(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_FireLevel(double* pVal) = 0;
  virtual HRESULT get_WindowLevel(double* pVal) = 0;
  virtual HRESULT get_CrossingLevel(double* pVal) = 0;
  virtual HRESULT get_ProductLevel(std::uint32_t nTyp, double* pVal) = 0;
  virtual HRESULT get_ProductStatusCode(std::int32_t* pVal) = 0;
  virtual HRESULT get_ProductErrCounter(std::int32_t* pVal) = 0;
  virtual HRESULT get_ProductMeasureTime(std::int32_t* pVal) = 0;
  virtual HRESULT get_WaterLevel(double* pVal) = 0;
  virtual HRESULT get_WaterStatusCode(std::int32_t* pVal) = 0;
  virtual HRESULT get_WaterErrCounter(std::int32_t* pVal) = 0;
  virtual HRESULT get_WaterMeasureTime(std::int32_t* pVal) = 0;
  virtual HRESULT get_Temperature(std::uint32_t id, double* pVal) = 0;
  virtual HRESULT get_TemperatureStatusCode(std::int32_t* pVal) = 0;
  virtual HRESULT get_TemperatureErrCounter(std::int32_t* pVal) = 0;
  virtual HRESULT get_TemperatureMeasureTime(std::int32_t* pVal) = 0;
  virtual HRESULT get_Class(std::int32_t* pVal) = 0;
  virtual HRESULT get_Model(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_ConnectState(std::int32_t* pVal) = 0;
  virtual HRESULT get_Velocity(double* pVal) = 0;
  virtual HRESULT get_LastReadingTime(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_Capability(std::int32_t* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

namespace zem::pnet {
// DISPIDs 1 to 15, shared by IRegularProbe, IDensityMeter and IVLLDProbe.
template <class I>
com::Describer<I>&& DescribeProbeIdentity(com::Describer<I>&& d) {
  d.template Method<&I::Update>(1, "Update")
      .template Get<&I::get_PNetID>(2, "PNetID")
      .template Get<&I::get_Serial>(3, "Serial")
      .template Get<&I::get_Length>(4, "Length")
      .template Get<&I::get_Offset>(5, "Offset")
      .template Get<&I::get_NumberOfFloats>(6, "NumberOfFloats")
      .template Get<&I::get_NumberOfThermistors>(7, "NumberOfThermistors")
      .template Get<&I::get_ThermistorPosition>(8, "ThermistorPosition", {"id", "pVal"})
      .template Get<&I::get_ThermistorOffset>(9, "ThermistorOffset", {"id", "pVal"})
      .template Get<&I::get_FirmwareVersion>(10, "FirmwareVersion")
      .template Get<&I::get_FirmwareBuildDate>(11, "FirmwareBuildDate")
      .template Get<&I::get_FirmwareBuildID>(12, "FirmwareBuildID")
      .template Get<&I::get_FireLevel>(13, "FireLevel")
      .template Get<&I::get_WindowLevel>(14, "WindowLevel")
      .template Get<&I::get_CrossingLevel>(15, "CrossingLevel");
  return std::move(d);
}
}  // namespace zem::pnet

inline const zem::com::InterfaceInfo& IRegularProbe::Describe() {
  using I = IRegularProbe;
  static const zem::com::InterfaceInfo& info =
      zem::pnet::DescribeProbeIdentity(zem::com::Describer<I>("IRegularProbe"))
          .Get<&I::get_ProductLevel>(16, "ProductLevel", {"nTyp", "pVal"})
          .Get<&I::get_ProductStatusCode>(17, "ProductStatusCode")
          .Get<&I::get_ProductErrCounter>(18, "ProductErrCounter")
          .Get<&I::get_ProductMeasureTime>(19, "ProductMeasureTime")
          .Get<&I::get_WaterLevel>(20, "WaterLevel")
          .Get<&I::get_WaterStatusCode>(21, "WaterStatusCode")
          .Get<&I::get_WaterErrCounter>(22, "WaterErrCounter")
          .Get<&I::get_WaterMeasureTime>(23, "WaterMeasureTime")
          .Get<&I::get_Temperature>(24, "Temperature", {"id", "pVal"})
          .Get<&I::get_TemperatureStatusCode>(25, "TemperatureStatusCode")
          .Get<&I::get_TemperatureErrCounter>(26, "TemperatureErrCounter")
          .Get<&I::get_TemperatureMeasureTime>(27, "TemperatureMeasureTime")
          .Get<&I::get_Class>(28, "Class")
          .Get<&I::get_Model>(29, "Model")
          .Get<&I::get_ConnectState>(30, "ConnectState")
          .Get<&I::get_Velocity>(31, "Velocity")
          .Get<&I::get_LastReadingTime>(32, "LastReadingTime")
          .Get<&I::get_Capability>(33, "Capability")
          .Done();
  return info;
}

// A density meter: a float pair of a product probe (the probe's identity at DISPIDs 2..15).
struct IDensityMeter : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{5B1F7BD9-0A64-46C8-97BB-428B1BB3BE2A}");
  virtual HRESULT Update() = 0;
  virtual HRESULT get_PNetID(std::int32_t* pVal) = 0;
  virtual HRESULT get_Serial(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_Length(double* pVal) = 0;
  virtual HRESULT get_Offset(double* pVal) = 0;
  virtual HRESULT get_NumberOfFloats(std::int32_t* pVal) = 0;
  virtual HRESULT get_NumberOfThermistors(std::int32_t* pVal) = 0;
  virtual HRESULT get_ThermistorPosition(std::uint32_t id, double* pVal) = 0;
  virtual HRESULT get_ThermistorOffset(std::uint32_t id, double* pVal) = 0;
  virtual HRESULT get_FirmwareVersion(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_FirmwareBuildDate(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_FirmwareBuildID(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_FireLevel(double* pVal) = 0;
  virtual HRESULT get_WindowLevel(double* pVal) = 0;
  virtual HRESULT get_CrossingLevel(double* pVal) = 0;
  virtual HRESULT get_Density(double* pVal) = 0;
  virtual HRESULT get_DensityStatusCode(std::int32_t* pVal) = 0;
  virtual HRESULT get_DensityErrCounter(std::int32_t* pVal) = 0;
  virtual HRESULT get_DensityMeasureTime(std::int32_t* pVal) = 0;
  virtual HRESULT get_DensityLevel(double* pVal) = 0;
  virtual HRESULT get_DensityTemperature(double* pVal) = 0;
  virtual HRESULT get_Class(std::int32_t* pVal) = 0;
  virtual HRESULT get_Velocity(double* pVal) = 0;
  virtual HRESULT get_ConnectState(std::int32_t* pVal) = 0;
  virtual HRESULT get_Type(std::int32_t* pVal) = 0;
  virtual HRESULT get_LastReadingTime(zem::com::Variant* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& IDensityMeter::Describe() {
  using I = IDensityMeter;
  static const zem::com::InterfaceInfo& info =
      zem::pnet::DescribeProbeIdentity(zem::com::Describer<I>("IDensityMeter"))
          .Get<&I::get_Density>(16, "Density")
          .Get<&I::get_DensityStatusCode>(17, "DensityStatusCode")
          .Get<&I::get_DensityErrCounter>(18, "DensityErrCounter")
          .Get<&I::get_DensityMeasureTime>(19, "DensityMeasureTime")
          .Get<&I::get_DensityLevel>(20, "DensityLevel")
          .Get<&I::get_DensityTemperature>(21, "DensityTemperature")
          .Get<&I::get_Class>(22, "Class")
          .Get<&I::get_Velocity>(23, "Velocity")
          .Get<&I::get_ConnectState>(24, "ConnectState")
          .Get<&I::get_Type>(25, "Type")
          .Get<&I::get_LastReadingTime>(26, "LastReadingTime")
          .Done();
  return info;
}

// Declared by the library, implemented by no object: IPNetHost::VLLDProbe always fails.
struct IVLLDProbe : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{36C582B6-2C37-4515-976F-71BF43063256}");
  virtual HRESULT Update() = 0;
  virtual HRESULT get_PNetID(std::int32_t* pVal) = 0;
  virtual HRESULT get_Serial(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_Length(double* pVal) = 0;
  virtual HRESULT get_Offset(double* pVal) = 0;
  virtual HRESULT get_NumberOfFloats(std::int32_t* pVal) = 0;
  virtual HRESULT get_NumberOfThermistors(std::int32_t* pVal) = 0;
  virtual HRESULT get_ThermistorPosition(std::uint32_t id, double* pVal) = 0;
  virtual HRESULT get_ThermistorOffset(std::uint32_t id, double* pVal) = 0;
  virtual HRESULT get_FirmwareVersion(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_FirmwareBuildDate(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_FirmwareBuildID(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_FireLevel(double* pVal) = 0;
  virtual HRESULT get_WindowLevel(double* pVal) = 0;
  virtual HRESULT get_CrossingLevel(double* pVal) = 0;
  virtual HRESULT get_Level(double* pVal) = 0;
  virtual HRESULT get_LevelStatusCode(std::int32_t* pVal) = 0;
  virtual HRESULT get_LevelErrCounter(std::int32_t* pVal) = 0;
  virtual HRESULT get_LevelMeasureTime(std::int32_t* pVal) = 0;
  virtual HRESULT get_Temperature(double* pVal) = 0;
  virtual HRESULT get_TemperatureStatusCode(std::int32_t* pVal) = 0;
  virtual HRESULT get_TemperatureErrCounter(std::int32_t* pVal) = 0;
  virtual HRESULT get_TemperatureMeasureTime(std::int32_t* pVal) = 0;
  virtual HRESULT get_Class(std::int32_t* pVal) = 0;
  virtual HRESULT get_ConnectState(std::int32_t* pVal) = 0;
  virtual HRESULT get_Velocity(double* pVal) = 0;
  virtual HRESULT get_LastReadingTime(zem::com::Variant* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& IVLLDProbe::Describe() {
  using I = IVLLDProbe;
  static const zem::com::InterfaceInfo& info =
      zem::pnet::DescribeProbeIdentity(zem::com::Describer<I>("IVLLDProbe"))
          .Get<&I::get_Level>(16, "Level")
          .Get<&I::get_LevelStatusCode>(17, "LevelStatusCode")
          .Get<&I::get_LevelErrCounter>(18, "LevelErrCounter")
          .Get<&I::get_LevelMeasureTime>(19, "LevelMeasureTime")
          .Get<&I::get_Temperature>(20, "Temperature")
          .Get<&I::get_TemperatureStatusCode>(21, "TemperatureStatusCode")
          .Get<&I::get_TemperatureErrCounter>(22, "TemperatureErrCounter")
          .Get<&I::get_TemperatureMeasureTime>(23, "TemperatureMeasureTime")
          .Get<&I::get_Class>(24, "Class")
          .Get<&I::get_ConnectState>(25, "ConnectState")
          .Get<&I::get_Velocity>(26, "Velocity")
          .Get<&I::get_LastReadingTime>(27, "LastReadingTime")
          .Done();
  return info;
}

// One channel of a sensor, as it was when the object was made.
struct ISensorDeviceData : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{53DE8AB9-B68F-4213-9C91-C360F4CA6E40}");
  virtual HRESULT get_SignalLevel(double* pVal) = 0;
  virtual HRESULT get_SignalStatusCode(std::int32_t* pVal) = 0;
  virtual HRESULT get_SignalErrCounter(std::int32_t* pVal) = 0;
  virtual HRESULT get_SignalMeasureTime(std::int32_t* pVal) = 0;
  virtual HRESULT get_Type(std::int32_t* pVal) = 0;
  virtual HRESULT get_SignalReadingTolerance(double* pVal) = 0;
  virtual HRESULT get_SignalMeasureUnit(std::int32_t* pVal) = 0;
  virtual HRESULT get_NumberOfDefinedZones(std::int32_t* pVal) = 0;
  virtual HRESULT get_DefinedZoneMap(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_DefinedZoneLevel(std::uint32_t nZN, double* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

namespace zem::pnet {
// DISPIDs 1 to 7, shared by ISensorDeviceData and IVLLDData.
template <class I>
com::Describer<I>&& DescribeChannelSignal(com::Describer<I>&& d) {
  d.template Get<&I::get_SignalLevel>(1, "SignalLevel")
      .template Get<&I::get_SignalStatusCode>(2, "SignalStatusCode")
      .template Get<&I::get_SignalErrCounter>(3, "SignalErrCounter")
      .template Get<&I::get_SignalMeasureTime>(4, "SignalMeasureTime")
      .template Get<&I::get_Type>(5, "Type")
      .template Get<&I::get_SignalReadingTolerance>(6, "SignalReadingTolerance")
      .template Get<&I::get_SignalMeasureUnit>(7, "SignalMeasureUnit");
  return std::move(d);
}
}  // namespace zem::pnet

inline const zem::com::InterfaceInfo& ISensorDeviceData::Describe() {
  using I = ISensorDeviceData;
  static const zem::com::InterfaceInfo& info =
      zem::pnet::DescribeChannelSignal(zem::com::Describer<I>("ISensorDeviceData"))
          .Get<&I::get_NumberOfDefinedZones>(8, "NumberOfDefinedZones")
          .Get<&I::get_DefinedZoneMap>(9, "DefinedZoneMap")
          .Get<&I::get_DefinedZoneLevel>(10, "DefinedZoneLevel", {"nZN", "pVal"})
          .Done();
  return info;
}

// A sensor with its channels, as it was when the object was made.
struct ISensorDevice : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{3009C559-1EA3-42C1-B934-B0B24AF7A84B}");
  virtual HRESULT Update() = 0;
  virtual HRESULT get_PNetID(std::int32_t* pVal) = 0;
  virtual HRESULT get_Serial(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_Class(std::int32_t* pVal) = 0;
  virtual HRESULT get_NumberOfChannels(std::int32_t* pVal) = 0;
  virtual HRESULT get_SensorData(std::uint32_t nCh, ISensorDeviceData** pVal) = 0;
  virtual HRESULT get_Model(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_UnitDescription(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_UnitInductance(double* pVal) = 0;
  virtual HRESULT get_UnitCapacitance(double* pVal) = 0;
  virtual HRESULT get_UnitTemperature(double* pVal) = 0;
  virtual HRESULT get_ConnectState(std::int32_t* pVal) = 0;
  virtual HRESULT get_FirmwareVersion(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_FirmwareBuildDate(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_LastReadingTime(zem::com::Variant* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

namespace zem::pnet {
// DISPIDs 1 to 5 and 7 to 14, shared by ISensorDevice and IVLLDSensor (6 is the channel).
template <class I>
com::Describer<I>&& DescribeSensorIdentity(com::Describer<I>&& d) {
  d.template Method<&I::Update>(1, "Update")
      .template Get<&I::get_PNetID>(2, "PNetID")
      .template Get<&I::get_Serial>(3, "Serial")
      .template Get<&I::get_Class>(4, "Class")
      .template Get<&I::get_NumberOfChannels>(5, "NumberOfChannels")
      .template Get<&I::get_Model>(7, "Model")
      .template Get<&I::get_UnitDescription>(8, "UnitDescription")
      .template Get<&I::get_UnitInductance>(9, "UnitInductance")
      .template Get<&I::get_UnitCapacitance>(10, "UnitCapacitance")
      .template Get<&I::get_UnitTemperature>(11, "UnitTemperature")
      .template Get<&I::get_ConnectState>(12, "ConnectState")
      .template Get<&I::get_FirmwareVersion>(13, "FirmwareVersion")
      .template Get<&I::get_FirmwareBuildDate>(14, "FirmwareBuildDate");
  return std::move(d);
}
}  // namespace zem::pnet

inline const zem::com::InterfaceInfo& ISensorDevice::Describe() {
  using I = ISensorDevice;
  static const zem::com::InterfaceInfo& info =
      zem::pnet::DescribeSensorIdentity(zem::com::Describer<I>("ISensorDevice"))
          .Get<&I::get_SensorData>(6, "SensorData", {"nCh", "pVal"})
          .Get<&I::get_LastReadingTime>(15, "LastReadingTime")
          .Done();
  return info;
}

// One channel of a line-leak sensor; its zones are the sensor's parameters (raw values).
struct IVLLDData : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{541A803D-F58F-4EC4-A45F-7D73ED0A51E1}");
  virtual HRESULT get_SignalLevel(double* pVal) = 0;
  virtual HRESULT get_SignalStatusCode(std::int32_t* pVal) = 0;
  virtual HRESULT get_SignalErrCounter(std::int32_t* pVal) = 0;
  virtual HRESULT get_SignalMeasureTime(std::int32_t* pVal) = 0;
  virtual HRESULT get_Type(std::int32_t* pVal) = 0;
  virtual HRESULT get_SignalReadingTolerance(double* pVal) = 0;
  virtual HRESULT get_SignalMeasureUnit(std::int32_t* pVal) = 0;
  virtual HRESULT get_NumberOfParameters(std::int32_t* pVal) = 0;
  virtual HRESULT get_ParameterValue(std::uint32_t nParam, std::int32_t* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& IVLLDData::Describe() {
  using I = IVLLDData;
  static const zem::com::InterfaceInfo& info =
      zem::pnet::DescribeChannelSignal(zem::com::Describer<I>("IVLLDData"))
          .Get<&I::get_NumberOfParameters>(8, "NumberOfParameters")
          .Get<&I::get_ParameterValue>(9, "ParameterValue", {"nParam", "pVal"})
          .Done();
  return info;
}

// A line-leak (VLLD) sensor.
struct IVLLDSensor : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{A7F7BBF1-A11E-476F-9A3F-107A002347DB}");
  virtual HRESULT Update() = 0;
  virtual HRESULT get_PNetID(std::int32_t* pVal) = 0;
  virtual HRESULT get_Serial(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_Class(std::int32_t* pVal) = 0;
  virtual HRESULT get_NumberOfChannels(std::int32_t* pVal) = 0;
  virtual HRESULT get_Data(std::uint32_t nCh, IVLLDData** pVal) = 0;
  virtual HRESULT get_Model(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_UnitDescription(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_UnitInductance(double* pVal) = 0;
  virtual HRESULT get_UnitCapacitance(double* pVal) = 0;
  virtual HRESULT get_UnitTemperature(double* pVal) = 0;
  virtual HRESULT get_ConnectState(std::int32_t* pVal) = 0;
  virtual HRESULT get_FirmwareVersion(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_FirmwareBuildDate(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_ExtraDescription(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_LastReadingTime(zem::com::Variant* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& IVLLDSensor::Describe() {
  using I = IVLLDSensor;
  static const zem::com::InterfaceInfo& info =
      zem::pnet::DescribeSensorIdentity(zem::com::Describer<I>("IVLLDSensor"))
          .Get<&I::get_Data>(6, "Data", {"nCh", "pVal"})
          .Get<&I::get_ExtraDescription>(15, "ExtraDescription")
          .Get<&I::get_LastReadingTime>(16, "LastReadingTime")
          .Done();
  return info;
}

// A digital input of an input/output unit.
struct IInputDevice : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{9262C12E-AB46-48E1-9AC0-660219752080}");
  virtual HRESULT get_State(std::int32_t* pVal) = 0;
  // 1 when the input went from active to inactive since the last read; the read clears it.
  virtual HRESULT get_Toogled(std::int32_t* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& IInputDevice::Describe() {
  using I = IInputDevice;
  static const zem::com::InterfaceInfo& info = zem::com::Describer<I>("IInputDevice")
                                                   .Get<&I::get_State>(1, "State")
                                                   .Get<&I::get_Toogled>(2, "Toogled")
                                                   .Done();
  return info;
}

// A digital output: get is the state the unit reported, put switches it (the state
// follows when the unit reports it back, with onDataOutput).
struct IOutputDevice : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{65A03FD7-922A-49B1-B8B1-D5362660E9AA}");
  virtual HRESULT get_State(std::int32_t* pVal) = 0;
  virtual HRESULT put_State(std::int32_t newVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& IOutputDevice::Describe() {
  using I = IOutputDevice;
  static const zem::com::InterfaceInfo& info = zem::com::Describer<I>("IOutputDevice")
                                                   .Get<&I::get_State>(1, "State")
                                                   .Put<&I::put_State>(1, "State", {"newVal"})
                                                   .Done();
  return info;
}

// ---- Peripherals (units) ----------------------------------------------------------------

// What every unit object answers (DISPIDs 1 to 7, 15, 16). DISPIDs 8 to 14 are the
// placeholders VTableAllign8..14 (E_NOTIMPL); the unit kinds put their own members there.
struct IPNetPeripherial : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{1060A318-D6D0-43B9-A774-2A9697D420DF}");
  virtual HRESULT get_Class(std::int32_t* pVal) = 0;
  virtual HRESULT get_SubClass(std::int32_t* pVal) = 0;
  virtual HRESULT get_Address(std::int32_t* pVal) = 0;
  virtual HRESULT get_Link(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_Priority(std::int32_t* pVal) = 0;
  virtual HRESULT put_Priority(std::int32_t newVal) = 0;
  virtual HRESULT get_FirmwareVersion(zem::com::Bstr* pVal) = 0;
  virtual HRESULT get_FirmwareDate(DATE* pVal) = 0;
  virtual HRESULT VTableAllign8() = 0;
  virtual HRESULT VTableAllign9() = 0;
  virtual HRESULT VTableAllign10() = 0;
  virtual HRESULT VTableAllign11() = 0;
  virtual HRESULT VTableAllign12() = 0;
  virtual HRESULT VTableAllign13() = 0;
  virtual HRESULT VTableAllign14() = 0;
  virtual HRESULT get_HardwareVersion(zem::com::Bstr* pVal) = 0;
  virtual HRESULT FirmwareUpdate(std::int32_t newVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

namespace zem::pnet {
// The common peripheral members (DISPIDs 1 to 7, 15, 16) in the description of I.
template <class I>
com::Describer<I>&& DescribePeripherial(com::Describer<I>&& d) {
  d.template Get<&I::get_Class>(1, "Class")
      .template Get<&I::get_SubClass>(2, "SubClass")
      .template Get<&I::get_Address>(3, "Address")
      .template Get<&I::get_Link>(4, "Link")
      .template Get<&I::get_Priority>(5, "Priority")
      .template Put<&I::put_Priority>(5, "Priority", {"newVal"})
      .template Get<&I::get_FirmwareVersion>(6, "FirmwareVersion")
      .template Get<&I::get_FirmwareDate>(7, "FirmwareDate")
      .template Get<&I::get_HardwareVersion>(15, "HardwareVersion")
      .template Method<&I::FirmwareUpdate>(16, "FirmwareUpdate", {"newVal"});
  return std::move(d);
}
}  // namespace zem::pnet

inline const zem::com::InterfaceInfo& IPNetPeripherial::Describe() {
  using I = IPNetPeripherial;
  static const zem::com::InterfaceInfo& info = zem::pnet::DescribePeripherial(zem::com::Describer<I>("IPNetPeripherial"))
                                                   .Method<&I::VTableAllign8>(8, "VTableAllign8")
                                                   .Method<&I::VTableAllign9>(9, "VTableAllign9")
                                                   .Method<&I::VTableAllign10>(10, "VTableAllign10")
                                                   .Method<&I::VTableAllign11>(11, "VTableAllign11")
                                                   .Method<&I::VTableAllign12>(12, "VTableAllign12")
                                                   .Method<&I::VTableAllign13>(13, "VTableAllign13")
                                                   .Method<&I::VTableAllign14>(14, "VTableAllign14")
                                                   .Done();
  return info;
}

// An input/output unit (type I).
struct IIOPeripherial : IPNetPeripherial {
  using BaseInterface = IPNetPeripherial;
  static constexpr IID kIid = zem::com::MakeGuid("{8B6B3622-4E44-444C-A7E3-F12454F42962}");
  virtual HRESULT get_NumberOfInputs(std::int32_t* pVal) = 0;
  virtual HRESULT get_NumberOfOutputs(std::int32_t* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& IIOPeripherial::Describe() {
  using I = IIOPeripherial;
  static const zem::com::InterfaceInfo& info = zem::pnet::DescribePeripherial(zem::com::Describer<I>("IIOPeripherial"))
                                                   .Get<&I::get_NumberOfInputs>(8, "NumberOfInputs")
                                                   .Get<&I::get_NumberOfOutputs>(9, "NumberOfOutputs")
                                                   .Method<&I::VTableAllign10>(10, "VTableAllign10")
                                                   .Method<&I::VTableAllign11>(11, "VTableAllign11")
                                                   .Method<&I::VTableAllign12>(12, "VTableAllign12")
                                                   .Method<&I::VTableAllign13>(13, "VTableAllign13")
                                                   .Method<&I::VTableAllign14>(14, "VTableAllign14")
                                                   .Done();
  return info;
}

// A line interface unit (type P, "LIM"): four lines, id 0..3 (a larger id E_INVALIDARG).
// State register bits: 0x800 >> id line state, 0x80 >> id enable, 0x08 >> id relay.
struct ILMPeripherial : IPNetPeripherial {
  using BaseInterface = IPNetPeripherial;
  static constexpr IID kIid = zem::com::MakeGuid("{525341D5-EC6A-49CC-998F-8E3B32B2C9B2}");
  virtual HRESULT get_StateRegister(std::int32_t* pVal) = 0;
  // Stores newVal & 0xFF as the control register and sends it.
  virtual HRESULT put_StateRegister(std::int32_t newVal) = 0;
  virtual HRESULT get_ErrorRegister(std::int32_t* pVal) = 0;
  virtual HRESULT get_LineState(std::uint32_t id, std::int32_t* pVal) = 0;
  virtual HRESULT get_EnableBit(std::uint32_t id, std::int32_t* pVal) = 0;
  virtual HRESULT put_EnableBit(std::uint32_t id, std::int32_t newVal) = 0;
  virtual HRESULT get_RelayState(std::uint32_t id, std::int32_t* pVal) = 0;
  virtual HRESULT put_RelayState(std::uint32_t id, std::int32_t newVal) = 0;
  virtual HRESULT get_EventTime(std::uint32_t id, std::int32_t* pVal) = 0;
  virtual HRESULT get_ErrorTime(std::uint32_t id, std::int32_t* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& ILMPeripherial::Describe() {
  using I = ILMPeripherial;
  static const zem::com::InterfaceInfo& info = zem::pnet::DescribePeripherial(zem::com::Describer<I>("ILMPeripherial"))
                                                   .Get<&I::get_StateRegister>(8, "StateRegister")
                                                   .Put<&I::put_StateRegister>(8, "StateRegister", {"newVal"})
                                                   .Get<&I::get_ErrorRegister>(9, "ErrorRegister")
                                                   .Get<&I::get_LineState>(10, "LineState", {"id", "pVal"})
                                                   .Get<&I::get_EnableBit>(11, "EnableBit", {"id", "pVal"})
                                                   .Put<&I::put_EnableBit>(11, "EnableBit", {"id", "newVal"})
                                                   .Get<&I::get_RelayState>(12, "RelayState", {"id", "pVal"})
                                                   .Put<&I::put_RelayState>(12, "RelayState", {"id", "newVal"})
                                                   .Get<&I::get_EventTime>(13, "EventTime", {"id", "pVal"})
                                                   .Get<&I::get_ErrorTime>(14, "ErrorTime", {"id", "pVal"})
                                                   .Done();
  return info;
}

// A probe interface, sensor module or gauge peer unit (types V, W, B, G).
struct ISMPeripherial : IPNetPeripherial {
  using BaseInterface = IPNetPeripherial;
  static constexpr IID kIid = zem::com::MakeGuid("{17F1C671-07EC-490C-9FA1-F5250E33476E}");
  virtual HRESULT get_NumberOfConnectors(std::int32_t* pVal) = 0;
  virtual HRESULT get_NumberOfDevices(std::uint32_t id, std::int32_t* pVal) = 0;
  virtual HRESULT Discover(std::int32_t nConnector) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& ISMPeripherial::Describe() {
  using I = ISMPeripherial;
  static const zem::com::InterfaceInfo& info = zem::pnet::DescribePeripherial(zem::com::Describer<I>("ISMPeripherial"))
                                                   .Get<&I::get_NumberOfConnectors>(8, "NumberOfConnectors")
                                                   .Get<&I::get_NumberOfDevices>(9, "NumberOfDevices", {"id", "pVal"})
                                                   .Method<&I::Discover>(10, "Discover", {"nConnector"})
                                                   .Method<&I::VTableAllign11>(11, "VTableAllign11")
                                                   .Method<&I::VTableAllign12>(12, "VTableAllign12")
                                                   .Method<&I::VTableAllign13>(13, "VTableAllign13")
                                                   .Method<&I::VTableAllign14>(14, "VTableAllign14")
                                                   .Done();
  return info;
}

// Declared with no members; IPNetHost::EnumIOPeripherial answers E_NOTIMPL.
struct IEnumIOPeripherial : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{B3D07E76-B03A-47E2-9143-155C7DC4DE0D}");
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& IEnumIOPeripherial::Describe() {
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<IEnumIOPeripherial>("IEnumIOPeripherial").Done();
  return info;
}

// ---- The host ---------------------------------------------------------------------------

// Module commands of Start and Stop: CMD_INIT, CMD_START, CMD_STOP, CMD_FINI
// (ModuleControl.h); a command in the wrong module state answers kPNetWrongState.
inline constexpr HRESULT kPNetWrongState = 4317;

struct IPNetHost : IModuleControl {
  using BaseInterface = IModuleControl;
  static constexpr IID kIid = zem::com::MakeGuid("{EB110101-E522-45F3-81A3-127F751BFFD2}");
  virtual HRESULT Discover(std::int32_t PNetID) = 0;
  virtual HRESULT get_Peripherial(std::int32_t PNetID, IPNetPeripherial** pVal) = 0;
  virtual HRESULT get_DiscoverState(std::int32_t* pVal) = 0;
  virtual HRESULT EnumIOPeripherial(IEnumIOPeripherial** pVal) = 0;
  virtual HRESULT get_RegularProbe(std::int32_t PNetID, IRegularProbe** pVal) = 0;
  virtual HRESULT get_RegularProbeList(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_SensorDevice(std::int32_t PNetID, ISensorDevice** pVal) = 0;
  virtual HRESULT get_SensorDeviceList(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_DensityMeter(std::int32_t PNetID, IDensityMeter** pVal) = 0;
  virtual HRESULT get_DensityMeterList(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_VLLDProbe(std::int32_t PNetID, IVLLDProbe** pVal) = 0;
  virtual HRESULT get_VLLDProbeList(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_LMPeripherial(std::int32_t PNetID, ILMPeripherial** pVal) = 0;
  virtual HRESULT get_PeripherialList(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_SMPeripherialList(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_IOPeripherialList(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_LMPeripherialList(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_InputDevice(std::int32_t PNetID, IInputDevice** pVal) = 0;
  virtual HRESULT get_InputDeviceList(zem::com::Variant* pVal) = 0;
  virtual HRESULT get_OutputDevice(std::int32_t PNetID, IOutputDevice** pVal) = 0;
  virtual HRESULT get_OutputDeviceList(zem::com::Variant* pVal) = 0;
  virtual HRESULT UploadFirmware(std::int32_t PNetID, const zem::com::Bstr& FirmwarePath) = 0;
  virtual HRESULT get_UploadFirmwareState(std::int32_t PNetID, std::int32_t* pVal) = 0;
  virtual HRESULT MeasureTimeSync(std::uint32_t newVal) = 0;
  virtual HRESULT LogSentinelCount() = 0;
  virtual HRESULT get_VLLDSensor(std::int32_t PNetID, IVLLDSensor** pVal) = 0;
  virtual HRESULT get_VLLDSensorList(zem::com::Variant* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& IPNetHost::Describe() {
  using I = IPNetHost;
  static const zem::com::InterfaceInfo& info =
      zem::DescribeModuleControl(zem::com::Describer<I>("IPNetHost"), "nCmd")
          .Method<&I::Discover>(4, "Discover", {"PNetID"})
          .Get<&I::get_Peripherial>(5, "Peripherial", {"PNetID", "pVal"})
          .Get<&I::get_DiscoverState>(6, "DiscoverState")
          .MethodRetval<&I::EnumIOPeripherial>(7, "EnumIOPeripherial", {"pVal"})
          .Get<&I::get_RegularProbe>(8, "RegularProbe", {"PNetID", "pVal"})
          .Get<&I::get_RegularProbeList>(9, "RegularProbeList")
          .Get<&I::get_SensorDevice>(10, "SensorDevice", {"PNetID", "pVal"})
          .Get<&I::get_SensorDeviceList>(11, "SensorDeviceList")
          .Get<&I::get_DensityMeter>(12, "DensityMeter", {"PNetID", "pVal"})
          .Get<&I::get_DensityMeterList>(13, "DensityMeterList")
          .Get<&I::get_VLLDProbe>(14, "VLLDProbe", {"PNetID", "pVal"})
          .Get<&I::get_VLLDProbeList>(15, "VLLDProbeList")
          .Get<&I::get_LMPeripherial>(16, "LMPeripherial", {"PNetID", "pVal"})
          .Get<&I::get_PeripherialList>(17, "PeripherialList")
          .Get<&I::get_SMPeripherialList>(18, "SMPeripherialList")
          .Get<&I::get_IOPeripherialList>(19, "IOPeripherialList")
          .Get<&I::get_LMPeripherialList>(20, "LMPeripherialList")
          .Get<&I::get_InputDevice>(21, "InputDevice", {"PNetID", "pVal"})
          .Get<&I::get_InputDeviceList>(22, "InputDeviceList")
          .Get<&I::get_OutputDevice>(23, "OutputDevice", {"PNetID", "pVal"})
          .Get<&I::get_OutputDeviceList>(24, "OutputDeviceList")
          .Method<&I::UploadFirmware>(25, "UploadFirmware", {"PNetID", "FirmwarePath"})
          .Get<&I::get_UploadFirmwareState>(26, "UploadFirmwareState", {"PNetID", "pVal"})
          .Method<&I::MeasureTimeSync>(27, "MeasureTimeSync", {"newVal"})
          .Method<&I::LogSentinelCount>(28, "LogSentinelCount")
          .Get<&I::get_VLLDSensor>(29, "VLLDSensor", {"PNetID", "pVal"})
          .Get<&I::get_VLLDSensorList>(30, "VLLDSensorList")
          .Done();
  return info;
}

inline constexpr DISPID DISPID_PNET_ONCHANGE = 1;
inline constexpr DISPID DISPID_PNET_ONDATAPROBE = 2;
inline constexpr DISPID DISPID_PNET_ONDATASENSOR = 3;
inline constexpr DISPID DISPID_PNET_ONDATADENSITY = 4;
inline constexpr DISPID DISPID_PNET_ONDATAVLLD = 5;
inline constexpr DISPID DISPID_PNET_ONDATAINPUT = 6;
inline constexpr DISPID DISPID_PNET_ONDATALIM = 7;
inline constexpr DISPID DISPID_PNET_ONDATAOUTPUT = 8;

// The source interface of the host (a dispinterface: fired through Invoke with two VT_I4
// arguments, to every sink in connection order, on the thread that made the change and
// with no host lock held).
struct _IPNetHostEvents : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{D5FFCA5E-812B-49F7-BF6E-38A8B5E4BFBC}");
  virtual HRESULT onChange(std::int32_t Object, std::int32_t PNetID) = 0;
  virtual HRESULT onDataProbe(std::int32_t PNetID, std::int32_t status) = 0;
  virtual HRESULT onDataSensor(std::int32_t PNetID, std::int32_t status) = 0;
  virtual HRESULT onDataDensity(std::int32_t PNetID, std::int32_t status) = 0;
  virtual HRESULT onDataVLLD(std::int32_t PNetID, std::int32_t status) = 0;
  virtual HRESULT onDataInput(std::int32_t PNetID, std::int32_t status) = 0;
  virtual HRESULT onDataLIM(std::int32_t PNetID, std::int32_t status) = 0;
  virtual HRESULT onDataOutput(std::int32_t PNetID, std::int32_t status) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& _IPNetHostEvents::Describe() {
  using I = _IPNetHostEvents;
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("_IPNetHostEvents", zem::com::InterfaceKind::Dispatch)
          .Method<&I::onChange>(DISPID_PNET_ONCHANGE, "onChange", {"Object", "PNetID"})
          .Method<&I::onDataProbe>(DISPID_PNET_ONDATAPROBE, "onDataProbe", {"PNetID", "status"})
          .Method<&I::onDataSensor>(DISPID_PNET_ONDATASENSOR, "onDataSensor", {"PNetID", "status"})
          .Method<&I::onDataDensity>(DISPID_PNET_ONDATADENSITY, "onDataDensity", {"PNetID", "status"})
          .Method<&I::onDataVLLD>(DISPID_PNET_ONDATAVLLD, "onDataVLLD", {"PNetID", "status"})
          .Method<&I::onDataInput>(DISPID_PNET_ONDATAINPUT, "onDataInput", {"PNetID", "status"})
          .Method<&I::onDataLIM>(DISPID_PNET_ONDATALIM, "onDataLIM", {"PNetID", "status"})
          .Method<&I::onDataOutput>(DISPID_PNET_ONDATAOUTPUT, "onDataOutput", {"PNetID", "status"})
          .Done();
  return info;
}
