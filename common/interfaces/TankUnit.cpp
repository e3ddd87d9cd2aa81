// The descriptions of the interfaces declared in TankUnit.h, compiled once for the
// library that every module, fake and client links.
#include "common/interfaces/TankUnit.h"
#include "common/interfaces/ModuleControlDescription.h"
#include "platform/com/Describer.h"

// Builds the runtime descriptions of the tank, tank group, manager and event interfaces that the
// header declares. Each Describe feeds a chain of entries to a Describer, and an entry ties one
// C++ method to its DISPID, its public name and its parameter names. Done ends the chain, and the
// result stays in a function-local static, so the work happens on the first call and later calls
// get the same object. The interfaces share no state here. What couples them is the header: a
// method, its DISPID constant and its entry have to change together.
const zem::com::InterfaceInfo& ITank::Describe() {
  using I = ITank;
  // The entry kind follows the shape of the method. Get and Put serve the get_ and put_ accessors,
  // Method serves calls with no result parameter, and MethodRetval serves calls whose last pointer
  // carries the result, such as Level2Volume with Level in and pVal out. The name list has one
  // string per C++ parameter, out pointer included: get_DataTemperature(Idx, pVal) lists two
  // names, DataUpdate lists none. TestVendThreshold and TestVendValue each have a Get and a Put
  // under one DISPID (102 and 103), as COM expects of a read-write property, so 108 identifiers
  // make 110 entries.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("ITank")
          .Get<&I::get_Id>(DISPID_TANK_ID, "Id", {"pVal"})
          .Get<&I::get_Address>(DISPID_TANK_ADDRESS, "Address", {"pVal"})
          .Get<&I::get_ConfGroupId>(DISPID_TANK_CONFGROUPID, "ConfGroupId", {"pVal"})
          .Get<&I::get_ConfName>(DISPID_TANK_CONFNAME, "ConfName", {"pVal"})
          .Get<&I::get_ConfProductId>(DISPID_TANK_CONFPRODUCTID, "ConfProductId", {"pVal"})
          .Get<&I::get_ConfProductName>(DISPID_TANK_CONFPRODUCTNAME, "ConfProductName", {"pVal"})
          .Get<&I::get_ConfUseBottomThermistor>(DISPID_TANK_CONFUSEBOTTOMTHERMISTOR, "ConfUseBottomThermistor",
                                                {"pVal"})
          .Get<&I::get_ConfWaterFloatType>(DISPID_TANK_CONFWATERFLOATTYPE, "ConfWaterFloatType", {"pVal"})
          .Get<&I::get_ConfUsePumpData>(DISPID_TANK_CONFUSEPUMPDATA, "ConfUsePumpData", {"pVal"})
          .Get<&I::get_ConfProductOffset>(DISPID_TANK_CONFPRODUCTOFFSET, "ConfProductOffset", {"pVal"})
          .Get<&I::get_ConfWaterOffset>(DISPID_TANK_CONFWATEROFFSET, "ConfWaterOffset", {"pVal"})
          .Get<&I::get_ConfEnteredProductDensity>(DISPID_TANK_CONFENTEREDPRODUCTDENSITY, "ConfEnteredProductDensity",
                                                  {"pVal"})
          .Get<&I::get_ConfDensityTemperature>(DISPID_TANK_CONFDENSITYTEMPERATURE, "ConfDensityTemperature", {"pVal"})
          .Get<&I::get_ConfGlassHydrometer>(DISPID_TANK_CONFGLASSHYDROMETER, "ConfGlassHydrometer", {"pVal"})
          .Get<&I::get_ConfShape>(DISPID_TANK_CONFSHAPE, "ConfShape", {"pVal"})
          .Get<&I::get_ConfDiameter>(DISPID_TANK_CONFDIAMETER, "ConfDiameter", {"pVal"})
          .Get<&I::get_ConfMaxVolume>(DISPID_TANK_CONFMAXVOLUME, "ConfMaxVolume", {"pVal"})
          .Get<&I::get_ConfSafeVolume>(DISPID_TANK_CONFSAFEVOLUME, "ConfSafeVolume", {"pVal"})
          .Get<&I::get_ConfEndsRadius>(DISPID_TANK_CONFENDSRADIUS, "ConfEndsRadius", {"pVal"})
          .Get<&I::get_ConfCorrectionTableLevel>(DISPID_TANK_CONFCORRECTIONTABLELEVEL, "ConfCorrectionTableLevel",
                                                 {"Idx", "pVal"})
          .Get<&I::get_ConfCorrectionTableVolume>(DISPID_TANK_CONFCORRECTIONTABLEVOLUME, "ConfCorrectionTableVolume",
                                                  {"Idx", "pVal"})
          .Get<&I::get_ConfMinDeliveryThreshold>(DISPID_TANK_CONFMINDELIVERYTHRESHOLD, "ConfMinDeliveryThreshold",
                                                 {"pVal"})
          .Get<&I::get_ConfEndDeliveryThreshold>(DISPID_TANK_CONFENDDELIVERYTHRESHOLD, "ConfEndDeliveryThreshold",
                                                 {"pVal"})
          .Get<&I::get_ConfStableDeliveryTimer>(DISPID_TANK_CONFSTABLEDELIVERYTIMER, "ConfStableDeliveryTimer",
                                                {"pVal"})
          .Get<&I::get_ConfUnstableDeliveryTimer>(DISPID_TANK_CONFUNSTABLEDELIVERYTIMER, "ConfUnstableDeliveryTimer",
                                                  {"pVal"})
          .Get<&I::get_ConfTimedLeakTestVolumePercent>(DISPID_TANK_CONFTIMEDLEAKTESTVOLUMEPERCENT,
                                                       "ConfTimedLeakTestVolumePercent", {"pVal"})
          .Get<&I::get_ConfAutoTimedLeakTestType>(DISPID_TANK_CONFAUTOTIMEDLEAKTESTTYPE, "ConfAutoTimedLeakTestType",
                                                  {"pVal"})
          .Get<&I::get_ConfVolumetricTimedLeakTestVolumePercent>(DISPID_TANK_CONFVOLUMETRICTIMEDLEAKTESTVOLUMEPERCENT,
                                                                 "ConfVolumetricTimedLeakTestVolumePercent", {"pVal"})
          .Get<&I::get_DataStatus>(DISPID_TANK_DATASTATUS, "DataStatus", {"pVal"})
          .Get<&I::get_DataProductLevel>(DISPID_TANK_DATAPRODUCTLEVEL, "DataProductLevel", {"pVal"})
          .Get<&I::get_DataFineProductLevel>(DISPID_TANK_DATAFINEPRODUCTLEVEL, "DataFineProductLevel", {"pVal"})
          .Get<&I::get_DataWaterLevel>(DISPID_TANK_DATAWATERLEVEL, "DataWaterLevel", {"pVal"})
          .Get<&I::get_DataProductDensity>(DISPID_TANK_DATAPRODUCTDENSITY, "DataProductDensity", {"pVal"})
          .Get<&I::get_DataAverageTemperature>(DISPID_TANK_DATAAVERAGETEMPERATURE, "DataAverageTemperature", {"pVal"})
          .Get<&I::get_DataGrossTankVolume>(DISPID_TANK_DATAGROSSTANKVOLUME, "DataGrossTankVolume", {"pVal"})
          .Get<&I::get_DataWaterVolume>(DISPID_TANK_DATAWATERVOLUME, "DataWaterVolume", {"pVal"})
          .Get<&I::get_DataGrossProductVolume>(DISPID_TANK_DATAGROSSPRODUCTVOLUME, "DataGrossProductVolume", {"pVal"})
          .Get<&I::get_DataNetTankVolume>(DISPID_TANK_DATANETTANKVOLUME, "DataNetTankVolume", {"pVal"})
          .Get<&I::get_DataNetProductVolume>(DISPID_TANK_DATANETPRODUCTVOLUME, "DataNetProductVolume", {"pVal"})
          .Get<&I::get_DataProductWeight>(DISPID_TANK_DATAPRODUCTWEIGHT, "DataProductWeight", {"pVal"})
          .Get<&I::get_DataUllage>(DISPID_TANK_DATAULLAGE, "DataUllage", {"pVal"})
          .Method<&I::DataUpdate>(DISPID_TANK_DATAUPDATE, "DataUpdate")
          .Get<&I::get_DataTemperature>(DISPID_TANK_DATATEMPERATURE, "DataTemperature", {"Idx", "pVal"})
          .Get<&I::get_DataThermistorPosition>(DISPID_TANK_DATATHERMISTORPOSITION, "DataThermistorPosition",
                                               {"Idx", "pVal"})
          .Get<&I::get_DataTemperatureMeasureTime>(DISPID_TANK_DATATEMPERATUREMEASURETIME, "DataTemperatureMeasureTime",
                                                   {"pVal"})
          .Get<&I::get_DataProductMeasureTime>(DISPID_TANK_DATAPRODUCTMEASURETIME, "DataProductMeasureTime", {"pVal"})
          .Get<&I::get_DataWaterMeasureTime>(DISPID_TANK_DATAWATERMEASURETIME, "DataWaterMeasureTime", {"pVal"})
          .Get<&I::get_DataDensityMeasureTime>(DISPID_TANK_DATADENSITYMEASURETIME, "DataDensityMeasureTime",
                                               {"Idx", "pVal"})
          .MethodRetval<&I::Level2Volume>(DISPID_TANK_LEVEL2VOLUME, "Level2Volume", {"Level", "pVal"})
          .MethodRetval<&I::Volume2NetVolume>(DISPID_TANK_VOLUME2NETVOLUME, "Volume2NetVolume",
                                              {"Volume", "Temperature", "Density", "pVal"})
          .Method<&I::RunTimedLeakTest>(DISPID_TANK_RUNTIMEDLEAKTEST, "RunTimedLeakTest", {"Type"})
          .Method<&I::StopTimedLeakTest>(DISPID_TANK_STOPTIMEDLEAKTEST, "StopTimedLeakTest", {"Type"})
          .Method<&I::SaveTankInventory>(DISPID_TANK_SAVETANKINVENTORY, "SaveTankInventory")
          .Method<&I::RunCalibration>(DISPID_TANK_RUNCALIBRATION, "RunCalibration", {"Type"})
          .Method<&I::StopCalibration>(DISPID_TANK_STOPCALIBRATION, "StopCalibration")
          .Method<&I::AllowTestVend>(DISPID_TANK_ALLOWTESTVEND, "AllowTestVend")
          .Get<&I::get_DataCalibrationStatus>(DISPID_TANK_DATACALIBRATIONSTATUS, "DataCalibrationStatus", {"pVal"})
          .Get<&I::get_DataDensityValue>(DISPID_TANK_DATADENSITYVALUE, "DataDensityValue", {"Idx", "pVal"})
          .Get<&I::get_ConfSerialize>(DISPID_TANK_CONFSERIALIZE, "ConfSerialize", {"pVal"})
          .Get<&I::get_ConfTimedLeakTestDuration>(DISPID_TANK_CONFTIMEDLEAKTESTDURATION, "ConfTimedLeakTestDuration",
                                                  {"pVal"})
          .Get<&I::get_ConfVolumetricTimedLeakTestDuration>(DISPID_TANK_CONFVOLUMETRICTIMEDLEAKTESTDURATION,
                                                            "ConfVolumetricTimedLeakTestDuration", {"pVal"})
          .Get<&I::get_ConfAutoTimedLeakTestDuration>(DISPID_TANK_CONFAUTOTIMEDLEAKTESTDURATION,
                                                      "ConfAutoTimedLeakTestDuration", {"pVal"})
          .Get<&I::get_ConfAutoTimedLeakTestVolumePercent>(DISPID_TANK_CONFAUTOTIMEDLEAKTESTVOLUMEPERCENT,
                                                           "ConfAutoTimedLeakTestVolumePercent", {"pVal"})
          .Get<&I::get_DataProductBaseDensity>(DISPID_TANK_DATAPRODUCTBASEDENSITY, "DataProductBaseDensity", {"pVal"})
          .Get<&I::get_DataMeasuredDensity>(DISPID_TANK_DATAMEASUREDDENSITY, "DataMeasuredDensity", {"pVal"})
          .Get<&I::get_DataMeasuredBaseDensity>(DISPID_TANK_DATAMEASUREDBASEDENSITY, "DataMeasuredBaseDensity",
                                                {"pVal"})
          .MethodRetval<&I::Volume2Level>(DISPID_TANK_VOLUME2LEVEL, "Volume2Level", {"Volume", "pVal"})
          .MethodRetval<&I::SaveTankInventoryWait>(DISPID_TANK_SAVETANKINVENTORYWAIT, "SaveTankInventoryWait", {"pVal"})
          .Get<&I::get_DataDensityStatusEx>(DISPID_TANK_DATADENSITYSTATUSEX, "DataDensityStatusEx", {"Idx", "pVal"})
          .Get<&I::get_DataDensityValueByAddress>(DISPID_TANK_DATADENSITYVALUEBYADDRESS, "DataDensityValueByAddress",
                                                  {"Address", "pVal"})
          .Get<&I::get_DataDensityMeasureTimeByAddress>(DISPID_TANK_DATADENSITYMEASURETIMEBYADDRESS,
                                                        "DataDensityMeasureTimeByAddress", {"Address", "pVal"})
          .Get<&I::get_DataDensityStatusExByAddress>(DISPID_TANK_DATADENSITYSTATUSEXBYADDRESS,
                                                     "DataDensityStatusExByAddress", {"Address", "pVal"})
          .Get<&I::get_DataDensityBaseValue>(DISPID_TANK_DATADENSITYBASEVALUE, "DataDensityBaseValue", {"Idx", "pVal"})
          .Get<&I::get_DataDensityBaseValueByAddress>(DISPID_TANK_DATADENSITYBASEVALUEBYADDRESS,
                                                      "DataDensityBaseValueByAddress", {"Address", "pVal"})
          .Get<&I::get_DataBaseTemperature>(DISPID_TANK_DATABASETEMPERATURE, "DataBaseTemperature", {"pVal"})
          .Get<&I::get_DataNumberOfFloat>(DISPID_TANK_DATANUMBEROFFLOAT, "DataNumberOfFloat", {"pVal"})
          .Get<&I::get_DataStaticStatus>(DISPID_TANK_DATASTATICSTATUS, "DataStaticStatus", {"pVal"})
          .Get<&I::get_DataProductStatus>(DISPID_TANK_DATAPRODUCTSTATUS, "DataProductStatus", {"pVal"})
          .Get<&I::get_DataWaterStatus>(DISPID_TANK_DATAWATERSTATUS, "DataWaterStatus", {"pVal"})
          .Get<&I::get_DataTemperatureStatus>(DISPID_TANK_DATATEMPERATURESTATUS, "DataTemperatureStatus", {"pVal"})
          .Get<&I::get_DataDensityStatus>(DISPID_TANK_DATADENSITYSTATUS, "DataDensityStatus", {"Idx", "pVal"})
          .Get<&I::get_DataProductErrCount>(DISPID_TANK_DATAPRODUCTERRCOUNT, "DataProductErrCount", {"pVal"})
          .Get<&I::get_DataWaterErrCount>(DISPID_TANK_DATAWATERERRCOUNT, "DataWaterErrCount", {"pVal"})
          .Get<&I::get_DataTemperatureErrCount>(DISPID_TANK_DATATEMPERATUREERRCOUNT, "DataTemperatureErrCount",
                                                {"pVal"})
          .Get<&I::get_DataDensityErrCount>(DISPID_TANK_DATADENSITYERRCOUNT, "DataDensityErrCount", {"Idx", "pVal"})
          .Get<&I::get_DataLinearTemperatureFactor>(DISPID_TANK_DATALINEARTEMPERATUREFACTOR,
                                                    "DataLinearTemperatureFactor", {"pVal"})
          .Get<&I::get_DataDensityLevel>(DISPID_TANK_DATADENSITYLEVEL, "DataDensityLevel", {"Idx", "pVal"})
          .Get<&I::get_DataDensityLevelByAddress>(DISPID_TANK_DATADENSITYLEVELBYADDRESS, "DataDensityLevelByAddress",
                                                  {"Address", "pVal"})
          .Get<&I::get_DataDensityTemperature>(DISPID_TANK_DATADENSITYTEMPERATURE, "DataDensityTemperature",
                                               {"Idx", "pVal"})
          .Get<&I::get_DataDensityTemperatureByAddress>(DISPID_TANK_DATADENSITYTEMPERATUREBYADDRESS,
                                                        "DataDensityTemperatureByAddress", {"Address", "pVal"})
          .Get<&I::get_ConfDensityAddress>(DISPID_TANK_CONFDENSITYADDRESS, "ConfDensityAddress", {"Idx", "pVal"})
          .Get<&I::get_DataTLTType>(DISPID_TANK_DATATLTTYPE, "DataTLTType", {"pVal"})
          .Get<&I::get_ConfTankExpansionCoefficient>(DISPID_TANK_CONFTANKEXPANSIONCOEFFICIENT,
                                                     "ConfTankExpansionCoefficient", {"pVal"})
          .MethodRetval<&I::Level2VolumeStrapping>(DISPID_TANK_LEVEL2VOLUMESTRAPPING, "Level2VolumeStrapping",
                                                   {"Level", "pVal"})
          .Get<&I::get_DataWaterLevelPositive>(DISPID_TANK_DATAWATERLEVELPOSITIVE, "DataWaterLevelPositive", {"pVal"})
          .Get<&I::get_DataMeasuredAefDensity>(DISPID_TANK_DATAMEASUREDAEFDENSITY, "DataMeasuredAefDensity", {"pVal"})
          .Get<&I::get_DataMeasuredAefBaseDensity>(DISPID_TANK_DATAMEASUREDAEFBASEDENSITY, "DataMeasuredAefBaseDensity",
                                                   {"pVal"})
          .Get<&I::get_DataDensityStatusByAddress>(DISPID_TANK_DATADENSITYSTATUSBYADDRESS, "DataDensityStatusByAddress",
                                                   {"Address", "pVal"})
          .Get<&I::get_DataDensityIdByAddress>(DISPID_TANK_DATADENSITYIDBYADDRESS, "DataDensityIdByAddress",
                                               {"Address", "pVal"})
          .MethodRetval<&I::Level2VolumeReference>(DISPID_TANK_LEVEL2VOLUMEREFERENCE, "Level2VolumeReference",
                                                   {"Level", "pVal"})
          .Get<&I::get_DataNumberOfThermistor>(DISPID_TANK_DATANUMBEROFTHERMISTOR, "DataNumberOfThermistor", {"pVal"})
          .Get<&I::get_TestVendThreshold>(DISPID_TANK_TESTVENDTHRESHOLD, "TestVendThreshold", {"pVal"})
          .Put<&I::put_TestVendThreshold>(DISPID_TANK_TESTVENDTHRESHOLD, "TestVendThreshold", {"newVal"})
          .Get<&I::get_TestVendValue>(DISPID_TANK_TESTVENDVALUE, "TestVendValue", {"pVal"})
          .Put<&I::put_TestVendValue>(DISPID_TANK_TESTVENDVALUE, "TestVendValue", {"newVal"})
          .Get<&I::get_DataSales>(DISPID_TANK_DATASALES, "DataSales", {"pVal"})
          .Get<&I::get_DataSalesCompensated>(DISPID_TANK_DATASALESCOMPENSATED, "DataSalesCompensated", {"pVal"})
          .Get<&I::get_DataReconciliationStatus>(DISPID_TANK_DATARECONCILIATIONSTATUS, "DataReconciliationStatus",
                                                 {"pVal"})
          .Get<&I::get_ConfUseTheoreticalChart>(DISPID_TANK_CONFUSETHEORETICALCHART, "ConfUseTheoreticalChart",
                                                {"pVal"})
          .Get<&I::get_Capability>(DISPID_TANK_CAPABILITY, "Capability", {"pVal"})
          .Done();
  // The reference is bound once, so each call yields the same description and a caller must not
  // free it. C++ runs the initialiser of a local static once even when several threads arrive
  // together: the others wait until the chain has finished and never see a half-built list. If the
  // chain throws, the static counts as uninitialised and the next call starts again. Nothing
  // inside the chain may call ITank::Describe, because re-entering an initialisation that is still
  // running is undefined behaviour.
  return info;
}

