// The descriptions of the interfaces declared in LeakStat.h, compiled once for the
// library that every module, fake and client links.
#include "common/interfaces/LeakStat.h"
#include "platform/com/Describer.h"

namespace LEAKSTATLib {

// Builds the run-time descriptions through which the leak statistics interfaces can be called by
// name or number instead of through their C++ methods. Each Describe chains one entry per member
// onto a Describer, tying a method pointer to a DISPID, a public name and argument names, and Done
// ends the chain. The result sits in a function-local static, so it is built on the first call and
// later calls return the same object. A misspelt method pointer stops the build, but a wrong
// number or name does not show there, and clients bound to the old value would miss the member.
const zem::com::InterfaceInfo& ISegment::Describe() {
  using I = ISegment;
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("ISegment", zem::com::InterfaceKind::Dual)
          .Get<&I::get_Id>(1, "Id", {"pVal"})
          .Get<&I::get_Valid>(2, "Valid", {"pVal"})
          .Get<&I::get_InconclusiveCode>(3, "InconclusiveCode", {"pVal"})
          .Get<&I::get_StartDateSystem>(4, "StartDateSystem", {"pVal"})
          .Get<&I::get_StartDateUser>(5, "StartDateUser", {"pVal"})
          .Get<&I::get_Length>(6, "Length", {"pVal"})
          .Get<&I::get_InitialHeight>(7, "InitialHeight", {"pVal"})
          .Get<&I::get_InitialTemperature>(8, "InitialTemperature", {"pVal"})
          .Get<&I::get_AverageTemperature>(9, "AverageTemperature", {"pVal"})
          .Get<&I::get_NumberOfSamples>(10, "NumberOfSamples", {"pVal"})
          .Get<&I::get_MinLevel>(11, "MinLevel", {"pVal"})
          .Get<&I::get_MaxLevel>(12, "MaxLevel", {"pVal"})
          .Get<&I::get_mn>(13, "mn", {"pVal"})
          .Get<&I::get_smn>(14, "smn", {"pVal"})
          .Get<&I::get_mt>(15, "mt", {"pVal"})
          .Get<&I::get_sta>(16, "sta", {"pVal"})
          .Get<&I::get_mh>(17, "mh", {"pVal"})
          .Get<&I::get_sht>(18, "sht", {"pVal"})
          .Get<&I::get_mr1>(19, "mr1", {"pVal"})
          .Get<&I::get_sr1>(20, "sr1", {"pVal"})
          .Get<&I::get_groupmn>(21, "groupmn", {"pVal"})
          .Done();
  return info;
}

// DISPIDs 1 to 21 carry the same names as in ISegment, so a late-bound client can read either
// object with the same numbers; 13 is mn in both. The list is written out again rather than
// inherited, so a change to one description has to be repeated in the other to keep them aligned.
const zem::com::InterfaceInfo& ISegmentBuffer::Describe() {
  using I = ISegmentBuffer;
  // The numbers jump from 21 to 30, which keeps the buffer's own members apart from the shared
  // segment block. NumberOfValidSegments uses MethodRetval, so its last argument is the call's
  // result and a late-bound caller passes nothing. The two reloads take different keys: ReloadAt a
  // position, Reload a segment id.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("ISegmentBuffer", zem::com::InterfaceKind::Dual)
          .Get<&I::get_Id>(1, "Id", {"pVal"})
          .Get<&I::get_Valid>(2, "Valid", {"pVal"})
          .Get<&I::get_InconclusiveCode>(3, "InconclusiveCode", {"pVal"})
          .Get<&I::get_StartDateSystem>(4, "StartDateSystem", {"pVal"})
          .Get<&I::get_StartDateUser>(5, "StartDateUser", {"pVal"})
          .Get<&I::get_Length>(6, "Length", {"pVal"})
          .Get<&I::get_InitialHeight>(7, "InitialHeight", {"pVal"})
          .Get<&I::get_InitialTemperature>(8, "InitialTemperature", {"pVal"})
          .Get<&I::get_AverageTemperature>(9, "AverageTemperature", {"pVal"})
          .Get<&I::get_NumberOfSamples>(10, "NumberOfSamples", {"pVal"})
          .Get<&I::get_MinLevel>(11, "MinLevel", {"pVal"})
          .Get<&I::get_MaxLevel>(12, "MaxLevel", {"pVal"})
          .Get<&I::get_mn>(13, "mn", {"pVal"})
          .Get<&I::get_smn>(14, "smn", {"pVal"})
          .Get<&I::get_mt>(15, "mt", {"pVal"})
          .Get<&I::get_sta>(16, "sta", {"pVal"})
          .Get<&I::get_mh>(17, "mh", {"pVal"})
          .Get<&I::get_sht>(18, "sht", {"pVal"})
          .Get<&I::get_mr1>(19, "mr1", {"pVal"})
          .Get<&I::get_sr1>(20, "sr1", {"pVal"})
          .Get<&I::get_groupmn>(21, "groupmn", {"pVal"})
          .MethodRetval<&I::NumberOfValidSegments>(30, "NumberOfValidSegments", {"pVal"})
          .Method<&I::ReloadAt>(31, "ReloadAt", {"Index"})
          .Method<&I::Reload>(32, "Reload", {"SegmentId"})
          .Done();
  return info;
}

// A test result is read-only here: the 54 entries are getters numbered 1 to 54 without a gap. The
// numbers are not those of ISegment even where names agree; StartDateSystem is 5 here and 4 there,
// so a client must not reuse a DISPID across the two interfaces.
const zem::com::InterfaceInfo& ITest::Describe() {
  using I = ITest;
  // The End values follow the Start values in the same order, five numbers higher:
  // StartTemperature is 26 and EndTemperature is 31. The mn, mh, mt and htdif groups each run min,
  // max, avg, var, so mh_avg is 38 + 2 = 40. The product level group breaks this pattern, with
  // min, max and avg at 14 to 16 but the variance at 33. NumberOfValidSegments is a property here,
  // while ISegmentBuffer offers the same name as a method.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("ITest", zem::com::InterfaceKind::Dual)
          .Get<&I::get_Id>(1, "Id", {"pVal"})
          .Get<&I::get_Conclusion>(2, "Conclusion", {"pVal"})
          .Get<&I::get_InconclusiveCode>(3, "InconclusiveCode", {"pVal"})
          .Get<&I::get_LeakRate>(4, "LeakRate", {"pVal"})
          .Get<&I::get_StartDateSystem>(5, "StartDateSystem", {"pVal"})
          .Get<&I::get_StartDateUser>(6, "StartDateUser", {"pVal"})
          .Get<&I::get_EndDateSystem>(7, "EndDateSystem", {"pVal"})
          .Get<&I::get_EndDateUser>(8, "EndDateUser", {"pVal"})
          .Get<&I::get_NumberOfValidSegments>(9, "NumberOfValidSegments", {"pVal"})
          .Get<&I::get_NumberOfInvalidSegments>(10, "NumberOfInvalidSegments", {"pVal"})
          .Get<&I::get_TotalTime>(11, "TotalTime", {"pVal"})
          .Get<&I::get_ShortestSegmentLength>(12, "ShortestSegmentLength", {"pVal"})
          .Get<&I::get_LongestSegmentLength>(13, "LongestSegmentLength", {"pVal"})
          .Get<&I::get_MinProductLevel>(14, "MinProductLevel", {"pVal"})
          .Get<&I::get_MaxProductLevel>(15, "MaxProductLevel", {"pVal"})
          .Get<&I::get_AvgProductLevel>(16, "AvgProductLevel", {"pVal"})
          .Get<&I::get_MinTemperature>(17, "MinTemperature", {"pVal"})
          .Get<&I::get_MaxTemperature>(18, "MaxTemperature", {"pVal"})
          .Get<&I::get_AvgTemperature>(19, "AvgTemperature", {"pVal"})
          .Get<&I::get_TemperatureVariance>(20, "TemperatureVariance", {"pVal"})
          .Get<&I::get_DailyThroughput>(21, "DailyThroughput", {"pVal"})
          .Get<&I::get_DeliveryRatio>(22, "DeliveryRatio", {"pVal"})
          .Get<&I::get_StartLevel>(23, "StartLevel", {"pVal"})
          .Get<&I::get_StartVolume>(24, "StartVolume", {"pVal"})
          .Get<&I::get_StartNetVolume>(25, "StartNetVolume", {"pVal"})
          .Get<&I::get_StartTemperature>(26, "StartTemperature", {"pVal"})
          .Get<&I::get_StartPercent>(27, "StartPercent", {"pVal"})
          .Get<&I::get_EndLevel>(28, "EndLevel", {"pVal"})
          .Get<&I::get_EndVolume>(29, "EndVolume", {"pVal"})
          .Get<&I::get_EndNetVolume>(30, "EndNetVolume", {"pVal"})
          .Get<&I::get_EndTemperature>(31, "EndTemperature", {"pVal"})
          .Get<&I::get_EndPercent>(32, "EndPercent", {"pVal"})
          .Get<&I::get_ProductLevelVariance>(33, "ProductLevelVariance", {"pVal"})
          .Get<&I::get_mn_min>(34, "mn_min", {"pVal"})
          .Get<&I::get_mn_max>(35, "mn_max", {"pVal"})
          .Get<&I::get_mn_avg>(36, "mn_avg", {"pVal"})
          .Get<&I::get_mn_var>(37, "mn_var", {"pVal"})
          .Get<&I::get_mh_min>(38, "mh_min", {"pVal"})
          .Get<&I::get_mh_max>(39, "mh_max", {"pVal"})
          .Get<&I::get_mh_avg>(40, "mh_avg", {"pVal"})
          .Get<&I::get_mh_var>(41, "mh_var", {"pVal"})
          .Get<&I::get_mt_min>(42, "mt_min", {"pVal"})
          .Get<&I::get_mt_max>(43, "mt_max", {"pVal"})
          .Get<&I::get_mt_avg>(44, "mt_avg", {"pVal"})
          .Get<&I::get_mt_var>(45, "mt_var", {"pVal"})
          .Get<&I::get_MinStoredProductTemperature>(46, "MinStoredProductTemperature", {"pVal"})
          .Get<&I::get_MaxStoredProductTemperature>(47, "MaxStoredProductTemperature", {"pVal"})
          .Get<&I::get_AvgStoredProductTemperature>(48, "AvgStoredProductTemperature", {"pVal"})
          .Get<&I::get_StoredProductTemperatureVariance>(49, "StoredProductTemperatureVariance", {"pVal"})
          .Get<&I::get_EvaporationVolume>(50, "EvaporationVolume", {"pVal"})
          .Get<&I::get_htdif_min>(51, "htdif_min", {"pVal"})
          .Get<&I::get_htdif_max>(52, "htdif_max", {"pVal"})
          .Get<&I::get_htdif_avg>(53, "htdif_avg", {"pVal"})
          .Get<&I::get_htdif_var>(54, "htdif_var", {"pVal"})
          .Done();
  return info;
}

// The table can be filled and emptied but not read back, and no member removes or replaces a
// single row. To correct one point through this interface, a client calls Clear and adds the rows
// again.
const zem::com::InterfaceInfo& IStrappingTable::Describe() {
  using I = IStrappingTable;
  // The argument names follow the order of the method's parameters, level before volume.
  // Positional callers depend on that order, so swapping the names would mislead callers without
  // changing what the method receives.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("IStrappingTable", zem::com::InterfaceKind::Dual)
          .Method<&I::Add>(1, "Add", {"Level", "Volume"})
          .Method<&I::Clear>(2, "Clear", {})
          .Done();
  return info;
}

// Has the same two members, numbers and argument names as IStrappingTable, yet it is a separate
// interface with its own description. Late-bound code that fills one can fill the other unchanged,
// so the object it was handed decides which table is altered. ITank hands them out under different
// numbers, 6 for strapping and 7 for correction.
const zem::com::InterfaceInfo& ICorrectionTable::Describe() {
  using I = ICorrectionTable;
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("ICorrectionTable", zem::com::InterfaceKind::Dual)
          .Method<&I::Add>(1, "Add", {"Level", "Volume"})
          .Method<&I::Clear>(2, "Clear", {})
          .Done();
  return info;
}

// Eight settings, numbered 1 to 8, each readable and writable. The object is reached through the
// TankConfig property of ITank, which has no setter, so a client changes the settings one at a
// time and cannot put another configuration object in its place.
const zem::com::InterfaceInfo& ITankConfig::Describe() {
  using I = ITankConfig;
  // A getter and its setter share one DISPID and one name, as Automation expects of a property;
  // the kind of call selects between them. For example, DISPID 3 as a property get reads Diameter
  // and as a property put writes it. Giving the setter a number of its own would split the
  // property in two for late-bound clients.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("ITankConfig", zem::com::InterfaceKind::Dual)
          .Get<&I::get_Name>(1, "Name", {"pVal"})
          .Put<&I::put_Name>(1, "Name", {"newVal"})
          .Get<&I::get_Shape>(2, "Shape", {"pVal"})
          .Put<&I::put_Shape>(2, "Shape", {"newVal"})
          .Get<&I::get_Diameter>(3, "Diameter", {"pVal"})
          .Put<&I::put_Diameter>(3, "Diameter", {"newVal"})
          .Get<&I::get_DishedRadius>(4, "DishedRadius", {"pVal"})
          .Put<&I::put_DishedRadius>(4, "DishedRadius", {"newVal"})
          .Get<&I::get_MaxVolume>(5, "MaxVolume", {"pVal"})
          .Put<&I::put_MaxVolume>(5, "MaxVolume", {"newVal"})
          .Get<&I::get_ProductDensity>(6, "ProductDensity", {"pVal"})
          .Put<&I::put_ProductDensity>(6, "ProductDensity", {"newVal"})
          .Get<&I::get_ManifoldOffset>(7, "ManifoldOffset", {"pVal"})
          .Put<&I::put_ManifoldOffset>(7, "ManifoldOffset", {"newVal"})
          .Get<&I::get_VaporRecoveryType>(8, "VaporRecoveryType", {"pVal"})
          .Put<&I::put_VaporRecoveryType>(8, "VaporRecoveryType", {"newVal"})
          .Done();
  return info;
}

// The feed of measurements into a tank. The thermistor positions can be read back, but the
// readings go in through methods that have no matching getter. Each of these methods starts with
// TimeSystem and TimeUser, so the caller supplies the time of a reading in both forms.
const zem::com::InterfaceInfo& ITankData::Describe() {
  using I = ITankData;
  // The DISPID of a position equals its thermistor number, 1 to 5, and the methods follow from 6
  // to 14. Temperature passes one reading together with its Number, while TemperatureAll passes
  // five under a single pair of times and so has seven arguments. PowerDown carries the two times
  // alone.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("ITankData", zem::com::InterfaceKind::Dual)
          .Get<&I::get_Thermistor1Position>(1, "Thermistor1Position", {"pVal"})
          .Put<&I::put_Thermistor1Position>(1, "Thermistor1Position", {"newVal"})
          .Get<&I::get_Thermistor2Position>(2, "Thermistor2Position", {"pVal"})
          .Put<&I::put_Thermistor2Position>(2, "Thermistor2Position", {"newVal"})
          .Get<&I::get_Thermistor3Position>(3, "Thermistor3Position", {"pVal"})
          .Put<&I::put_Thermistor3Position>(3, "Thermistor3Position", {"newVal"})
          .Get<&I::get_Thermistor4Position>(4, "Thermistor4Position", {"pVal"})
          .Put<&I::put_Thermistor4Position>(4, "Thermistor4Position", {"newVal"})
          .Get<&I::get_Thermistor5Position>(5, "Thermistor5Position", {"pVal"})
          .Put<&I::put_Thermistor5Position>(5, "Thermistor5Position", {"newVal"})
          .Method<&I::Temperature>(6, "Temperature", {"TimeSystem", "TimeUser", "Number", "Value"})
          .Method<&I::Water>(7, "Water", {"TimeSystem", "TimeUser", "Level"})
          .Method<&I::Product>(8, "Product", {"TimeSystem", "TimeUser", "Level"})
          .Method<&I::Density>(9, "Density", {"TimeSystem", "TimeUser", "Value"})
          .Method<&I::PowerDown>(10, "PowerDown", {"TimeSystem", "TimeUser"})
          .Method<&I::TankStatus>(11, "TankStatus", {"TimeSystem", "TimeUser", "Status"})
          .Method<&I::PumpStatus>(12, "PumpStatus", {"TimeSystem", "TimeUser", "Status"})
          .Method<&I::VCF>(13, "VCF", {"TimeSystem", "TimeUser", "Value"})
          .Method<&I::TemperatureAll>(14, "TemperatureAll", {"TimeSystem", "TimeUser", "T1", "T2", "T3", "T4", "T5"})
          .Done();
  return info;
}

// The hub for one tank: it leads to the tank's configuration, data and tables, and to its segments
// and tests. Those four sub-objects, at 4 to 7, have getters only, so they are modified in place.
// Results are fetched by id: a client can read LastTestId and hand that value to GetTest, or do
// the same with LastSegmentId and GetSegment.
const zem::com::InterfaceInfo& ITank::Describe() {
  using I = ITank;
  // The MethodRetval entries name the result pVal last, after the real inputs, so a late-bound
  // GetSegment takes one argument, Id, and returns the segment. GetSegmentBuffer differs in its
  // key: it expects a TestId, not a segment id. LCMode can be set, but LCModeAutoconfigured beside
  // it is read-only, as are the Last and Running ids. SerializeId is writable and is a separate
  // property from the read-only Id.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("ITank", zem::com::InterfaceKind::Dual)
          .Get<&I::get_Id>(1, "Id", {"pVal"})
          .Get<&I::get_GroupId>(2, "GroupId", {"pVal"})
          .Put<&I::put_GroupId>(2, "GroupId", {"newVal"})
          .Get<&I::get_ProductId>(3, "ProductId", {"pVal"})
          .Put<&I::put_ProductId>(3, "ProductId", {"newVal"})
          .Get<&I::get_TankConfig>(4, "TankConfig", {"pVal"})
          .Get<&I::get_TankData>(5, "TankData", {"pVal"})
          .Get<&I::get_StrappingTable>(6, "StrappingTable", {"pVal"})
          .Get<&I::get_CorrectionTable>(7, "CorrectionTable", {"pVal"})
          .Get<&I::get_LCMode>(8, "LCMode", {"pVal"})
          .Put<&I::put_LCMode>(8, "LCMode", {"newVal"})
          .Get<&I::get_LCModeAutoconfigured>(9, "LCModeAutoconfigured", {"pVal"})
          .Get<&I::get_HTMode>(10, "HTMode", {"pVal"})
          .Put<&I::put_HTMode>(10, "HTMode", {"newVal"})
          .Get<&I::get_LastSegmentId>(11, "LastSegmentId", {"pVal"})
          .Get<&I::get_LastTestId>(12, "LastTestId", {"pVal"})
          .MethodRetval<&I::IsNewSegment>(13, "IsNewSegment", {"pVal"})
          .MethodRetval<&I::IsNewTest>(14, "IsNewTest", {"pVal"})
          .MethodRetval<&I::GetSegment>(15, "GetSegment", {"Id", "pVal"})
          .MethodRetval<&I::GetTest>(16, "GetTest", {"Id", "pVal"})
          .MethodRetval<&I::LevelToVolume>(17, "LevelToVolume", {"Level", "pVal"})
          .MethodRetval<&I::VolumeToLevel>(18, "VolumeToLevel", {"Volume", "pVal"})
          .Get<&I::get_RunningSegmentId>(19, "RunningSegmentId", {"pVal"})
          .Get<&I::get_RunningTestId>(20, "RunningTestId", {"pVal"})
          .Get<&I::get_ManifoldState>(21, "ManifoldState", {"pVal"})
          .Get<&I::get_CreationDateSystem>(22, "CreationDateSystem", {"pVal"})
          .Put<&I::put_CreationDateSystem>(22, "CreationDateSystem", {"newVal"})
          .Get<&I::get_CreationDateUser>(23, "CreationDateUser", {"pVal"})
          .Put<&I::put_CreationDateUser>(23, "CreationDateUser", {"newVal"})
          .Method<&I::Reset>(24, "Reset", {})
          .MethodRetval<&I::GetSegmentBuffer>(25, "GetSegmentBuffer", {"TestId", "pVal"})
          .MethodRetval<&I::IsReadyForManifoldBrokenTest>(26, "IsReadyForManifoldBrokenTest", {"pVal"})
          .Get<&I::get_EvaporationMode>(27, "EvaporationMode", {"pVal"})
          .Put<&I::put_EvaporationMode>(27, "EvaporationMode", {"newVal"})
          .Get<&I::get_SerializeId>(28, "SerializeId", {"pVal"})
          .Put<&I::put_SerializeId>(28, "SerializeId", {"newVal"})
          .Done();
  return info;
}

// Holds a single read and write property, and is reached through the GroupConfig getter of IGroup.
const zem::com::InterfaceInfo& IGroupConfig::Describe() {
  using I = IGroupConfig;
  // Type has DISPID 1 for both directions, so a further setting needs an unused number, from 2
  // upwards, to leave existing callers undisturbed.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("IGroupConfig", zem::com::InterfaceKind::Dual)
          .Get<&I::get_Type>(1, "Type", {"pVal"})
          .Put<&I::put_Type>(1, "Type", {"newVal"})
          .Done();
  return info;
}

// Ten read and write properties describe the manifold state of a group. They are set one by one
// and no member commits them as a unit, so another reader of the same object may see some new
// values beside old ones while a client is still writing.
const zem::com::InterfaceInfo& IManifoldData::Describe() {
  using I = IManifoldData;
  // Numbering starts at 2 and runs to 11; DISPID 1 has no entry. Closing that gap by renumbering
  // would shift every property for clients that stored the numbers: a call meant for Height1 at 4
  // would reach HtCode2 instead.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("IManifoldData", zem::com::InterfaceKind::Dual)
          .Get<&I::get_DateSystem>(2, "DateSystem", {"pVal"})
          .Put<&I::put_DateSystem>(2, "DateSystem", {"newVal"})
          .Get<&I::get_DateUser>(3, "DateUser", {"pVal"})
          .Put<&I::put_DateUser>(3, "DateUser", {"newVal"})
          .Get<&I::get_Height1>(4, "Height1", {"pVal"})
          .Put<&I::put_Height1>(4, "Height1", {"newVal"})
          .Get<&I::get_HtCode2>(5, "HtCode2", {"pVal"})
          .Put<&I::put_HtCode2>(5, "HtCode2", {"newVal"})
          .Get<&I::get_HtDeltaStd>(6, "HtDeltaStd", {"pVal"})
          .Put<&I::put_HtDeltaStd>(6, "HtDeltaStd", {"newVal"})
          .Get<&I::get_HtDeltaAvgB>(7, "HtDeltaAvgB", {"pVal"})
          .Put<&I::put_HtDeltaAvgB>(7, "HtDeltaAvgB", {"newVal"})
          .Get<&I::get_HtDeltaAvgG>(8, "HtDeltaAvgG", {"pVal"})
          .Put<&I::put_HtDeltaAvgG>(8, "HtDeltaAvgG", {"newVal"})
          .Get<&I::get_HtNumB>(9, "HtNumB", {"pVal"})
          .Put<&I::put_HtNumB>(9, "HtNumB", {"newVal"})
          .Get<&I::get_HtNumG>(10, "HtNumG", {"pVal"})
          .Put<&I::put_HtNumG>(10, "HtNumG", {"newVal"})
          .Get<&I::get_ValidManifold>(11, "ValidManifold", {"pVal"})
          .Put<&I::put_ValidManifold>(11, "ValidManifold", {"newVal"})
          .Done();
  return info;
}

// A group has no setters and no list of its tanks. Membership is expressed from the other side,
// through the writable GroupId of ITank.
const zem::com::InterfaceInfo& IGroup::Describe() {
  using I = IGroup;
  // Id is number 2 here, not 1 as in ITank, ISegment and ITest, so code that reads DISPID 1 to
  // identify an arbitrary object would get the GroupConfig property from a group.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("IGroup", zem::com::InterfaceKind::Dual)
          .Get<&I::get_GroupConfig>(1, "GroupConfig", {"pVal"})
          .Get<&I::get_Id>(2, "Id", {"pVal"})
          .Get<&I::get_ManifoldData>(3, "ManifoldData", {"pVal"})
          .Done();
  return info;
}

// Site details as eight read and write properties, numbered 1 to 8. Id is writable here, unlike in
// ITank and IGroup, where the id is given when the object is created through IAlgorithm.
const zem::com::InterfaceInfo& ISiteConfig::Describe() {
  using I = ISiteConfig;
  // State here is part of the postal address, at DISPID 6. IAlgorithm also has a State property,
  // but that one takes an Id and has number 9, so the shared name does not make them
  // interchangeable.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("ISiteConfig", zem::com::InterfaceKind::Dual)
          .Get<&I::get_Id>(1, "Id", {"pVal"})
          .Put<&I::put_Id>(1, "Id", {"newVal"})
          .Get<&I::get_Name>(2, "Name", {"pVal"})
          .Put<&I::put_Name>(2, "Name", {"newVal"})
          .Get<&I::get_Address1>(3, "Address1", {"pVal"})
          .Put<&I::put_Address1>(3, "Address1", {"newVal"})
          .Get<&I::get_Address2>(4, "Address2", {"pVal"})
          .Put<&I::put_Address2>(4, "Address2", {"newVal"})
          .Get<&I::get_City>(5, "City", {"pVal"})
          .Put<&I::put_City>(5, "City", {"newVal"})
          .Get<&I::get_State>(6, "State", {"pVal"})
          .Put<&I::put_State>(6, "State", {"newVal"})
          .Get<&I::get_Zip>(7, "Zip", {"pVal"})
          .Put<&I::put_Zip>(7, "Zip", {"newVal"})
          .Get<&I::get_Country>(8, "Country", {"pVal"})
          .Put<&I::put_Country>(8, "Country", {"newVal"})
          .Done();
  return info;
}

// A read-only record of one delivery with 16 getters. Its values are supplied through IDeliveries
// instead: Add names the ids, dates, volumes and temperature, and the two Update methods name the
// start and end figures. GroupId is the one property that none of those argument lists contains.
const zem::com::InterfaceInfo& IDelivery::Describe() {
  using I = IDelivery;
  // The delivery's own id is DeliveryId at 3; 1 and 2 hold the tank and group ids. ProductVolume
  // and Temperature, at 8 and 10, are properties separate from the start and end values at 11 to
  // 16.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("IDelivery", zem::com::InterfaceKind::Dual)
          .Get<&I::get_TankId>(1, "TankId", {"pVal"})
          .Get<&I::get_GroupId>(2, "GroupId", {"pVal"})
          .Get<&I::get_DeliveryId>(3, "DeliveryId", {"pVal"})
          .Get<&I::get_StartDateSystem>(4, "StartDateSystem", {"pVal"})
          .Get<&I::get_StartDateUser>(5, "StartDateUser", {"pVal"})
          .Get<&I::get_EndDateSystem>(6, "EndDateSystem", {"pVal"})
          .Get<&I::get_EndDateUser>(7, "EndDateUser", {"pVal"})
          .Get<&I::get_ProductVolume>(8, "ProductVolume", {"pVal"})
          .Get<&I::get_NetProductVolume>(9, "NetProductVolume", {"pVal"})
          .Get<&I::get_Temperature>(10, "Temperature", {"pVal"})
          .Get<&I::get_StartProductVolume>(11, "StartProductVolume", {"pVal"})
          .Get<&I::get_StartNetProductVolume>(12, "StartNetProductVolume", {"pVal"})
          .Get<&I::get_EndProductVolume>(13, "EndProductVolume", {"pVal"})
          .Get<&I::get_EndNetProductVolume>(14, "EndNetProductVolume", {"pVal"})
          .Get<&I::get_StartTemperature>(15, "StartTemperature", {"pVal"})
          .Get<&I::get_EndTemperature>(16, "EndTemperature", {"pVal"})
          .Done();
  return info;
}

// Deliveries are addressed by TankId and DeliveryId together, so a delivery id alone is not enough
// to find one. GetLastDelivery needs just the tank, which spares the caller from knowing the
// newest id.
const zem::com::InterfaceInfo& IDeliveries::Describe() {
  using I = IDeliveries;
  // Add takes nine arguments and none of them is a start or end quantity; those arrive later
  // through UpdateProduct and UpdateTemperature, which repeat the two ids to name the delivery.
  // The two getters are registered with Method rather than MethodRetval, so ppDelivery is
  // described as an ordinary argument that the caller must pass, not as the result of the call.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("IDeliveries", zem::com::InterfaceKind::Dual)
          .Method<&I::Add>(1, "Add", {"TankId", "DeliveryId", "StartDateSystem", "StartDateUser", "EndDateSystem", "EndDateUser", "ProductVolume", "NetProductVolume", "Temperature"})
          .Method<&I::UpdateProduct>(2, "UpdateProduct", {"TankId", "DeliveryId", "StartProductVolume", "StartNetProductVolume", "EndProductVolume", "EndNetProductVolume"})
          .Method<&I::UpdateTemperature>(3, "UpdateTemperature", {"TankId", "DeliveryId", "StartTemperature", "EndTemperature"})
          .Method<&I::GetLastDelivery>(4, "GetLastDelivery", {"TankId", "ppDelivery"})
          .Method<&I::GetDelivery>(5, "GetDelivery", {"TankId", "DeliveryId", "ppDelivery"})
          .Done();
  return info;
}

// The root from which the other objects are reached: Tank(Id) and Group(Id) lead to single
// objects, SiteConfig and Deliveries to shared ones. CreateTank and CreateGroup take an Id and
// describe no result, so a client creates with an id and then fetches the object with the same id,
// for example CreateTank(3) followed by Tank(3).
const zem::com::InterfaceInfo& IAlgorithm::Describe() {
  using I = IAlgorithm;
  // Tank, Group and State are properties with an index, which is why their lists name Id before
  // pVal. StoreTempDataTo and Version name their output as a plain argument, so a late-bound
  // caller has to supply a variable for it. Numbers 14 to 20 are unused, and the statistics
  // settings start at 21. Of those three, StatisticsLeakAutoReset alone can be written.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("IAlgorithm", zem::com::InterfaceKind::Dual)
          .Get<&I::get_Tank>(1, "Tank", {"Id", "pVal"})
          .Get<&I::get_Group>(2, "Group", {"Id", "pVal"})
          .Get<&I::get_SiteConfig>(3, "SiteConfig", {"pVal"})
          .Method<&I::CreateTank>(4, "CreateTank", {"Id"})
          .Method<&I::CreateGroup>(5, "CreateGroup", {"Id"})
          .Get<&I::get_Deliveries>(6, "Deliveries", {"pVal"})
          .Method<&I::StoreTempDataTo>(7, "StoreTempDataTo", {"pData"})
          .Method<&I::RestoreTempDataFrom>(8, "RestoreTempDataFrom", {"Data"})
          .Get<&I::get_State>(9, "State", {"Id", "pVal"})
          .Method<&I::Destroy>(10, "Destroy", {})
          .Method<&I::Version>(11, "Version", {"pVersion"})
          .Method<&I::PowerDown>(12, "PowerDown", {})
          .Method<&I::LogMask>(13, "LogMask", {"Set", "Clear"})
          .Get<&I::get_StatisticsDistanceFromMean>(21, "StatisticsDistanceFromMean", {"pVal"})
          .Get<&I::get_StatisticsLargeCapacityThreshold>(22, "StatisticsLargeCapacityThreshold", {"pVal"})
          .Get<&I::get_StatisticsLeakAutoReset>(23, "StatisticsLeakAutoReset", {"pVal"})
          .Put<&I::put_StatisticsLeakAutoReset>(23, "StatisticsLeakAutoReset", {"newVal"})
          .Done();
  return info;
}

// Notifications about finished work, carrying ids rather than objects. A subscriber that receives
// NewTest with TankId 2 and TestId 7 can fetch the result through Tank(2) and then GetTest(7).
const zem::com::InterfaceInfo& _IAlgorithmEvents::Describe() {
  using I = _IAlgorithmEvents;
  // Marked Dispatch where the other interfaces in this namespace are Dual, because sinks are
  // called through Invoke by number: 1 for a segment, 2 for a test. The name comes from a shared
  // constant instead of a literal, so code using that constant stays in step with this
  // description.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>(kAlgorithmEventsName, zem::com::InterfaceKind::Dispatch)
          .Method<&I::NewSegment>(1, "NewSegment", {"TankId", "SegmentId"})
          .Method<&I::NewTest>(2, "NewTest", {"TankId", "TestId"})
          .Done();
  return info;
}
}  // namespace LEAKSTATLib
