// Interfaces of the tank inventory (type library TANKUNITLib): the manager TankManager
// ("TankUnit.TankManager", one object per process inside the service host), the tank
// objects Tank ("TankUnit.Tank": client copies that the manager hands out) and the
// manager's events. Each interface is described once below; dispatch, typed calls and the
// proxies of other processes come from that description.
//
// Rules of the members, as the comments name them:
//  S  set-up value the copy holds; S_OK.
//  D  down rule: NaN while the snapshot's DataStatus has 0x1 (tank down), else the value;
//     S_OK in both cases.
//  I  indexed: an index outside its range gives E_FAIL with the out value written (the
//     value the comment names); inside S_OK.
//  A  by meter address: slots 0..3 are ConfDensityAddress 0..3, slot 4 the reference
//     meter; an address no slot holds gives E_FAIL with 0 (0.0).
//  L  live operation: runs on the live tank under the manager's tank-list lock; E_FAIL
//     once the live tank was taken out of the list (SaveTankInventoryWait: in its value).
//  K  read under the manager's tank-list lock.
//  C  manager setting, copied under the tank-list lock; S_OK.
//  W  writer rule: logged with the caller's pid and program; refused (E_ACCESSDENIED) for
//     a program that the TankUnit key's Writers list does not name.
// "published": the density passes through the tank's published density form. Getters
// without K or L read the copy's snapshot, which changes only with DataUpdate. Members
// of tank groups, timed leak tests, chart calibration and book stock answer E_NOTIMPL.
//
// No LIBID of TANKUNITLib is fixed where this system's interfaces are defined: the value
// below is this build's own, for the registration of the library only (the host finds
// ITankManager by name in it). The CLSIDs and the IIDs are the registered ones.
#pragma once

#include <cstdint>

#include "common/interfaces/ModuleControl.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

inline constexpr GUID LIBID_TANKUNITLib = zem::com::MakeGuid("{5C0B7E2D-4A19-4F63-9E8A-1D2F7C3B6A50}");
inline constexpr CLSID CLSID_TankManager = zem::com::MakeGuid("{93F59FAC-22E0-4C2D-AE7C-A37F9B544E92}");
inline constexpr const char* kTankManagerProgId = "TankUnit.TankManager";
inline constexpr CLSID CLSID_Tank = zem::com::MakeGuid("{E73F8501-CF6E-4507-BB57-93AB3E0F3CD5}");
inline constexpr const char* kTankProgId = "TankUnit.Tank";

// Status bits of NewData (TankDataFlags); a tank's pending input uses the same layout.
inline constexpr std::uint32_t TANK_DATA_PRODUCT = 0x1;
inline constexpr std::uint32_t TANK_DATA_WATER = 0x2;
inline constexpr std::uint32_t TANK_DATA_TEMPERATURE = 0x4;
inline constexpr std::uint32_t TANK_DATA_PERIODIC = 0x8;
inline constexpr std::uint32_t TANK_DATA_SALES_STATUS = 0x10;
inline constexpr std::uint32_t TANK_DATA_SALES_DATA = 0x20;
inline constexpr std::uint32_t TANK_DATA_PROBE_EVENT = 0x08000000;
inline constexpr std::uint32_t TANK_DATA_REFERENCE_DENSITY = 0x10000000;
inline constexpr std::uint32_t TANK_DATA_DENSITY = 0x20000000;
inline constexpr std::uint32_t TANK_DATA_NO_PROBE_DATA = 0x40000000;
inline constexpr std::uint32_t TANK_DATA_CONNECTION = 0x80000000;
inline constexpr std::uint32_t TANK_DATA_PROBE_INPUT = 0xD8000007;

// ReportType of NewReport.
inline constexpr std::int32_t TANK_REPORT_HOURLY = 1;
inline constexpr std::int32_t TANK_REPORT_SHIFT = 2;
inline constexpr std::int32_t TANK_REPORT_DAY = 4;
inline constexpr std::int32_t TANK_REPORT_CHART = 8;
inline constexpr std::int32_t TANK_REPORT_LEAK_TEST = 16;
inline constexpr std::int32_t TANK_REPORT_INVENTORY = 32;
inline constexpr std::int32_t TANK_REPORT_DELIVERY_START = 64;
inline constexpr std::int32_t TANK_REPORT_DELIVERY_PROVISIONAL_END = 128;
inline constexpr std::int32_t TANK_REPORT_DELIVERY_END = 256;
inline constexpr std::int32_t TANK_REPORT_BOOKSTOCK = 512;

// DataStatus bits read outside the tank inventory.
inline constexpr std::uint32_t TANK_STATUS_PROBE_DOWN = 0x1;
inline constexpr std::uint32_t TANK_STATUS_DELIVERY = 0x4;
inline constexpr std::uint32_t TANK_STATUS_WATER_HIGH_HIGH = 0xC0800;
inline constexpr std::uint32_t TANK_STATUS_PRODUCT_LOW = 0x4000;
inline constexpr std::uint32_t TANK_STATUS_PRODUCT_LOW_LOW = 0x8000;
inline constexpr std::uint32_t TANK_STATUS_ACTIVITY_HOLD = 0x600000;

