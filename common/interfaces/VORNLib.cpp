// The descriptions of the interfaces declared in VORNLib.h, compiled once for the
// library that every module, fake and client links.
#include "common/interfaces/VORNLib.h"
#include "common/interfaces/ModuleControlDescription.h"
#include "platform/com/Describer.h"

// Builds the runtime descriptions of a line, its manager and the manager's events, tying each
// DISPID and member name to a C++ member pointer. A builder chain adds the members one after
// another and Done ends it. Each Describe keeps the result in a function-local static, so the
// chain runs on the first call, guarded by the language against concurrent first calls, and later
// calls return the same description. The functions share no other state and can be called in any
// order.
const zem::com::InterfaceInfo& IVORNLine::Describe() {
  using I = IVORNLine;
  // A property that can be read and written takes two entries under one DISPID: Inhibit is 3 for
  // both Get and Put, and the kind of access tells them apart. Keep the pair on the same constant
  // and name.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("IVORNLine")
          .Get<&I::get_JobMode>(DISPID_VORNLINE_JOBMODE, "JobMode")
          .Get<&I::get_NozzleOn>(DISPID_VORNLINE_NOZZLEON, "NozzleOn")
          .Get<&I::get_Inhibit>(DISPID_VORNLINE_INHIBIT, "Inhibit")
          .Put<&I::put_Inhibit>(DISPID_VORNLINE_INHIBIT, "Inhibit", {"newVal"})
          .Get<&I::get_Energize>(DISPID_VORNLINE_ENERGIZE, "Energize")
          .Put<&I::put_Energize>(DISPID_VORNLINE_ENERGIZE, "Energize", {"newVal"})
          .Get<&I::get_TestRequest>(DISPID_VORNLINE_TESTREQUEST, "TestRequest")
          .Put<&I::put_TestRequest>(DISPID_VORNLINE_TESTREQUEST, "TestRequest", {"newVal"})
          .Get<&I::get_TankList>(DISPID_VORNLINE_TANKLIST, "TankList")
          .Get<&I::get_IdleTank>(DISPID_VORNLINE_IDLETANK, "IdleTank")
          .Get<&I::get_AtMaster>(DISPID_VORNLINE_ATMASTER, "AtMaster")
          .Get<&I::get_LastError>(DISPID_VORNLINE_LASTERROR, "LastError")
          .Get<&I::get_Id>(DISPID_VORNLINE_ID, "Id")
          .Get<&I::get_Protected>(DISPID_VORNLINE_PROTECTED, "Protected")
          .Get<&I::get_NumberOfSegments>(DISPID_VORNLINE_NUMBEROFSEGMENTS, "NumberOfSegments")
          .Method<&I::ConditionalClearError>(DISPID_VORNLINE_CONDITIONALCLEARERROR, "ConditionalClearError")
          .Get<&I::get_MasterTank>(DISPID_VORNLINE_MASTERTANK, "MasterTank")
          .Get<&I::get_IsActive>(DISPID_VORNLINE_ISACTIVE, "IsActive")
          .Done();
  return info;
}

const zem::com::InterfaceInfo& IVORND::Describe() {
  using I = IVORND;
  // The chain starts from the inherited module commands, then adds the manager's own members,
  // whose numbers begin at 4. Parameter names follow the C++ declaration, with the out pointer
  // last.
  static const zem::com::InterfaceInfo& info =
      zem::DescribeModuleControl(zem::com::Describer<I>("IVORND"), "nCmd")
          .Get<&I::get_NumberOfLines>(DISPID_VORND_NUMBEROFLINES, "NumberOfLines")
          .Get<&I::get_VORNLine>(DISPID_VORND_VORNLINE, "VORNLine", {"Id", "pVal"})
          .Get<&I::get_VORNLineAt>(DISPID_VORND_VORNLINEAT, "VORNLineAt", {"Idx", "pVal"})
          .Get<&I::get_IsTankActive>(DISPID_VORND_ISTANKACTIVE, "IsTankActive", {"Id", "pVal"})
          .Get<&I::get_IsTankIdle>(DISPID_VORND_ISTANKIDLE, "IsTankIdle", {"Id", "pVal"})
          .Get<&I::get_IsTankMaster>(DISPID_VORND_ISTANKMASTER, "IsTankMaster", {"Id", "pVal"})
          .Get<&I::get_IsLineActive>(DISPID_VORND_ISLINEACTIVE, "IsLineActive", {"Id", "pVal"})
          .Get<&I::get_IsLineAtActive>(DISPID_VORND_ISLINEATACTIVE, "IsLineAtActive", {"Idx", "pVal"})
          .Done();
  return info;
}

const zem::com::InterfaceInfo& _IVORNDEvents::Describe() {
  using E = _IVORNDEvents;
  // Described as a dispatch interface, since sinks receive these events through Invoke. Both
  // arguments of each event are 32-bit integers, so swapped names would still compile; keep Id
  // first, as the declarations have it.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<E>("_IVORNDEvents", zem::com::InterfaceKind::Dispatch)
          .Method<&E::OnChange>(DISPID_VORNEVENTS_ONCHANGE, "OnChange", {"Id", "Status"})
          .Method<&E::OnTank>(DISPID_VORNEVENTS_ONTANK, "OnTank", {"Id", "State"})
          .Method<&E::OnSelect>(DISPID_VORNEVENTS_ONSELECT, "OnSelect", {"Id", "State"})
          .Done();
  return info;
}