// Describes the group interface, whose member names partly repeat those of ITank with other
// numbers and other parameters. DataStatus is DISPID 29 with only pVal on a tank, but DISPID 17
// with Idx and pVal on a group, where Idx picks the member tank. A number is therefore meaningful
// only together with its interface, and the DISPID_TANK_ and DISPID_TANKGROUP_ constants must not
// be mixed: both are plain DISPID values, so the type system does not tell them apart. As clients
// reach groups through IDispatch, these names and numbers are the contract they depend on.
const zem::com::InterfaceInfo& ITankGroup::Describe() {
  using I = ITankGroup;
  // Two families of values sit side by side. Names with DataGroup describe the group as a whole
  // and take only pVal, while the plain Data names take a member index first: DataUllage (27)
  // needs Idx, DataGroupUllage (28) does not. DataUpdate is a plain Method because it returns only
  // its HRESULT; it has to be called before the getters can show newer values. NumberOfTanks is a
  // MethodRetval although it only reads a count, since the header declares it as a method without
  // the get_ prefix. The entries run in the header's order, DISPID 1 to 30, which makes a gap easy
  // to spot.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("ITankGroup")
          .MethodRetval<&I::NumberOfTanks>(DISPID_TANKGROUP_NUMBEROFTANKS, "NumberOfTanks", {"pVal"})
          .Get<&I::get_TankVB>(DISPID_TANKGROUP_TANKVB, "TankVB", {"Idx", "pp"})
          .Get<&I::get_Tank>(DISPID_TANKGROUP_TANK, "Tank", {"Idx", "riid", "pp"})
          .Get<&I::get_Id>(DISPID_TANKGROUP_ID, "Id", {"pVal"})
          .Get<&I::get_ConfManifoldType>(DISPID_TANKGROUP_CONFMANIFOLDTYPE, "ConfManifoldType", {"pVal"})
          .Get<&I::get_ConfName>(DISPID_TANKGROUP_CONFNAME, "ConfName", {"pVal"})
          .Method<&I::DataUpdate>(DISPID_TANKGROUP_DATAUPDATE, "DataUpdate")
          .Get<&I::get_DataGroupStatus>(DISPID_TANKGROUP_DATAGROUPSTATUS, "DataGroupStatus", {"pVal"})
          .Get<&I::get_DataGroupAverageTemperature>(DISPID_TANKGROUP_DATAGROUPAVERAGETEMPERATURE,
                                                    "DataGroupAverageTemperature", {"pVal"})
          .Get<&I::get_DataGroupWeightedAverageTemperature>(DISPID_TANKGROUP_DATAGROUPWEIGHTEDAVERAGETEMPERATURE,
                                                            "DataGroupWeightedAverageTemperature", {"pVal"})
          .Get<&I::get_DataGroupGrossVolume>(DISPID_TANKGROUP_DATAGROUPGROSSVOLUME, "DataGroupGrossVolume", {"pVal"})
          .Get<&I::get_DataGroupWaterVolume>(DISPID_TANKGROUP_DATAGROUPWATERVOLUME, "DataGroupWaterVolume", {"pVal"})
          .Get<&I::get_DataGroupGrossProductVolume>(DISPID_TANKGROUP_DATAGROUPGROSSPRODUCTVOLUME,
                                                    "DataGroupGrossProductVolume", {"pVal"})
          .Get<&I::get_DataGroupNetProductVolume>(DISPID_TANKGROUP_DATAGROUPNETPRODUCTVOLUME,
                                                  "DataGroupNetProductVolume", {"pVal"})
          .Get<&I::get_DataGroupProductWeight>(DISPID_TANKGROUP_DATAGROUPPRODUCTWEIGHT, "DataGroupProductWeight",
                                               {"pVal"})
          .Get<&I::get_DataGroupProductId>(DISPID_TANKGROUP_DATAGROUPPRODUCTID, "DataGroupProductId", {"pVal"})
          .Get<&I::get_DataStatus>(DISPID_TANKGROUP_DATASTATUS, "DataStatus", {"Idx", "pVal"})
          .Get<&I::get_DataProductLevel>(DISPID_TANKGROUP_DATAPRODUCTLEVEL, "DataProductLevel", {"Idx", "pVal"})
          .Get<&I::get_DataFineProductLevel>(DISPID_TANKGROUP_DATAFINEPRODUCTLEVEL, "DataFineProductLevel",
                                             {"Idx", "pVal"})
          .Get<&I::get_DataWaterLevel>(DISPID_TANKGROUP_DATAWATERLEVEL, "DataWaterLevel", {"Idx", "pVal"})
          .Get<&I::get_DataAverageTemperature>(DISPID_TANKGROUP_DATAAVERAGETEMPERATURE, "DataAverageTemperature",
                                               {"Idx", "pVal"})
          .Get<&I::get_DataGrossTankVolume>(DISPID_TANKGROUP_DATAGROSSTANKVOLUME, "DataGrossTankVolume",
                                            {"Idx", "pVal"})
          .Get<&I::get_DataWaterVolume>(DISPID_TANKGROUP_DATAWATERVOLUME, "DataWaterVolume", {"Idx", "pVal"})
          .Get<&I::get_DataGrossProductVolume>(DISPID_TANKGROUP_DATAGROSSPRODUCTVOLUME, "DataGrossProductVolume",
                                               {"Idx", "pVal"})
          .Get<&I::get_DataNetProductVolume>(DISPID_TANKGROUP_DATANETPRODUCTVOLUME, "DataNetProductVolume",
                                             {"Idx", "pVal"})
          .Get<&I::get_DataProductWeight>(DISPID_TANKGROUP_DATAPRODUCTWEIGHT, "DataProductWeight", {"Idx", "pVal"})
          .Get<&I::get_DataUllage>(DISPID_TANKGROUP_DATAULLAGE, "DataUllage", {"Idx", "pVal"})
          .Get<&I::get_DataGroupUllage>(DISPID_TANKGROUP_DATAGROUPULLAGE, "DataGroupUllage", {"pVal"})
          .Get<&I::get_DataId>(DISPID_TANKGROUP_DATAID, "DataId", {"Idx", "pVal"})
          .Get<&I::get_MinCapability>(DISPID_TANKGROUP_MINCAPABILITY, "MinCapability", {"pVal"})
          .Done();
  // The description belongs to the interface type and not to a particular group: Describe is
  // static and reads no object, so the result is the same for a group of one tank or of ten. Index
  // limits are consequently absent from it and stay the duty of the called method. For a group of
  // two tanks, Idx 0 and 1 are valid, while DataUllage with Idx 2 has the same described signature
  // but answers E_FAIL with NaN.
  return info;
}