inline constexpr DISPID DISPID_TANK_ID = 1;
inline constexpr DISPID DISPID_TANK_ADDRESS = 2;
inline constexpr DISPID DISPID_TANK_CONFGROUPID = 3;
inline constexpr DISPID DISPID_TANK_CONFNAME = 4;
inline constexpr DISPID DISPID_TANK_CONFPRODUCTID = 5;
inline constexpr DISPID DISPID_TANK_CONFPRODUCTNAME = 6;
inline constexpr DISPID DISPID_TANK_CONFUSEBOTTOMTHERMISTOR = 7;
inline constexpr DISPID DISPID_TANK_CONFWATERFLOATTYPE = 8;
inline constexpr DISPID DISPID_TANK_CONFUSEPUMPDATA = 9;
inline constexpr DISPID DISPID_TANK_CONFPRODUCTOFFSET = 10;
inline constexpr DISPID DISPID_TANK_CONFWATEROFFSET = 11;
inline constexpr DISPID DISPID_TANK_CONFENTEREDPRODUCTDENSITY = 12;
inline constexpr DISPID DISPID_TANK_CONFDENSITYTEMPERATURE = 13;
inline constexpr DISPID DISPID_TANK_CONFGLASSHYDROMETER = 14;
inline constexpr DISPID DISPID_TANK_CONFSHAPE = 15;
inline constexpr DISPID DISPID_TANK_CONFDIAMETER = 16;
inline constexpr DISPID DISPID_TANK_CONFMAXVOLUME = 17;
inline constexpr DISPID DISPID_TANK_CONFSAFEVOLUME = 18;
inline constexpr DISPID DISPID_TANK_CONFENDSRADIUS = 19;
inline constexpr DISPID DISPID_TANK_CONFCORRECTIONTABLELEVEL = 20;
inline constexpr DISPID DISPID_TANK_CONFCORRECTIONTABLEVOLUME = 21;
inline constexpr DISPID DISPID_TANK_CONFMINDELIVERYTHRESHOLD = 22;
inline constexpr DISPID DISPID_TANK_CONFENDDELIVERYTHRESHOLD = 23;
inline constexpr DISPID DISPID_TANK_CONFSTABLEDELIVERYTIMER = 24;
inline constexpr DISPID DISPID_TANK_CONFUNSTABLEDELIVERYTIMER = 25;
inline constexpr DISPID DISPID_TANK_CONFTIMEDLEAKTESTVOLUMEPERCENT = 26;
inline constexpr DISPID DISPID_TANK_CONFAUTOTIMEDLEAKTESTTYPE = 27;
inline constexpr DISPID DISPID_TANK_CONFVOLUMETRICTIMEDLEAKTESTVOLUMEPERCENT = 28;
inline constexpr DISPID DISPID_TANK_DATASTATUS = 29;
inline constexpr DISPID DISPID_TANK_DATAPRODUCTLEVEL = 30;
inline constexpr DISPID DISPID_TANK_DATAFINEPRODUCTLEVEL = 31;
inline constexpr DISPID DISPID_TANK_DATAWATERLEVEL = 32;
inline constexpr DISPID DISPID_TANK_DATAPRODUCTDENSITY = 33;
inline constexpr DISPID DISPID_TANK_DATAAVERAGETEMPERATURE = 34;
inline constexpr DISPID DISPID_TANK_DATAGROSSTANKVOLUME = 35;
inline constexpr DISPID DISPID_TANK_DATAWATERVOLUME = 36;
inline constexpr DISPID DISPID_TANK_DATAGROSSPRODUCTVOLUME = 37;
inline constexpr DISPID DISPID_TANK_DATANETTANKVOLUME = 38;
inline constexpr DISPID DISPID_TANK_DATANETPRODUCTVOLUME = 39;
inline constexpr DISPID DISPID_TANK_DATAPRODUCTWEIGHT = 40;
inline constexpr DISPID DISPID_TANK_DATAULLAGE = 41;
inline constexpr DISPID DISPID_TANK_DATAUPDATE = 42;
inline constexpr DISPID DISPID_TANK_DATATEMPERATURE = 43;
inline constexpr DISPID DISPID_TANK_DATATHERMISTORPOSITION = 44;
inline constexpr DISPID DISPID_TANK_DATATEMPERATUREMEASURETIME = 45;
inline constexpr DISPID DISPID_TANK_DATAPRODUCTMEASURETIME = 46;
inline constexpr DISPID DISPID_TANK_DATAWATERMEASURETIME = 47;
inline constexpr DISPID DISPID_TANK_DATADENSITYMEASURETIME = 48;
inline constexpr DISPID DISPID_TANK_LEVEL2VOLUME = 49;
inline constexpr DISPID DISPID_TANK_VOLUME2NETVOLUME = 50;
inline constexpr DISPID DISPID_TANK_RUNTIMEDLEAKTEST = 51;
inline constexpr DISPID DISPID_TANK_STOPTIMEDLEAKTEST = 52;
inline constexpr DISPID DISPID_TANK_SAVETANKINVENTORY = 53;
inline constexpr DISPID DISPID_TANK_RUNCALIBRATION = 54;
inline constexpr DISPID DISPID_TANK_STOPCALIBRATION = 55;
inline constexpr DISPID DISPID_TANK_ALLOWTESTVEND = 56;
inline constexpr DISPID DISPID_TANK_DATACALIBRATIONSTATUS = 57;
inline constexpr DISPID DISPID_TANK_DATADENSITYVALUE = 58;
inline constexpr DISPID DISPID_TANK_CONFSERIALIZE = 59;
inline constexpr DISPID DISPID_TANK_CONFTIMEDLEAKTESTDURATION = 60;
inline constexpr DISPID DISPID_TANK_CONFVOLUMETRICTIMEDLEAKTESTDURATION = 61;
inline constexpr DISPID DISPID_TANK_CONFAUTOTIMEDLEAKTESTDURATION = 62;
inline constexpr DISPID DISPID_TANK_CONFAUTOTIMEDLEAKTESTVOLUMEPERCENT = 63;
inline constexpr DISPID DISPID_TANK_DATAPRODUCTBASEDENSITY = 64;
inline constexpr DISPID DISPID_TANK_DATAMEASUREDDENSITY = 65;
inline constexpr DISPID DISPID_TANK_DATAMEASUREDBASEDENSITY = 66;
inline constexpr DISPID DISPID_TANK_VOLUME2LEVEL = 67;
inline constexpr DISPID DISPID_TANK_SAVETANKINVENTORYWAIT = 68;
inline constexpr DISPID DISPID_TANK_DATADENSITYSTATUSEX = 69;
inline constexpr DISPID DISPID_TANK_DATADENSITYVALUEBYADDRESS = 70;
inline constexpr DISPID DISPID_TANK_DATADENSITYMEASURETIMEBYADDRESS = 71;
inline constexpr DISPID DISPID_TANK_DATADENSITYSTATUSEXBYADDRESS = 72;
inline constexpr DISPID DISPID_TANK_DATADENSITYBASEVALUE = 73;
inline constexpr DISPID DISPID_TANK_DATADENSITYBASEVALUEBYADDRESS = 74;
inline constexpr DISPID DISPID_TANK_DATABASETEMPERATURE = 75;
inline constexpr DISPID DISPID_TANK_DATANUMBEROFFLOAT = 76;
inline constexpr DISPID DISPID_TANK_DATASTATICSTATUS = 77;
inline constexpr DISPID DISPID_TANK_DATAPRODUCTSTATUS = 78;
inline constexpr DISPID DISPID_TANK_DATAWATERSTATUS = 79;
inline constexpr DISPID DISPID_TANK_DATATEMPERATURESTATUS = 80;
inline constexpr DISPID DISPID_TANK_DATADENSITYSTATUS = 81;
inline constexpr DISPID DISPID_TANK_DATAPRODUCTERRCOUNT = 82;
inline constexpr DISPID DISPID_TANK_DATAWATERERRCOUNT = 83;
inline constexpr DISPID DISPID_TANK_DATATEMPERATUREERRCOUNT = 84;
inline constexpr DISPID DISPID_TANK_DATADENSITYERRCOUNT = 85;
inline constexpr DISPID DISPID_TANK_DATALINEARTEMPERATUREFACTOR = 86;
inline constexpr DISPID DISPID_TANK_DATADENSITYLEVEL = 87;
inline constexpr DISPID DISPID_TANK_DATADENSITYLEVELBYADDRESS = 88;
inline constexpr DISPID DISPID_TANK_DATADENSITYTEMPERATURE = 89;
inline constexpr DISPID DISPID_TANK_DATADENSITYTEMPERATUREBYADDRESS = 90;
inline constexpr DISPID DISPID_TANK_CONFDENSITYADDRESS = 91;
inline constexpr DISPID DISPID_TANK_DATATLTTYPE = 92;
inline constexpr DISPID DISPID_TANK_CONFTANKEXPANSIONCOEFFICIENT = 93;
inline constexpr DISPID DISPID_TANK_LEVEL2VOLUMESTRAPPING = 94;
inline constexpr DISPID DISPID_TANK_DATAWATERLEVELPOSITIVE = 95;
inline constexpr DISPID DISPID_TANK_DATAMEASUREDAEFDENSITY = 96;
inline constexpr DISPID DISPID_TANK_DATAMEASUREDAEFBASEDENSITY = 97;
inline constexpr DISPID DISPID_TANK_DATADENSITYSTATUSBYADDRESS = 98;
inline constexpr DISPID DISPID_TANK_DATADENSITYIDBYADDRESS = 99;
inline constexpr DISPID DISPID_TANK_LEVEL2VOLUMEREFERENCE = 100;
inline constexpr DISPID DISPID_TANK_DATANUMBEROFTHERMISTOR = 101;
inline constexpr DISPID DISPID_TANK_TESTVENDTHRESHOLD = 102;
inline constexpr DISPID DISPID_TANK_TESTVENDVALUE = 103;
inline constexpr DISPID DISPID_TANK_DATASALES = 104;
inline constexpr DISPID DISPID_TANK_DATASALESCOMPENSATED = 105;
inline constexpr DISPID DISPID_TANK_DATARECONCILIATIONSTATUS = 106;
inline constexpr DISPID DISPID_TANK_CONFUSETHEORETICALCHART = 107;
inline constexpr DISPID DISPID_TANK_CAPABILITY = 108;

