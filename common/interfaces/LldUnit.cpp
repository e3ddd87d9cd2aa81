// The descriptions of the interfaces declared in LldUnit.h, compiled once for the
// library that every module, fake and client links.
#include "common/interfaces/LldUnit.h"
#include "common/interfaces/ModuleControlDescription.h"
#include "platform/com/Describer.h"

// Ties each member to the DISPID and name by which clients call it. The member pointer is a
// template argument, so its signature is known at compile time; a call with DISPID 4, for
// instance, is described as the property LastRate and leads to get_LastRate.
const zem::com::InterfaceInfo& ILldLeakTest::Describe() {
  using D = zem::com::Describer<ILldLeakTest>;
  // A function-local static is initialised once, on the first call, and C++ makes that safe
  // against concurrent first calls. Later calls return the same description without building it
  // again.
  static const zem::com::InterfaceInfo& info =
      D("ILldLeakTest")
          .Method<&ILldLeakTest::Execute>(DISPID_LLDLEAKTEST_EXECUTE, "Execute")
          .Method<&ILldLeakTest::Break>(DISPID_LLDLEAKTEST_BREAK, "Break")
          .Get<&ILldLeakTest::get_LastResult>(DISPID_LLDLEAKTEST_LASTRESULT, "LastResult", {"pVal"})
          .Get<&ILldLeakTest::get_LastRate>(DISPID_LLDLEAKTEST_LASTRATE, "LastRate", {"pVal"})
          .Get<&ILldLeakTest::get_LastStartTime>(DISPID_LLDLEAKTEST_LASTSTARTTIME, "LastStartTime", {"pVal"})
          .Get<&ILldLeakTest::get_LastEndTime>(DISPID_LLDLEAKTEST_LASTENDTIME, "LastEndTime", {"pVal"})
          .Get<&ILldLeakTest::get_Last24hTestCounter>(DISPID_LLDLEAKTEST_LAST24HTESTCOUNTER, "Last24hTestCounter",
                                                      {"pVal"})
          .Get<&ILldLeakTest::get_TodayTestCounter>(DISPID_LLDLEAKTEST_TODAYTESTCOUNTER, "TodayTestCounter",
                                                    {"pVal"})
          .Done();
  return info;
}

// Parameter names are plain strings that the compiler cannot compare with the declaration. For
// Parameters they must stay in the declared order, B01, B02, B30, ZeroOffset, or a client working
// by name gets the wrong value.
const zem::com::InterfaceInfo& ILldLine::Describe() {
  using I = ILldLine;
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<I>("ILldLine")
          .Method<&I::ExecuteTest01>(DISPID_LLDLINE_EXECUTETEST01, "ExecuteTest01")
          .Method<&I::ExecuteTest02>(DISPID_LLDLINE_EXECUTETEST02, "ExecuteTest02")
          .Method<&I::BreakTest>(DISPID_LLDLINE_BREAKTEST, "BreakTest")
          .Method<&I::MalfunctionService>(DISPID_LLDLINE_MALFUNCTIONSERVICE, "MalfunctionService")
          .Get<&I::get_State>(DISPID_LLDLINE_STATE, "State", {"pVal"})
          .Get<&I::get_AlgorithmState>(DISPID_LLDLINE_ALGORITHMSTATE, "AlgorithmState", {"pVal"})
          .Get<&I::get_AlgorithmError>(DISPID_LLDLINE_ALGORITHMERROR, "AlgorithmError", {"pVal"})
          .Get<&I::get_Test01>(DISPID_LLDLINE_TEST01, "Test01", {"pVal"})
          .Get<&I::get_Test02>(DISPID_LLDLINE_TEST02, "Test02", {"pVal"})
          .Get<&I::get_TestCatastrophic>(DISPID_LLDLINE_TESTCATASTROPHIC, "TestCatastrophic", {"pVal"})
          .Method<&I::ExecuteTestCatastrophic>(DISPID_LLDLINE_EXECUTETESTCATASTROPHIC, "ExecuteTestCatastrophic")
          .Method<&I::Parameters>(DISPID_LLDLINE_PARAMETERS, "Parameters", {"B01", "B02", "B30", "ZeroOffset"})
          .Get<&I::get_TestType>(DISPID_LLDLINE_TESTTYPE, "TestType", {"pVal"})
          .Get<&I::get_Id>(DISPID_LLDLINE_ID, "Id", {"pVal"})
          .Get<&I::get_SensorAddress>(DISPID_LLDLINE_SENSORADDRESS, "SensorAddress", {"pVal"})
          .Done();
  return info;
}

// The inherited commands are described first, by the helper shared between modules, and this
// interface adds its own members from DISPID 4 upwards. ById and Line are properties with an
// argument, so the input name comes before the out pointer.
const zem::com::InterfaceInfo& ILldManager::Describe() {
  using I = ILldManager;
  static const zem::com::InterfaceInfo& info =
      zem::DescribeModuleControl(zem::com::Describer<I>("ILldManager"), "State")
          .Method<&I::NumberOfLines>(DISPID_LLDMANAGER_NUMBEROFLINES, "NumberOfLines", {"pNumLines"})
          .Get<&I::get_ById>(DISPID_LLDMANAGER_BYID, "ById", {"Id", "ppLine"})
          .Get<&I::get_Line>(DISPID_LLDMANAGER_LINE, "Line", {"Index", "ppLine"})
          .Method<&I::IsTankActive>(DISPID_LLDMANAGER_ISTANKACTIVE, "IsTankActive", {"TankId", "pState"})
          .Method<&I::ClearLeakAlarm>(DISPID_LLDMANAGER_CLEARLEAKALARM, "ClearLeakAlarm", {"iEventId"})
          .Done();
  return info;
}

// The name comes from the constant that subscribers look up, so the description and the search
// cannot drift apart. Unlike the other three, this interface is marked as Dispatch, which fits
// sinks that are reached through Invoke. NewCalibration keeps its entry, and with it DISPID 1,
// although it is not fired.
const zem::com::InterfaceInfo& _ILldManagerEvents::Describe() {
  using E = _ILldManagerEvents;
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<E>(kLldManagerEventsName, zem::com::InterfaceKind::Dispatch)
          .Method<&E::NewCalibration>(DISPID_LLDEVENTS_NEWCALIBRATION, "NewCalibration", {"LineId"})
          .Method<&E::NewTest>(DISPID_LLDEVENTS_NEWTEST, "NewTest", {"LineId", "Result"})
          .Method<&E::TankActivity>(DISPID_LLDEVENTS_TANKACTIVITY, "TankActivity", {"TankId", "bState"})
          .Done();
  return info;
}
