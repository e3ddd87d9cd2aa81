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

// A digital input of an input/output unit.
struct IInputDevice : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{9262C12E-AB46-48E1-9AC0-660219752080}");
  virtual HRESULT get_State(std::int32_t* pVal) = 0;
  // 1 when the input went from active to inactive since the last read; the read clears it.
  virtual HRESULT get_Toogled(std::int32_t* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// A digital output: get is the state the unit reported, put switches it (the state
// follows when the unit reports it back, with onDataOutput).
struct IOutputDevice : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{65A03FD7-922A-49B1-B8B1-D5362660E9AA}");
  virtual HRESULT get_State(std::int32_t* pVal) = 0;
  virtual HRESULT put_State(std::int32_t newVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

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

// An input/output unit (type I).
struct IIOPeripherial : IPNetPeripherial {
  using BaseInterface = IPNetPeripherial;
  static constexpr IID kIid = zem::com::MakeGuid("{8B6B3622-4E44-444C-A7E3-F12454F42962}");
  virtual HRESULT get_NumberOfInputs(std::int32_t* pVal) = 0;
  virtual HRESULT get_NumberOfOutputs(std::int32_t* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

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

// A probe interface, sensor module or gauge peer unit (types V, W, B, G).
struct ISMPeripherial : IPNetPeripherial {
  using BaseInterface = IPNetPeripherial;
  static constexpr IID kIid = zem::com::MakeGuid("{17F1C671-07EC-490C-9FA1-F5250E33476E}");
  virtual HRESULT get_NumberOfConnectors(std::int32_t* pVal) = 0;
  virtual HRESULT get_NumberOfDevices(std::uint32_t id, std::int32_t* pVal) = 0;
  virtual HRESULT Discover(std::int32_t nConnector) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// Declared with no members; IPNetHost::EnumIOPeripherial answers E_NOTIMPL.
struct IEnumIOPeripherial : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{B3D07E76-B03A-47E2-9143-155C7DC4DE0D}");
  static const zem::com::InterfaceInfo& Describe();
};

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