struct ITank : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{612F378A-69F7-4785-B6E0-259826723553}");
  virtual HRESULT get_Id(std::int32_t* pVal) = 0;                                     // 1: K
  virtual HRESULT get_Address(std::uint32_t* pVal) = 0;                               // 2: K
  virtual HRESULT get_ConfGroupId(std::int32_t* pVal) = 0;                            // 3: S
  virtual HRESULT get_ConfName(zem::com::Bstr* pVal) = 0;                             // 4: S; null when empty
  virtual HRESULT get_ConfProductId(std::uint32_t* pVal) = 0;                         // 5: S
  virtual HRESULT get_ConfProductName(zem::com::Bstr* pVal) = 0;                      // 6: S; null when empty
  virtual HRESULT get_ConfUseBottomThermistor(std::int32_t* pVal) = 0;                // 7: S
  virtual HRESULT get_ConfWaterFloatType(std::int32_t* pVal) = 0;                     // 8: S
  virtual HRESULT get_ConfUsePumpData(std::int32_t* pVal) = 0;                        // 9: S
  virtual HRESULT get_ConfProductOffset(double* pVal) = 0;                            // 10: S
  virtual HRESULT get_ConfWaterOffset(double* pVal) = 0;                              // 11: S
  virtual HRESULT get_ConfEnteredProductDensity(double* pVal) = 0;                    // 12: S
  virtual HRESULT get_ConfDensityTemperature(double* pVal) = 0;                       // 13: S
  virtual HRESULT get_ConfGlassHydrometer(std::int32_t* pVal) = 0;                    // 14: S
  virtual HRESULT get_ConfShape(std::int32_t* pVal) = 0;                              // 15: S
  virtual HRESULT get_ConfDiameter(double* pVal) = 0;                                 // 16: S
  virtual HRESULT get_ConfMaxVolume(double* pVal) = 0;                                // 17: S
  virtual HRESULT get_ConfSafeVolume(double* pVal) = 0;                               // 18: S
  virtual HRESULT get_ConfEndsRadius(double* pVal) = 0;                               // 19: S
  virtual HRESULT get_ConfCorrectionTableLevel(std::int32_t Idx, float* pVal) = 0;    // 20: I: 0..1999, NaN outside
  virtual HRESULT get_ConfCorrectionTableVolume(std::int32_t Idx, double* pVal) = 0;  // 21: I: 0..1999, NaN outside
  virtual HRESULT get_ConfMinDeliveryThreshold(double* pVal) = 0;                     // 22: S
  virtual HRESULT get_ConfEndDeliveryThreshold(double* pVal) = 0;                     // 23: S
  virtual HRESULT get_ConfStableDeliveryTimer(std::int16_t* pVal) = 0;                // 24: S
  virtual HRESULT get_ConfUnstableDeliveryTimer(std::int16_t* pVal) = 0;              // 25: S
  virtual HRESULT get_ConfTimedLeakTestVolumePercent(double* pVal) = 0;               // 26: S
  virtual HRESULT get_ConfAutoTimedLeakTestType(std::int32_t* pVal) = 0;              // 27: S
  virtual HRESULT get_ConfVolumetricTimedLeakTestVolumePercent(double* pVal) = 0;     // 28: S
  virtual HRESULT get_DataStatus(std::uint32_t* pVal) = 0;                            // 29
  virtual HRESULT get_DataProductLevel(double* pVal) = 0;                             // 30: D
  virtual HRESULT get_DataFineProductLevel(double* pVal) = 0;                         // 31: D
  virtual HRESULT get_DataWaterLevel(double* pVal) = 0;                               // 32: D
  virtual HRESULT get_DataProductDensity(double* pVal) = 0;                           // 33: D, published
  virtual HRESULT get_DataAverageTemperature(double* pVal) = 0;                       // 34: D
  virtual HRESULT get_DataGrossTankVolume(double* pVal) = 0;                          // 35: D
  virtual HRESULT get_DataWaterVolume(double* pVal) = 0;                              // 36: D
  virtual HRESULT get_DataGrossProductVolume(double* pVal) = 0;                       // 37: D
  virtual HRESULT get_DataNetTankVolume(double* pVal) = 0;                            // 38: D
  virtual HRESULT get_DataNetProductVolume(double* pVal) = 0;                         // 39: D
  virtual HRESULT get_DataProductWeight(double* pVal) = 0;                            // 40: D
  virtual HRESULT get_DataUllage(double* pVal) = 0;                                   // 41: D
  virtual HRESULT DataUpdate() = 0;  // 42: refreshes the copy from the live tank under the tank-list lock
  virtual HRESULT get_DataTemperature(std::int32_t Idx, double* pVal) = 0;         // 43: D, then I: 0..5, NaN outside
  virtual HRESULT get_DataThermistorPosition(std::int32_t Idx, double* pVal) = 0;  // 44: I: 0..5, NaN outside
  virtual HRESULT get_DataTemperatureMeasureTime(std::uint32_t* pVal) = 0;         // 45
  virtual HRESULT get_DataProductMeasureTime(std::uint32_t* pVal) = 0;             // 46
  virtual HRESULT get_DataWaterMeasureTime(std::uint32_t* pVal) = 0;               // 47
  virtual HRESULT get_DataDensityMeasureTime(std::int32_t Idx, std::uint32_t* pVal) = 0;  // 48: I: 0..4, 0 outside
  virtual HRESULT Level2Volume(double Level, double* pVal) = 0;                           // 49: L
  virtual HRESULT Volume2NetVolume(
      double Volume, double Temperature, double Density,
      double* pVal) = 0;  // 50: L; NaN and E_INVALIDARG without a usable temperature or density
  virtual HRESULT RunTimedLeakTest(std::int32_t Type) = 0;                   // 51: L; timed leak test
  virtual HRESULT StopTimedLeakTest(std::int32_t Type) = 0;                  // 52: L; timed leak test
  virtual HRESULT SaveTankInventory() = 0;                                   // 53: L; requests an inventory row
  virtual HRESULT RunCalibration(std::int32_t Type) = 0;                     // 54: L; chart calibration
  virtual HRESULT StopCalibration() = 0;                                     // 55: L; chart calibration
  virtual HRESULT AllowTestVend() = 0;                                       // 56: L; chart calibration
  virtual HRESULT get_DataCalibrationStatus(std::uint32_t* pVal) = 0;        // 57: the copy's calculated state
  virtual HRESULT get_DataDensityValue(std::int32_t Idx, double* pVal) = 0;  // 58: I: 0..4, 0.0 outside; published
  virtual HRESULT get_ConfSerialize(std::uint32_t* pVal) = 0;                // 59: K
  virtual HRESULT get_ConfTimedLeakTestDuration(std::int16_t* pVal) = 0;     // 60: S
  virtual HRESULT get_ConfVolumetricTimedLeakTestDuration(std::int16_t* pVal) = 0;  // 61: S
  virtual HRESULT get_ConfAutoTimedLeakTestDuration(std::int16_t* pVal) = 0;        // 62: S
  virtual HRESULT get_ConfAutoTimedLeakTestVolumePercent(double* pVal) = 0;         // 63: S
  virtual HRESULT get_DataProductBaseDensity(double* pVal) = 0;                     // 64: D, published
  virtual HRESULT get_DataMeasuredDensity(double* pVal) = 0;                        // 65: D, published
  virtual HRESULT get_DataMeasuredBaseDensity(double* pVal) = 0;                    // 66: D, published
  virtual HRESULT Volume2Level(double Volume, double* pVal) = 0;                    // 67: L
  virtual HRESULT SaveTankInventoryWait(
      std::uint32_t* pVal) = 0;  // 68: L; 0 when the row was stored, E_FAIL as value otherwise
  virtual HRESULT get_DataDensityStatusEx(std::int32_t Idx, std::uint32_t* pVal) = 0;      // 69: I: 0..4, 0 outside
  virtual HRESULT get_DataDensityValueByAddress(std::uint32_t Address, double* pVal) = 0;  // 70: A
  virtual HRESULT get_DataDensityMeasureTimeByAddress(std::uint32_t Address, std::uint32_t* pVal) = 0;  // 71: A
  virtual HRESULT get_DataDensityStatusExByAddress(std::uint32_t Address, std::uint32_t* pVal) = 0;     // 72: A
  virtual HRESULT get_DataDensityBaseValue(std::int32_t Idx, double* pVal) = 0;  // 73: I: 0..4, 0.0 outside; published
  virtual HRESULT get_DataDensityBaseValueByAddress(std::uint32_t Address, double* pVal) = 0;  // 74: A
  virtual HRESULT get_DataBaseTemperature(double* pVal) = 0;                                   // 75
  virtual HRESULT get_DataNumberOfFloat(std::int16_t* pVal) = 0;                               // 76
  virtual HRESULT get_DataStaticStatus(std::uint32_t* pVal) = 0;                               // 77
  virtual HRESULT get_DataProductStatus(std::uint32_t* pVal) = 0;                              // 78
  virtual HRESULT get_DataWaterStatus(std::uint32_t* pVal) = 0;                                // 79
  virtual HRESULT get_DataTemperatureStatus(std::uint32_t* pVal) = 0;                          // 80
  virtual HRESULT get_DataDensityStatus(std::int32_t Idx, std::uint32_t* pVal) = 0;            // 81: I: 0..4, 0 outside
  virtual HRESULT get_DataProductErrCount(std::uint32_t* pVal) = 0;                            // 82
  virtual HRESULT get_DataWaterErrCount(std::uint32_t* pVal) = 0;                              // 83
  virtual HRESULT get_DataTemperatureErrCount(std::uint32_t* pVal) = 0;                        // 84
  virtual HRESULT get_DataDensityErrCount(std::int32_t Idx, std::uint32_t* pVal) = 0;          // 85: I: 0..4, 0 outside
  virtual HRESULT get_DataLinearTemperatureFactor(double* pVal) = 0;                           // 86: D
  virtual HRESULT get_DataDensityLevel(std::int32_t Idx, double* pVal) = 0;                // 87: I: 0..4, 0.0 outside
  virtual HRESULT get_DataDensityLevelByAddress(std::uint32_t Address, double* pVal) = 0;  // 88: A
  virtual HRESULT get_DataDensityTemperature(std::int32_t Idx, double* pVal) = 0;          // 89: I: 0..4, 0.0 outside
  virtual HRESULT get_DataDensityTemperatureByAddress(std::uint32_t Address, double* pVal) = 0;  // 90: A
  virtual HRESULT get_ConfDensityAddress(std::int32_t Idx,
                                         std::uint32_t* pVal) = 0;     // 91: I: 0..4 (4 the reference meter), 0 outside
  virtual HRESULT get_DataTLTType(std::uint32_t* pVal) = 0;            // 92: the copy's calculated state
  virtual HRESULT get_ConfTankExpansionCoefficient(double* pVal) = 0;  // 93: S
  virtual HRESULT Level2VolumeStrapping(double Level, double* pVal) = 0;  // 94: L
  virtual HRESULT get_DataWaterLevelPositive(double* pVal) = 0;           // 95: D; 0.0 for a level not above 0
  virtual HRESULT get_DataMeasuredAefDensity(double* pVal) = 0;           // 96: D
  virtual HRESULT get_DataMeasuredAefBaseDensity(double* pVal) = 0;       // 97: D
  virtual HRESULT get_DataDensityStatusByAddress(std::uint32_t Address, std::uint32_t* pVal) = 0;  // 98: A
  virtual HRESULT get_DataDensityIdByAddress(std::uint32_t Address,
                                             std::int32_t* pVal) = 0;     // 99: the slot 0..4, -1 when none; S_OK
  virtual HRESULT Level2VolumeReference(double Level, double* pVal) = 0;  // 100: L
  virtual HRESULT get_DataNumberOfThermistor(std::int16_t* pVal) = 0;     // 101
  virtual HRESULT get_TestVendThreshold(double* pVal) = 0;                // 102: L; chart calibration
  virtual HRESULT put_TestVendThreshold(double newVal) = 0;               // 102: L; chart calibration
  virtual HRESULT get_TestVendValue(double* pVal) = 0;                    // 103: the copy's calculated state
  virtual HRESULT put_TestVendValue(double newVal) = 0;                   // 103: L; chart calibration
  virtual HRESULT get_DataSales(double* pVal) = 0;                        // 104
  virtual HRESULT get_DataSalesCompensated(double* pVal) = 0;             // 105
  virtual HRESULT get_DataReconciliationStatus(std::uint32_t* pVal) = 0;  // 106: the copy's calculated state
  virtual HRESULT get_ConfUseTheoreticalChart(std::int32_t* pVal) = 0;    // 107: S
  virtual HRESULT get_Capability(std::int32_t* pVal) = 0;                 // 108: bit 31 cleared
  static const zem::com::InterfaceInfo& Describe();
};

