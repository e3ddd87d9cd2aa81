// The descriptions of the interfaces declared in ZOVUnit.h, compiled once for the library
// that every module, fake and client links.
#include "common/interfaces/ZOVUnit.h"
#include "common/interfaces/ModuleControlDescription.h"
#include "platform/com/Describer.h"

// Describes the tested tank, the leak detection manager and the manager's event interface, so that
// clients can reach members through IDispatch by DISPID. Each function builds its table once, on
// its first call, and hands out the same static object afterwards. The tables must agree with the
// header in number, name and parameter order, because a caller working by number has no C++
// signature to check against.
const zem::com::InterfaceInfo& IZovTank::Describe() {
  using I = IZovTank;
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("IZovTank")
          .Method<&I::ResetAlgorithm>(DISPID_ZOVTANK_RESETALGORITHM, "ResetAlgorithm")
          .Get<&I::get_DetectedLCMode>(DISPID_ZOVTANK_DETECTEDLCMODE, "DetectedLCMode", {"pVal"})
          .Get<&I::get_ConfiguredLCMode>(DISPID_ZOVTANK_CONFIGUREDLCMODE, "ConfiguredLCMode", {"pVal"})
          .Get<&I::get_CurrentZovTest>(DISPID_ZOVTANK_CURRENTZOVTEST, "CurrentZovTest", {"pVal"})
          .Get<&I::get_LastZovTest>(DISPID_ZOVTANK_LASTZOVTEST, "LastZovTest", {"pVal"})
          .Get<&I::get_MaintenanceMode>(DISPID_ZOVTANK_MAINTENANCEMODE, "MaintenanceMode", {"pVal"})
          .Done();
  return info;
}

const zem::com::InterfaceInfo& ISLDManager::Describe() {
  using I = ISLDManager;
  // The inherited module commands come first, and the manager's own numbers run from 4 to 12.
  // NumberOfTanks, OfflineMode, AlgorithmState and IsLCMode are described as methods although they
  // give back a value, while ById, Tank and GroupById are properties that take an argument.
  static const zem::com::InterfaceInfo& info =
      zem::DescribeModuleControl(zem::com::Describer<I>("ISLDManager"), "State")
          .Method<&I::ResetAlgorithm>(DISPID_SLDMANAGER_RESETALGORITHM, "ResetAlgorithm", {"TankId"})
          .Method<&I::NumberOfTanks>(DISPID_SLDMANAGER_NUMBEROFTANKS, "NumberOfTanks", {"pVal"})
          .Get<&I::get_ById>(DISPID_SLDMANAGER_BYID, "ById", {"Id", "pVal"})
          .Get<&I::get_Tank>(DISPID_SLDMANAGER_TANK, "Tank", {"Index", "pVal"})
          .Method<&I::OfflineMode>(DISPID_SLDMANAGER_OFFLINEMODE, "OfflineMode", {"pVal"})
          .Method<&I::ClearOfflineReports>(DISPID_SLDMANAGER_CLEAROFFLINEREPORTS, "ClearOfflineReports")
          .Get<&I::get_GroupById>(DISPID_SLDMANAGER_GROUPBYID, "GroupById", {"Id", "pVal"})
          .Method<&I::AlgorithmState>(DISPID_SLDMANAGER_ALGORITHMSTATE, "AlgorithmState", {"TankId", "pVal"})
          .Method<&I::IsLCMode>(DISPID_SLDMANAGER_ISLCMODE, "IsLCMode", {"Volume", "pVal"})
          .Done();
  return info;
}

const zem::com::InterfaceInfo& _ISLDManagerEvents::Describe() {
  using E = _ISLDManagerEvents;
  // The name comes from the shared constant because subscribers look this interface up by that
  // text in the registered type library; a separate literal could drift and break the lookup.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<E>(kSLDManagerEventsName, zem::com::InterfaceKind::Dispatch)
          .Method<&E::NewTest>(DISPID_SLDEVENTS_NEWTEST, "NewTest", {"TankId", "TestId"})
          .Done();
  return info;
}