// Describes the manager, the only interface here that builds on another one than IDispatch: it
// extends IModuleControl, so its description has to cover the inherited members as well as its
// own. Its own identifiers run from 4 to 46. Object lookups come in pairs, TankVB (6) with Idx and
// pp, and Tank (11) with an additional riid between them; both forms need their own entry because
// the parameter lists differ. The lookup keys also differ: Idx is a list position, Id the tank's
// number and Address the probe address, so the parameter names show a caller which one is
// expected.
const zem::com::InterfaceInfo& ITankManager::Describe() {
  using I = ITankManager;
  // DescribeModuleControl receives the fresh Describer before any manager entry is added, and the
  // rest of the chain continues on what it returns. This keeps the inherited part in one shared
  // helper and puts it ahead of the manager's own entries, as base methods come ahead of derived
  // ones in the C++ interface. The Describer is still typed on ITankManager. The book stock calls
  // need care with their lists: SetBookstock and SetBookstockDB have eight parameters and differ
  // in the first, TankId or DeliveryId, while GetBookstock has six, without the two density
  // inputs, and is a Method because it has several Variant pointers and no single result.
  static const zem::com::InterfaceInfo& info =
      zem::DescribeModuleControl(zem::com::Describer<I>("ITankManager"), "nState")
          .MethodRetval<&I::NumberOfTanks>(DISPID_TANKMANAGER_NUMBEROFTANKS, "NumberOfTanks", {"pVal"})
          .MethodRetval<&I::NumberOfTankGroups>(DISPID_TANKMANAGER_NUMBEROFTANKGROUPS, "NumberOfTankGroups", {"pVal"})
          .Get<&I::get_TankVB>(DISPID_TANKMANAGER_TANKVB, "TankVB", {"Idx", "pp"})
          .Get<&I::get_TankByIdVB>(DISPID_TANKMANAGER_TANKBYIDVB, "TankByIdVB", {"Id", "pp"})
          .Get<&I::get_TankByAddressVB>(DISPID_TANKMANAGER_TANKBYADDRESSVB, "TankByAddressVB", {"Address", "pp"})
          .Get<&I::get_GroupVB>(DISPID_TANKMANAGER_GROUPVB, "GroupVB", {"Idx", "pp"})
          .Get<&I::get_GroupByIdVB>(DISPID_TANKMANAGER_GROUPBYIDVB, "GroupByIdVB", {"Id", "pp"})
          .Get<&I::get_Tank>(DISPID_TANKMANAGER_TANK, "Tank", {"Idx", "riid", "pp"})
          .Get<&I::get_TankById>(DISPID_TANKMANAGER_TANKBYID, "TankById", {"Id", "riid", "pp"})
          .Get<&I::get_TankByAddress>(DISPID_TANKMANAGER_TANKBYADDRESS, "TankByAddress", {"Address", "riid", "pp"})
          .Get<&I::get_Group>(DISPID_TANKMANAGER_GROUP, "Group", {"Idx", "riid", "pp"})
          .Get<&I::get_GroupById>(DISPID_TANKMANAGER_GROUPBYID, "GroupById", {"Id", "riid", "pp"})
          .Get<&I::get_ConfTankMinTemperature>(DISPID_TANKMANAGER_CONFTANKMINTEMPERATURE, "ConfTankMinTemperature",
                                               {"pVal"})
          .Get<&I::get_ConfTankMaxTemperature>(DISPID_TANKMANAGER_CONFTANKMAXTEMPERATURE, "ConfTankMaxTemperature",
                                               {"pVal"})
          .Get<&I::get_ConfTankMaxTemperatureDifference>(DISPID_TANKMANAGER_CONFTANKMAXTEMPERATUREDIFFERENCE,
                                                         "ConfTankMaxTemperatureDifference", {"pVal"})
          .Get<&I::get_ConfTankReferenceTemperature>(DISPID_TANKMANAGER_CONFTANKREFERENCETEMPERATURE,
                                                     "ConfTankReferenceTemperature", {"pVal"})
          .Get<&I::get_ConfTankBadReadingLimit>(DISPID_TANKMANAGER_CONFTANKBADREADINGLIMIT, "ConfTankBadReadingLimit",
                                                {"pVal"})
          .Get<&I::get_ConfTankHistoryToUse>(DISPID_TANKMANAGER_CONFTANKHISTORYTOUSE, "ConfTankHistoryToUse", {"pVal"})
          .Get<&I::get_ConfTankActivityRate>(DISPID_TANKMANAGER_CONFTANKACTIVITYRATE, "ConfTankActivityRate", {"pVal"})
          .Get<&I::get_ConfTankDebounceOn>(DISPID_TANKMANAGER_CONFTANKDEBOUNCEON, "ConfTankDebounceOn", {"pVal"})
          .Get<&I::get_ConfTankDebounceOnWeight>(DISPID_TANKMANAGER_CONFTANKDEBOUNCEONWEIGHT,
                                                 "ConfTankDebounceOnWeight", {"pVal"})
          .Get<&I::get_ConfTankDebounceOff>(DISPID_TANKMANAGER_CONFTANKDEBOUNCEOFF, "ConfTankDebounceOff", {"pVal"})
          .Get<&I::get_ConfTankDebounceOffWeight>(DISPID_TANKMANAGER_CONFTANKDEBOUNCEOFFWEIGHT,
                                                  "ConfTankDebounceOffWeight", {"pVal"})
          .Get<&I::get_ConfTankLeakRate>(DISPID_TANKMANAGER_CONFTANKLEAKRATE, "ConfTankLeakRate", {"pVal"})
          .Get<&I::get_ConfTankLeakTestDeliveryDelay>(DISPID_TANKMANAGER_CONFTANKLEAKTESTDELIVERYDELAY,
                                                      "ConfTankLeakTestDeliveryDelay", {"pVal"})
          .Get<&I::get_ConfTankLeakTestActivityDelay>(DISPID_TANKMANAGER_CONFTANKLEAKTESTACTIVITYDELAY,
                                                      "ConfTankLeakTestActivityDelay", {"pVal"})
          .Get<&I::get_ConfTankLeakTestPowerFailureDelay>(DISPID_TANKMANAGER_CONFTANKLEAKTESTPOWERFAILUREDELAY,
                                                          "ConfTankLeakTestPowerFailureDelay", {"pVal"})
          .Get<&I::get_ConfTankLeakTestProbeFailureDelay>(DISPID_TANKMANAGER_CONFTANKLEAKTESTPROBEFAILUREDELAY,
                                                          "ConfTankLeakTestProbeFailureDelay", {"pVal"})
          .Get<&I::get_ConfVolumetricTankLeakRate>(DISPID_TANKMANAGER_CONFVOLUMETRICTANKLEAKRATE,
                                                   "ConfVolumetricTankLeakRate", {"pVal"})
          .Get<&I::get_ConfVolumetricTankLeakTestDeliveryDelay>(
              DISPID_TANKMANAGER_CONFVOLUMETRICTANKLEAKTESTDELIVERYDELAY, "ConfVolumetricTankLeakTestDeliveryDelay",
              {"pVal"})
          .Get<&I::get_ConfVolumetricTankLeakTestActivityDelay>(
              DISPID_TANKMANAGER_CONFVOLUMETRICTANKLEAKTESTACTIVITYDELAY, "ConfVolumetricTankLeakTestActivityDelay",
              {"pVal"})
          .Get<&I::get_ConfVolumetricTankLeakTestPowerFailureDelay>(
              DISPID_TANKMANAGER_CONFVOLUMETRICTANKLEAKTESTPOWERFAILUREDELAY,
              "ConfVolumetricTankLeakTestPowerFailureDelay", {"pVal"})
          .Get<&I::get_ConfVolumetricTankLeakTestProbeFailureDelay>(
              DISPID_TANKMANAGER_CONFVOLUMETRICTANKLEAKTESTPROBEFAILUREDELAY,
              "ConfVolumetricTankLeakTestProbeFailureDelay", {"pVal"})
          .Get<&I::get_ConfMeasuredDensityTolerance>(DISPID_TANKMANAGER_CONFMEASUREDDENSITYTOLERANCE,
                                                     "ConfMeasuredDensityTolerance", {"pVal"})
          .Method<&I::SaveTanksInventory>(DISPID_TANKMANAGER_SAVETANKSINVENTORY, "SaveTanksInventory")
          .Get<&I::get_ConfStaticLeakTestClearAlarm>(DISPID_TANKMANAGER_CONFSTATICLEAKTESTCLEARALARM,
                                                     "ConfStaticLeakTestClearAlarm", {"pVal"})
          .Get<&I::get_ConfEndOfDayTime>(DISPID_TANKMANAGER_CONFENDOFDAYTIME, "ConfEndOfDayTime", {"pVal"})
          .MethodRetval<&I::SaveTanksInventoryWait>(DISPID_TANKMANAGER_SAVETANKSINVENTORYWAIT, "SaveTanksInventoryWait",
                                                    {"pVal"})
          .Method<&I::EndOfPeriodRequest>(DISPID_TANKMANAGER_ENDOFPERIODREQUEST, "EndOfPeriodRequest", {"Type"})
          .Method<&I::EndOfPeriodRequestName>(DISPID_TANKMANAGER_ENDOFPERIODREQUESTNAME, "EndOfPeriodRequestName",
                                              {"Type", "UserId", "PeriodName"})
          .Method<&I::SetBookstock>(DISPID_TANKMANAGER_SETBOOKSTOCK, "SetBookstock",
                                    {"TankId", "Bookstock", "BookstockTemp", "BookstockDensity", "BookstockDensityTemp",
                                     "BookstockNet", "BookstockBaseTemp", "BookstockBaseDensity"})
          .Method<&I::GetBookstock>(
              DISPID_TANKMANAGER_GETBOOKSTOCK, "GetBookstock",
              {"TankId", "Bookstock", "BookstockTemp", "BookstockNet", "BookstockBaseTemp", "BookstockBaseDensity"})
          .Method<&I::SetBookstockDB>(
              DISPID_TANKMANAGER_SETBOOKSTOCKDB, "SetBookstockDB",
              {"DeliveryId", "Bookstock", "BookstockTemp", "BookstockDensity", "BookstockDensityTemp", "BookstockNet",
               "BookstockBaseTemp", "BookstockBaseDensity"})
          .Done();
  // A new manager member needs four matching pieces: the pure virtual method, a DISPID constant,
  // an entry in this chain and an implementation in each concrete class. The highest number in use
  // is 46, so 47 is the next free one. Existing numbers have to stay with their members, because a
  // COM client may carry a DISPID compiled in and would otherwise reach a different member. A new
  // virtual method belongs after the last existing one, since inserting it earlier shifts the
  // vtable slots of those behind it for callers built against the old layout.
  return info;
}