inline constexpr DISPID DISPID_TANKMANAGER_NUMBEROFTANKS = 4;
inline constexpr DISPID DISPID_TANKMANAGER_NUMBEROFTANKGROUPS = 5;
inline constexpr DISPID DISPID_TANKMANAGER_TANKVB = 6;
inline constexpr DISPID DISPID_TANKMANAGER_TANKBYIDVB = 7;
inline constexpr DISPID DISPID_TANKMANAGER_TANKBYADDRESSVB = 8;
inline constexpr DISPID DISPID_TANKMANAGER_GROUPVB = 9;
inline constexpr DISPID DISPID_TANKMANAGER_GROUPBYIDVB = 10;
inline constexpr DISPID DISPID_TANKMANAGER_TANK = 11;
inline constexpr DISPID DISPID_TANKMANAGER_TANKBYID = 12;
inline constexpr DISPID DISPID_TANKMANAGER_TANKBYADDRESS = 13;
inline constexpr DISPID DISPID_TANKMANAGER_GROUP = 14;
inline constexpr DISPID DISPID_TANKMANAGER_GROUPBYID = 15;
inline constexpr DISPID DISPID_TANKMANAGER_CONFTANKMINTEMPERATURE = 16;
inline constexpr DISPID DISPID_TANKMANAGER_CONFTANKMAXTEMPERATURE = 17;
inline constexpr DISPID DISPID_TANKMANAGER_CONFTANKMAXTEMPERATUREDIFFERENCE = 18;
inline constexpr DISPID DISPID_TANKMANAGER_CONFTANKREFERENCETEMPERATURE = 19;
inline constexpr DISPID DISPID_TANKMANAGER_CONFTANKBADREADINGLIMIT = 20;
inline constexpr DISPID DISPID_TANKMANAGER_CONFTANKHISTORYTOUSE = 21;
inline constexpr DISPID DISPID_TANKMANAGER_CONFTANKACTIVITYRATE = 22;
inline constexpr DISPID DISPID_TANKMANAGER_CONFTANKDEBOUNCEON = 23;
inline constexpr DISPID DISPID_TANKMANAGER_CONFTANKDEBOUNCEONWEIGHT = 24;
inline constexpr DISPID DISPID_TANKMANAGER_CONFTANKDEBOUNCEOFF = 25;
inline constexpr DISPID DISPID_TANKMANAGER_CONFTANKDEBOUNCEOFFWEIGHT = 26;
inline constexpr DISPID DISPID_TANKMANAGER_CONFTANKLEAKRATE = 27;
inline constexpr DISPID DISPID_TANKMANAGER_CONFTANKLEAKTESTDELIVERYDELAY = 28;
inline constexpr DISPID DISPID_TANKMANAGER_CONFTANKLEAKTESTACTIVITYDELAY = 29;
inline constexpr DISPID DISPID_TANKMANAGER_CONFTANKLEAKTESTPOWERFAILUREDELAY = 30;
inline constexpr DISPID DISPID_TANKMANAGER_CONFTANKLEAKTESTPROBEFAILUREDELAY = 31;
inline constexpr DISPID DISPID_TANKMANAGER_CONFVOLUMETRICTANKLEAKRATE = 32;
inline constexpr DISPID DISPID_TANKMANAGER_CONFVOLUMETRICTANKLEAKTESTDELIVERYDELAY = 33;
inline constexpr DISPID DISPID_TANKMANAGER_CONFVOLUMETRICTANKLEAKTESTACTIVITYDELAY = 34;
inline constexpr DISPID DISPID_TANKMANAGER_CONFVOLUMETRICTANKLEAKTESTPOWERFAILUREDELAY = 35;
inline constexpr DISPID DISPID_TANKMANAGER_CONFVOLUMETRICTANKLEAKTESTPROBEFAILUREDELAY = 36;
inline constexpr DISPID DISPID_TANKMANAGER_CONFMEASUREDDENSITYTOLERANCE = 37;
inline constexpr DISPID DISPID_TANKMANAGER_SAVETANKSINVENTORY = 38;
inline constexpr DISPID DISPID_TANKMANAGER_CONFSTATICLEAKTESTCLEARALARM = 39;
inline constexpr DISPID DISPID_TANKMANAGER_CONFENDOFDAYTIME = 40;
inline constexpr DISPID DISPID_TANKMANAGER_SAVETANKSINVENTORYWAIT = 41;
inline constexpr DISPID DISPID_TANKMANAGER_ENDOFPERIODREQUEST = 42;
inline constexpr DISPID DISPID_TANKMANAGER_ENDOFPERIODREQUESTNAME = 43;
inline constexpr DISPID DISPID_TANKMANAGER_SETBOOKSTOCK = 44;
inline constexpr DISPID DISPID_TANKMANAGER_GETBOOKSTOCK = 45;
inline constexpr DISPID DISPID_TANKMANAGER_SETBOOKSTOCKDB = 46;

