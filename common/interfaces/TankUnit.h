// Interfaces of the tank inventory (type library TANKUNITLib, coclass TankManager, ProgID
// "TankUnit.TankManager", one object per process inside the service host).
//
// ITankManager: so far the module commands (Reload, Start, Stop) and TankByIdVB; its other
// tank and group members join with the tank objects. ITank: the members read so far, in
// the interface's DISPID order (a client copy's snapshot; Volume2Level acts on the live
// tank). _ITankManagerEvents are fired on the tank
// manager's worker (NewConfiguration on the thread of the module command).
//
// No LIBID of TANKUNITLib is fixed where this system's interfaces are defined: the value
// below is this build's own, for the registration of the library only (the host finds
// ITankManager by name in it). The CLSID and both IIDs are the registered ones.
#pragma once

#include <cstdint>

#include "common/interfaces/ModuleControl.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Guid.h"

inline constexpr GUID LIBID_TANKUNITLib = zem::com::MakeGuid("{5C0B7E2D-4A19-4F63-9E8A-1D2F7C3B6A50}");
inline constexpr CLSID CLSID_TankManager = zem::com::MakeGuid("{93F59FAC-22E0-4C2D-AE7C-A37F9B544E92}");
inline constexpr const char* kTankManagerProgId = "TankUnit.TankManager";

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

inline constexpr DISPID DISPID_TANK_CONFUSEPUMPDATA = 9;
inline constexpr DISPID DISPID_TANK_CONFMAXVOLUME = 17;
inline constexpr DISPID DISPID_TANK_DATASTATUS = 29;
inline constexpr DISPID DISPID_TANK_DATAPRODUCTLEVEL = 30;
inline constexpr DISPID DISPID_TANK_DATAWATERLEVEL = 32;
inline constexpr DISPID DISPID_TANK_DATAGROSSTANKVOLUME = 35;
inline constexpr DISPID DISPID_TANK_DATAWATERVOLUME = 36;
inline constexpr DISPID DISPID_TANK_VOLUME2LEVEL = 67;

struct ITank : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{612F378A-69F7-4785-B6E0-259826723553}");
  virtual HRESULT get_ConfUsePumpData(std::int32_t* pVal) = 0;
  virtual HRESULT get_ConfMaxVolume(double* pVal) = 0;
  virtual HRESULT get_DataStatus(std::uint32_t* pVal) = 0;
  virtual HRESULT get_DataProductLevel(double* pVal) = 0;
  virtual HRESULT get_DataWaterLevel(double* pVal) = 0;
  virtual HRESULT get_DataGrossTankVolume(double* pVal) = 0;
  virtual HRESULT get_DataWaterVolume(double* pVal) = 0;
  virtual HRESULT Volume2Level(double Volume, double* pVal) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& ITank::Describe() {
  using I = ITank;
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("ITank")
          .Get<&I::get_ConfUsePumpData>(DISPID_TANK_CONFUSEPUMPDATA, "ConfUsePumpData")
          .Get<&I::get_ConfMaxVolume>(DISPID_TANK_CONFMAXVOLUME, "ConfMaxVolume")
          .Get<&I::get_DataStatus>(DISPID_TANK_DATASTATUS, "DataStatus")
          .Get<&I::get_DataProductLevel>(DISPID_TANK_DATAPRODUCTLEVEL, "DataProductLevel")
          .Get<&I::get_DataWaterLevel>(DISPID_TANK_DATAWATERLEVEL, "DataWaterLevel")
          .Get<&I::get_DataGrossTankVolume>(DISPID_TANK_DATAGROSSTANKVOLUME, "DataGrossTankVolume")
          .Get<&I::get_DataWaterVolume>(DISPID_TANK_DATAWATERVOLUME, "DataWaterVolume")
          .MethodRetval<&I::Volume2Level>(DISPID_TANK_VOLUME2LEVEL, "Volume2Level", {"Volume", "pVal"})
          .Done();
  return info;
}

inline constexpr DISPID DISPID_TANKMANAGER_TANKBYIDVB = 7;

struct ITankManager : IModuleControl {
  using BaseInterface = IModuleControl;
  static constexpr IID kIid = zem::com::MakeGuid("{433CF135-EBF5-4C8A-9EC7-6A59F3694905}");
  // The tank with that id as a new client copy: E_ACCESSDENIED unless started, E_FAIL
  // when there is none; *pp is null after a failure.
  virtual HRESULT get_TankByIdVB(std::int32_t Id, ITank** pp) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

inline const zem::com::InterfaceInfo& ITankManager::Describe() {
  using I = ITankManager;
  static const zem::com::InterfaceInfo& info =
      zem::DescribeModuleControl(zem::com::Describer<I>("ITankManager"), "nState")
          .Get<&I::get_TankByIdVB>(DISPID_TANKMANAGER_TANKBYIDVB, "TankByIdVB", {"Id", "pp"})
          .Done();
  return info;
}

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

inline const zem::com::InterfaceInfo& _ITankManagerEvents::Describe() {
  using E = _ITankManagerEvents;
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
  return info;
}
