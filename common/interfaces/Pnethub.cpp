// The descriptions of the interfaces declared in Pnethub.h, compiled once for the
// library that every module, fake and client links.
#include "common/interfaces/Pnethub.h"
#include "common/interfaces/ModuleControlDescription.h"
#include "platform/com/Describer.h"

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
  // The result of the chain above is dropped, so the entries have to be in d itself. A named
  // rvalue reference is an lvalue, hence std::move to return it as &&. No new Describer is made:
  // the reference points at the caller's temporary, which lives only to the end of the full
  // expression, so the caller must go on to Done() in that same statement and not store the
  // reference.
  return std::move(d);
}
}  // namespace zem::pnet

// Continues the shared DISPIDs 1 to 15 with 16 to 33. Class, ConnectState, Velocity and
// LastReadingTime also exist in the other two probe interfaces, but under other numbers:
// LastReadingTime is 32 here, 26 in IDensityMeter and 27 in IVLLDProbe. They cannot move into
// DescribeProbeIdentity without changing the DISPIDs that callers of Invoke pass.
const zem::com::InterfaceInfo& IRegularProbe::Describe() {
  using I = IRegularProbe;
  // A function-local static is initialised on the first call, once even when several threads
  // arrive together, and later calls return the same object. This also keeps it independent of the
  // order in which statics of different source files are set up. The builder is a temporary of
  // this one statement, so the whole chain, Done() included, has to stay in it.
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

// From 16 on, a DISPID means something else than in IRegularProbe: 16 is Density here, without an
// index, and ProductLevel there, with an extra nTyp argument. A caller has to know which interface
// it holds before it passes a number above 15.
const zem::com::InterfaceInfo& IDensityMeter::Describe() {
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

// Temperature (20) takes no thermistor index here, unlike Temperature (24) of IRegularProbe, so
// its entry lists no parameter names. The shared ThermistorPosition and ThermistorOffset still
// take one.
const zem::com::InterfaceInfo& IVLLDProbe::Describe() {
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

namespace zem::pnet {
// DISPIDs 1 to 7, shared by ISensorDeviceData and IVLLDData.
template <class I>
com::Describer<I>&& DescribeChannelSignal(com::Describer<I>&& d) {
  // Both channel interfaces start with these seven and put their own members from 8 on. A member
  // added here needs a DISPID that is free in both: 8 and 9 are taken in each and 10 in
  // ISensorDeviceData, so the first such number is 11.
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

// Adds the zone members of a sensor channel. Only DefinedZoneLevel takes an index, nZN;
// DefinedZoneMap returns the map as one string.
const zem::com::InterfaceInfo& ISensorDeviceData::Describe() {
  using I = ISensorDeviceData;
  static const zem::com::InterfaceInfo& info =
      zem::pnet::DescribeChannelSignal(zem::com::Describer<I>("ISensorDeviceData"))
          .Get<&I::get_NumberOfDefinedZones>(8, "NumberOfDefinedZones")
          .Get<&I::get_DefinedZoneMap>(9, "DefinedZoneMap")
          .Get<&I::get_DefinedZoneLevel>(10, "DefinedZoneLevel", {"nZN", "pVal"})
          .Done();
  return info;
}

namespace zem::pnet {
// DISPIDs 1 to 5 and 7 to 14, shared by ISensorDevice and IVLLDSensor (6 is the channel).
template <class I>
com::Describer<I>&& DescribeSensorIdentity(com::Describer<I>&& d) {
  // DISPID 6 is left out because the two channel getters differ in name and type: get_SensorData
  // fills an ISensorDeviceData**, get_Data an IVLLDData**, and naming either one here would not
  // compile for the other interface. Each caller has to add 6 itself, or its description would
  // have no entry for the channels.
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

const zem::com::InterfaceInfo& ISensorDevice::Describe() {
  using I = ISensorDevice;
  // SensorData (6) is added after the helper has already listed 14. Each entry carries its DISPID
  // explicitly, so the order of the calls does not decide the numbering.
  static const zem::com::InterfaceInfo& info =
      zem::pnet::DescribeSensorIdentity(zem::com::Describer<I>("ISensorDevice"))
          .Get<&I::get_SensorData>(6, "SensorData", {"nCh", "pVal"})
          .Get<&I::get_LastReadingTime>(15, "LastReadingTime")
          .Done();
  return info;
}

// DISPID 8 is a count here as in ISensorDeviceData, but 9 differs: here it is ParameterValue, an
// int32_t read by index, there DefinedZoneMap, a string without index.
const zem::com::InterfaceInfo& IVLLDData::Describe() {
  using I = IVLLDData;
  static const zem::com::InterfaceInfo& info =
      zem::pnet::DescribeChannelSignal(zem::com::Describer<I>("IVLLDData"))
          .Get<&I::get_NumberOfParameters>(8, "NumberOfParameters")
          .Get<&I::get_ParameterValue>(9, "ParameterValue", {"nParam", "pVal"})
          .Done();
  return info;
}

// ExtraDescription takes 15, so LastReadingTime is 16 here but 15 in ISensorDevice. Code that
// handles both kinds of sensor cannot use one number for it.
const zem::com::InterfaceInfo& IVLLDSensor::Describe() {
  using I = IVLLDSensor;
  static const zem::com::InterfaceInfo& info =
      zem::pnet::DescribeSensorIdentity(zem::com::Describer<I>("IVLLDSensor"))
          .Get<&I::get_Data>(6, "Data", {"nCh", "pVal"})
          .Get<&I::get_ExtraDescription>(15, "ExtraDescription")
          .Get<&I::get_LastReadingTime>(16, "LastReadingTime")
          .Done();
  return info;
}

// Both members have a Get and no Put, so an input can be read but not set. The spelling Toogled is
// the same in the method and in the text; a change to the text alone would compile and alter the
// described name, while DISPID 2 stayed.
const zem::com::InterfaceInfo& IInputDevice::Describe() {
  using I = IInputDevice;
  static const zem::com::InterfaceInfo& info = zem::com::Describer<I>("IInputDevice")
                                                   .Get<&I::get_State>(1, "State")
                                                   .Get<&I::get_Toogled>(2, "Toogled")
                                                   .Done();
  return info;
}

// The get and the put share DISPID 1, as the two sides of a COM property do: the flag passed to
// Invoke, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT, tells them apart. Each side needs its own
// entry.
const zem::com::InterfaceInfo& IOutputDevice::Describe() {
  using I = IOutputDevice;
  static const zem::com::InterfaceInfo& info = zem::com::Describer<I>("IOutputDevice")
                                                   .Get<&I::get_State>(1, "State")
                                                   .Put<&I::put_State>(1, "State", {"newVal"})
                                                   .Done();
  return info;
}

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

// The general unit has no members of its own kind, so all seven numbers from 8 to 14 go to the
// placeholders. They are described like real methods without arguments.
const zem::com::InterfaceInfo& IPNetPeripherial::Describe() {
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

// NumberOfInputs and NumberOfOutputs take over DISPIDs 8 and 9, so VTableAllign8 and VTableAllign9
// are not listed. The C++ interface differs from this: it still inherits all seven placeholders,
// and the two getters are added after the base's members. DISPID 8 therefore means NumberOfInputs
// in this description and VTableAllign8 in that of IPNetPeripherial.
const zem::com::InterfaceInfo& IIOPeripherial::Describe() {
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

// Uses all of 8 to 14, so no placeholder is listed and a further member would need a number above
// 16. By the bit layout in Pnethub.h, line id 2 has its line state at 0x800 >> 2 = 0x200, its
// enable bit at 0x20 and its relay at 0x02. The 0xFF mask of put_StateRegister covers the enable
// and relay bits but none of the line states, and LineState accordingly has only a Get.
const zem::com::InterfaceInfo& ILMPeripherial::Describe() {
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

// Fills 8 to 10 with its own members and leaves 11 to 14 to the placeholders. Discover here is
// DISPID 10 and takes a connector number; the Discover of IPNetHost is DISPID 4 and takes a
// PNetID.
const zem::com::InterfaceInfo& ISMPeripherial::Describe() {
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

// With no members to add, the builder goes straight to Done() and the description carries little
// more than the interface name.
const zem::com::InterfaceInfo& IEnumIOPeripherial::Describe() {
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<IEnumIOPeripherial>("IEnumIOPeripherial").Done();
  return info;
}

// Reload, Start and Stop take DISPIDs 1 to 3, and the host's own members follow from 4 to 30.
// VLLDProbe (14, 15) and VLLDSensor (29, 30) are separate pairs with different interfaces. Units
// of the SM and IO kinds have a list but no getter of their own here; get_Peripherial and
// get_LMPeripherial are the two that return unit objects.
const zem::com::InterfaceInfo& IPNetHost::Describe() {
  using I = IPNetHost;
  // "nCmd" replaces the default "State" as the described parameter name of Start and Stop; the C++
  // signatures inherited from IModuleControl do not change. EnumIOPeripherial goes through
  // MethodRetval because it is a method, not a property, that hands its result back through pVal.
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

// These DISPIDs belong to the sink and count from 1 again: 1 is onChange here and Reload on
// IPNetHost. The named constants from Pnethub.h give the code that fires an event and the code
// that receives it one common number.
const zem::com::InterfaceInfo& _IPNetHostEvents::Describe() {
  using I = _IPNetHostEvents;
  // InterfaceKind::Dispatch marks this as an interface called through Invoke alone. Mind the
  // argument order: onChange has Object first and PNetID second, while the onData events have
  // PNetID first and status second. Both arguments are int32_t, so swapping them would still
  // compile.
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