// ITankGroup and the coclass TankGroup have no registered identities: clients reach a
// group only through the manager's GroupVB and GroupByIdVB, by IDispatch with these
// DISPIDs. The IID and CLSID below are this build's own (QueryInterface between our own
// objects, the type library entry), as is the coclass's ProgID TankUnit.TankGroup.
inline constexpr DISPID DISPID_TANKGROUP_NUMBEROFTANKS = 1;
inline constexpr DISPID DISPID_TANKGROUP_TANKVB = 2;
inline constexpr DISPID DISPID_TANKGROUP_TANK = 3;
inline constexpr DISPID DISPID_TANKGROUP_ID = 4;
inline constexpr DISPID DISPID_TANKGROUP_CONFMANIFOLDTYPE = 5;
inline constexpr DISPID DISPID_TANKGROUP_CONFNAME = 6;
inline constexpr DISPID DISPID_TANKGROUP_DATAUPDATE = 7;
inline constexpr DISPID DISPID_TANKGROUP_DATAGROUPSTATUS = 8;
inline constexpr DISPID DISPID_TANKGROUP_DATAGROUPAVERAGETEMPERATURE = 9;
inline constexpr DISPID DISPID_TANKGROUP_DATAGROUPWEIGHTEDAVERAGETEMPERATURE = 10;
inline constexpr DISPID DISPID_TANKGROUP_DATAGROUPGROSSVOLUME = 11;
inline constexpr DISPID DISPID_TANKGROUP_DATAGROUPWATERVOLUME = 12;
inline constexpr DISPID DISPID_TANKGROUP_DATAGROUPGROSSPRODUCTVOLUME = 13;
inline constexpr DISPID DISPID_TANKGROUP_DATAGROUPNETPRODUCTVOLUME = 14;
inline constexpr DISPID DISPID_TANKGROUP_DATAGROUPPRODUCTWEIGHT = 15;
inline constexpr DISPID DISPID_TANKGROUP_DATAGROUPPRODUCTID = 16;
inline constexpr DISPID DISPID_TANKGROUP_DATASTATUS = 17;
inline constexpr DISPID DISPID_TANKGROUP_DATAPRODUCTLEVEL = 18;
inline constexpr DISPID DISPID_TANKGROUP_DATAFINEPRODUCTLEVEL = 19;
inline constexpr DISPID DISPID_TANKGROUP_DATAWATERLEVEL = 20;
inline constexpr DISPID DISPID_TANKGROUP_DATAAVERAGETEMPERATURE = 21;
inline constexpr DISPID DISPID_TANKGROUP_DATAGROSSTANKVOLUME = 22;
inline constexpr DISPID DISPID_TANKGROUP_DATAWATERVOLUME = 23;
inline constexpr DISPID DISPID_TANKGROUP_DATAGROSSPRODUCTVOLUME = 24;
inline constexpr DISPID DISPID_TANKGROUP_DATANETPRODUCTVOLUME = 25;
inline constexpr DISPID DISPID_TANKGROUP_DATAPRODUCTWEIGHT = 26;
inline constexpr DISPID DISPID_TANKGROUP_DATAULLAGE = 27;
inline constexpr DISPID DISPID_TANKGROUP_DATAGROUPULLAGE = 28;
inline constexpr DISPID DISPID_TANKGROUP_DATAID = 29;
inline constexpr DISPID DISPID_TANKGROUP_MINCAPABILITY = 30;