// Describes calls that travel in the opposite direction from the other three interfaces: the
// manager is the caller, and a client that subscribes supplies the object that receives them. Each
// event starts with TankId, so one receiver can serve all tanks and sort by that number. The
// events carry only integers, no measured values: after NewData a client goes back to its tank
// copy, calls DataUpdate and then reads the getters, because without the DataUpdate it would still
// see the previous snapshot.
const zem::com::InterfaceInfo& _ITankManagerEvents::Describe() {
  using E = _ITankManagerEvents;
  // InterfaceKind::Dispatch is passed here and in no other description of this source, since the
  // receiver is reached through Invoke with a DISPID and not through vtable slots. That makes the
  // numbers 1 to 5 and the order of the arguments the whole agreement between the two sides. All
  // entries are Methods because an event hands no value back. Status is a signed 32-bit parameter
  // although the TANK_DATA_ flags are unsigned: TANK_DATA_CONNECTION with TANK_DATA_PRODUCT is
  // 0x80000001, which arrives as -2147483647. A receiver should convert it to unsigned and test
  // single bits, never check for a value above zero.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<E>("_ITankManagerEvents", zem::com::InterfaceKind::Dispatch)
          .Method<&E::NewData>(DISPID_TANKEVENTS_NEWDATA, "NewData", {"TankId", "Status"})
          .Method<&E::NewConfiguration>(DISPID_TANKEVENTS_NEWCONFIGURATION, "NewConfiguration", {"TankId", "Status"})
          .Method<&E::NewTankTLTRequest>(DISPID_TANKEVENTS_NEWTANKTLTREQUEST, "NewTankTLTRequest",
                                         {"TankId", "TLTType"})
          .Method<&E::NewReport>(DISPID_TANKEVENTS_NEWREPORT, "NewReport", {"TankId", "ReportType", "ReportId"})
          .Method<&E::NewEndOfPeriodRequest>(DISPID_TANKEVENTS_NEWENDOFPERIODREQUEST, "NewEndOfPeriodRequest",
                                             {"TankId", "RequestType"})
          .Done();
  // The second argument has a different meaning in each event, so a handler has to select by
  // DISPID before it interprets the number. A 4 is TANK_DATA_TEMPERATURE as the Status of NewData,
  // but TANK_REPORT_DAY as the ReportType of NewReport. NewReport is also the only event with
  // three arguments; the others have two. Adding or reordering parameters of an existing event
  // would break receivers that already unpack the present list, so a new number is the way to
  // carry more data.
  return info;
}