// This build's own (see above).
inline constexpr CLSID CLSID_TankGroup = zem::com::MakeGuid("{B8E43F71-2D65-4A0C-9C3E-7F15A2D86B04}");

// A group's values are those computed at its copy or its last DataUpdate; indexed
// getters take a member index 0..count-1: out of range, the f64 getters give NaN,
// DataStatus 2 and DataId 0, all with E_FAIL. TankVB/Tank hand out the live member tank.
struct ITankGroup : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{4A9D2C17-6B3E-4F58-A1D0-93E7C5B2F816}");  // this build's own
  virtual HRESULT NumberOfTanks(std::int32_t* pVal) = 0;                                   // 1
  virtual HRESULT get_TankVB(std::int32_t Idx, ITank** pp) = 0;                            // 2
  virtual HRESULT get_Tank(std::int32_t Idx, const GUID* riid, ITank** pp) = 0;            // 3; riid unused
  virtual HRESULT get_Id(std::int32_t* pVal) = 0;                                          // 4
  virtual HRESULT get_ConfManifoldType(std::int32_t* pVal) = 0;                            // 5
  virtual HRESULT get_ConfName(zem::com::Bstr* pVal) = 0;                                  // 6; null when none
  virtual HRESULT DataUpdate() = 0;                                                        // 7
  virtual HRESULT get_DataGroupStatus(std::uint32_t* pVal) = 0;                            // 8
  virtual HRESULT get_DataGroupAverageTemperature(double* pVal) = 0;                       // 9
  virtual HRESULT get_DataGroupWeightedAverageTemperature(double* pVal) = 0;               // 10
  virtual HRESULT get_DataGroupGrossVolume(double* pVal) = 0;                              // 11
  virtual HRESULT get_DataGroupWaterVolume(double* pVal) = 0;                              // 12
  virtual HRESULT get_DataGroupGrossProductVolume(double* pVal) = 0;                       // 13
  virtual HRESULT get_DataGroupNetProductVolume(double* pVal) = 0;                         // 14
  virtual HRESULT get_DataGroupProductWeight(double* pVal) = 0;                            // 15
  virtual HRESULT get_DataGroupProductId(std::uint32_t* pVal) = 0;                         // 16
  virtual HRESULT get_DataStatus(std::int32_t Idx, std::uint32_t* pVal) = 0;               // 17
  virtual HRESULT get_DataProductLevel(std::int32_t Idx, double* pVal) = 0;                // 18
  virtual HRESULT get_DataFineProductLevel(std::int32_t Idx, double* pVal) = 0;            // 19
  virtual HRESULT get_DataWaterLevel(std::int32_t Idx, double* pVal) = 0;                  // 20
  virtual HRESULT get_DataAverageTemperature(std::int32_t Idx, double* pVal) = 0;          // 21
  virtual HRESULT get_DataGrossTankVolume(std::int32_t Idx, double* pVal) = 0;             // 22
  virtual HRESULT get_DataWaterVolume(std::int32_t Idx, double* pVal) = 0;                 // 23
  virtual HRESULT get_DataGrossProductVolume(std::int32_t Idx, double* pVal) = 0;          // 24
  virtual HRESULT get_DataNetProductVolume(std::int32_t Idx, double* pVal) = 0;            // 25
  virtual HRESULT get_DataProductWeight(std::int32_t Idx, double* pVal) = 0;               // 26
  virtual HRESULT get_DataUllage(std::int32_t Idx, double* pVal) = 0;                      // 27
  virtual HRESULT get_DataGroupUllage(double* pVal) = 0;                                   // 28
  virtual HRESULT get_DataId(std::int32_t Idx, std::int32_t* pVal) = 0;                    // 29
  virtual HRESULT get_MinCapability(std::uint32_t* pVal) = 0;                              // 30; bit 31 clear
  static const zem::com::InterfaceInfo& Describe();
};

// The getter rule (TankVB ... GroupById): E_ACCESSDENIED unless started; the object by
// index, or the first in list order with the id or probe address, as a new client copy;
// E_FAIL when there is none. *pp is null after a failure.
struct ITankManager : IModuleControl {
  using BaseInterface = IModuleControl;
  static constexpr IID kIid = zem::com::MakeGuid("{433CF135-EBF5-4C8A-9EC7-6A59F3694905}");
  // Reload, Start and Stop (IModuleControl) follow rule W.
  virtual HRESULT NumberOfTanks(std::int32_t* pVal) = 0;                            // 4: K; 0 unless started
  virtual HRESULT NumberOfTankGroups(std::int32_t* pVal) = 0;                       // 5: K; 0 unless started
  virtual HRESULT get_TankVB(std::int32_t Idx, ITank** pp) = 0;                     // 6: K; getter rule
  virtual HRESULT get_TankByIdVB(std::int32_t Id, ITank** pp) = 0;                  // 7: K; getter rule
  virtual HRESULT get_TankByAddressVB(std::uint32_t Address, ITank** pp) = 0;       // 8: K; getter rule
  virtual HRESULT get_GroupVB(std::int32_t Idx, IDispatch** pp) = 0;                // 9: tank groups
  virtual HRESULT get_GroupByIdVB(std::int32_t Id, IDispatch** pp) = 0;             // 10: tank groups
  virtual HRESULT get_Tank(std::int32_t Idx, const GUID* riid, ITank** pp) = 0;     // 11: TankVB; riid unused
  virtual HRESULT get_TankById(std::int32_t Id, const GUID* riid, ITank** pp) = 0;  // 12: TankByIdVB; riid unused
  virtual HRESULT get_TankByAddress(std::uint32_t Address, const GUID* riid,
                                    ITank** pp) = 0;  // 13: TankByAddressVB; riid unused
  virtual HRESULT get_Group(std::int32_t Idx, const GUID* riid, IDispatch** pp) = 0;     // 14: tank groups
  virtual HRESULT get_GroupById(std::int32_t Id, const GUID* riid, IDispatch** pp) = 0;  // 15: tank groups
  virtual HRESULT get_ConfTankMinTemperature(double* pVal) = 0;                          // 16: C
  virtual HRESULT get_ConfTankMaxTemperature(double* pVal) = 0;                          // 17: C
  virtual HRESULT get_ConfTankMaxTemperatureDifference(double* pVal) = 0;                // 18: C
  virtual HRESULT get_ConfTankReferenceTemperature(std::int32_t* pVal) = 0;              // 19: C
  virtual HRESULT get_ConfTankBadReadingLimit(std::int16_t* pVal) = 0;  // 20: C; the 8-bit setting widened without sign
  virtual HRESULT get_ConfTankHistoryToUse(std::int16_t* pVal) = 0;     // 21: C
  virtual HRESULT get_ConfTankActivityRate(double* pVal) = 0;           // 22: C
  virtual HRESULT get_ConfTankDebounceOn(std::int16_t* pVal) = 0;       // 23: C
  virtual HRESULT get_ConfTankDebounceOnWeight(std::int16_t* pVal) = 0;                      // 24: C
  virtual HRESULT get_ConfTankDebounceOff(std::int16_t* pVal) = 0;                           // 25: C
  virtual HRESULT get_ConfTankDebounceOffWeight(std::int16_t* pVal) = 0;                     // 26: C
  virtual HRESULT get_ConfTankLeakRate(double* pVal) = 0;                                    // 27: C
  virtual HRESULT get_ConfTankLeakTestDeliveryDelay(std::uint32_t* pVal) = 0;                // 28: C
  virtual HRESULT get_ConfTankLeakTestActivityDelay(std::uint32_t* pVal) = 0;                // 29: C
  virtual HRESULT get_ConfTankLeakTestPowerFailureDelay(std::uint32_t* pVal) = 0;            // 30: C
  virtual HRESULT get_ConfTankLeakTestProbeFailureDelay(std::uint32_t* pVal) = 0;            // 31: C
  virtual HRESULT get_ConfVolumetricTankLeakRate(double* pVal) = 0;                          // 32: C
  virtual HRESULT get_ConfVolumetricTankLeakTestDeliveryDelay(std::uint32_t* pVal) = 0;      // 33: C
  virtual HRESULT get_ConfVolumetricTankLeakTestActivityDelay(std::uint32_t* pVal) = 0;      // 34: C
  virtual HRESULT get_ConfVolumetricTankLeakTestPowerFailureDelay(std::uint32_t* pVal) = 0;  // 35: C
  virtual HRESULT get_ConfVolumetricTankLeakTestProbeFailureDelay(std::uint32_t* pVal) = 0;  // 36: C
  virtual HRESULT get_ConfMeasuredDensityTolerance(
      std::uint32_t* pVal) = 0;              // 37: C; truncated toward zero, 0 without a value
  virtual HRESULT SaveTanksInventory() = 0;  // 38: K; every tank requests an inventory row
  virtual HRESULT get_ConfStaticLeakTestClearAlarm(std::int32_t* pVal) = 0;  // 39: always 0
  virtual HRESULT get_ConfEndOfDayTime(std::int16_t* pVal) = 0;              // 40: C
  virtual HRESULT SaveTanksInventoryWait(
      std::uint32_t* pVal) = 0;  // 41: K; 0 when every requested row was stored, E_FAIL as value otherwise
  virtual HRESULT EndOfPeriodRequest(std::int32_t Type) = 0;  // 42: W; end-of-period service, user -1, no name
  virtual HRESULT EndOfPeriodRequestName(std::int32_t Type, std::int32_t UserId,
                                         const zem::com::Bstr& PeriodName) = 0;  // 43: W; end-of-period service
  virtual HRESULT SetBookstock(std::int32_t TankId, double Bookstock, double BookstockTemp, double BookstockDensity,
                               double BookstockDensityTemp, zem::com::Variant* BookstockNet,
                               zem::com::Variant* BookstockBaseTemp,
                               zem::com::Variant* BookstockBaseDensity) = 0;  // 44: W; book stock
  virtual HRESULT GetBookstock(std::int32_t TankId, zem::com::Variant* Bookstock, zem::com::Variant* BookstockTemp,
                               zem::com::Variant* BookstockNet, zem::com::Variant* BookstockBaseTemp,
                               zem::com::Variant* BookstockBaseDensity) = 0;  // 45: book stock
  virtual HRESULT SetBookstockDB(std::int32_t DeliveryId, double Bookstock, double BookstockTemp,
                                 double BookstockDensity, double BookstockDensityTemp, zem::com::Variant* BookstockNet,
                                 zem::com::Variant* BookstockBaseTemp,
                                 zem::com::Variant* BookstockBaseDensity) = 0;  // 46: W; book stock
  static const zem::com::InterfaceInfo& Describe();
};

inline constexpr DISPID DISPID_TANKEVENTS_NEWDATA = 1;
inline constexpr DISPID DISPID_TANKEVENTS_NEWCONFIGURATION = 2;
inline constexpr DISPID DISPID_TANKEVENTS_NEWTANKTLTREQUEST = 3;
inline constexpr DISPID DISPID_TANKEVENTS_NEWREPORT = 4;
inline constexpr DISPID DISPID_TANKEVENTS_NEWENDOFPERIODREQUEST = 5;

// The source interface of the tank manager (a dispinterface: fired through Invoke).
struct _ITankManagerEvents : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{7DA4B338-3C9A-4569-8BFD-41FB4852B290}");
  virtual HRESULT NewData(std::int32_t TankId, std::int32_t Status) = 0;
  virtual HRESULT NewConfiguration(std::int32_t TankId, std::int32_t Status) = 0;
  virtual HRESULT NewTankTLTRequest(std::int32_t TankId, std::int32_t TLTType) = 0;
  virtual HRESULT NewReport(std::int32_t TankId, std::int32_t ReportType, std::int32_t ReportId) = 0;
  virtual HRESULT NewEndOfPeriodRequest(std::int32_t TankId, std::int32_t RequestType) = 0;
  static const zem::com::InterfaceInfo& Describe();
};
