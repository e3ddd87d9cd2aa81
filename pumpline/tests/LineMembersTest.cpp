// IVORNLine as the line leak detection meets it: typed and through Invoke, the setters'
// refusals, the writer rule with its list of programs, and the getters.
#include <unistd.h>

#include "common/WriterRule.h"
#include "platform/com/SafeArray.h"
#include "pumpline/tests/VornTestSupport.h"

namespace zem::vorn::test {
namespace {

using Strings = std::vector<std::string>;
using zem::com::Variant;

// Each test takes its line from the fixture's owner_, which also records the events and counts the
// wake-ups. The counts are shared by all lines of one test, so a test with two lines has to add up
// both.
class LineMembersTest : public PumpLineTest {
 protected:
  // A line with one master segment on tank 1 (LIM A, output 0), heard and selected.
  CVORNLine& MasterLine() {
    // The order matters: the tank record and the segment must exist before the LIM messages,
    // because those messages are what lets the line select the segment.
    CVORNLine& line = owner_.Line(1);
    SetTank(TankRecord(1));
    line.RegisterSegment(owner_.Tank(1), kLimA, 0, true);
    SetLim(kLimA, 0);
    line.OnData(LimMessage(kLimA, 0x20000001));
    line.OnData(LimMessage(kLimA, 0));
    // The tests below rely on this selection, since put_Energize has no target without a current
    // segment.
    EXPECT_EQ(line.Current(), line.Master());
    // Selecting the segment already causes puts and events. They are dropped here so that a test's
    // first TakePuts() holds just what its own calls caused.
    TakePuts();
    owner_.TakeEvents();
    return line;
  }
  // Calls a member the way a late-bound client does. A property put must name its value with
  // DISPID_PROPERTYPUT, while a get or a method passes no named argument. dp only points into args
  // and named, so both have to live until Invoke returns.
  static HRESULT Invoke(CVORNLine& line, DISPID id, WORD flags, std::vector<Variant> args, Variant* result) {
    ComPtr<IDispatch> d;
    EXPECT_EQ(line.QueryInterface(IID_IDispatch, d.put_void()), S_OK);
    std::vector<DISPID> named;
    if (flags == DISPATCH_PROPERTYPUT) named.push_back(DISPID_PROPERTYPUT);
    DISPPARAMS dp;
    dp.rgvarg = args.empty() ? nullptr : args.data();
    dp.cArgs = static_cast<UINT>(args.size());
    dp.rgdispidNamedArgs = named.empty() ? nullptr : named.data();
    dp.cNamedArgs = static_cast<UINT>(named.size());
    return d->Invoke(id, IID_NULL, 0x400, flags, &dp, result, nullptr, nullptr);
  }
};

TEST_F(LineMembersTest, InhibitAppliesTheEnableStateAtOnceAndHoldsIt) {
  zem::test::LogCollector log;
  CVORNLine& line = MasterLine();
  // The value is taken as true or false: 1 goes in and -1 is read back below.
  ASSERT_EQ(Invoke(line, DISPID_VORNLINE_INHIBIT, DISPATCH_PROPERTYPUT, {Variant(1)}, nullptr), S_OK);
  // The put comes from the setter itself, with no LIM or tank message in between.
  EXPECT_EQ(TakePuts(), Strings{"LIM 501000 EnableBit 0 0"});
  Variant v;
  ASSERT_EQ(Invoke(line, DISPID_VORNLINE_INHIBIT, DISPATCH_PROPERTYGET, {}, &v), S_OK);
  EXPECT_EQ(v.i4(), -1);
  // Every later apply keeps the enable bit cleared; the reload makes the line state 4.
  owner_.offSignals = {16};
  // Status 0x1 with off signal 16 takes the tank off and the next record brings it back. Each of
  // the two messages makes the line apply its enable state, hence two equal puts, neither of which
  // sets the bit again.
  SetTank(TankRecord(1, 150, 2, 0x1));
  line.OnData(TankMessage(1));
  SetTank(TankRecord(1));
  line.OnData(TankMessage(1));
  EXPECT_EQ(TakePuts(), (Strings{"LIM 501000 EnableBit 0 0", "LIM 501000 EnableBit 0 0"}));
  line.MarkStale();
  EXPECT_EQ(line.State(), kLineInhibited);
  // Clearing fails because MarkStale() has left no segment, yet the request is still logged as
  // "inhibit clear" below.
  EXPECT_EQ(line.put_Inhibit(0), E_FAIL) << "no segment to act on";
  ASSERT_TRUE(log.WaitFor("vornd: line 1 inhibit request"));
  ASSERT_TRUE(log.WaitFor("vornd: line 1 inhibit clear"));
  EXPECT_EQ(log.PriorityOf("vornd: line 1 inhibit request"), LOG_PRI_NOTICE);
}

TEST_F(LineMembersTest, EnergizeRefusals) {
  CVORNLine& empty = owner_.Line(9);
  // E_FAIL means there is no valid target for the relay; E_ACCESSDENIED, further down, means the
  // target exists but may not be switched on now.
  EXPECT_EQ(empty.put_Energize(1), E_FAIL) << "no current segment";

  CVORNLine& line = MasterLine();
  ASSERT_EQ(line.put_Energize(1), S_OK);
  ASSERT_EQ(line.put_Energize(0), S_OK);
  EXPECT_EQ(TakePuts(), (Strings{"LIM 501000 RelayState 0 1", "LIM 501000 RelayState 0 0"}));

  // Blocked after a leak: no caller may start the pump but the line leak detection's own
  // test; switching off is always allowed.
  ASSERT_EQ(line.put_Inhibit(1), S_OK);
  // Drops the enable put of the Inhibit, so that the list checked below holds relay puts alone.
  TakePuts();
  EXPECT_EQ(line.put_Energize(1), E_ACCESSDENIED);
  EXPECT_EQ(line.put_Energize(0), S_OK);
  // TestRequest marks the leak detection's own test, and with it the same put_Energize(1) that was
  // just denied is accepted while Inhibit stays set.
  ASSERT_EQ(line.put_TestRequest(1), S_OK);
  EXPECT_EQ(Invoke(line, DISPID_VORNLINE_ENERGIZE, DISPATCH_PROPERTYPUT, {Variant(1)}, nullptr), S_OK);
  // The 0 is from the switch-off and the 1 from the Invoke. The denied call between them left no
  // put.
  EXPECT_EQ(TakePuts(), (Strings{"LIM 501000 RelayState 0 0", "LIM 501000 RelayState 0 1"}));
  Variant v;
  ASSERT_EQ(Invoke(line, DISPID_VORNLINE_ENERGIZE, DISPATCH_PROPERTYGET, {}, &v), S_OK);
  // Energize reads -1 although no LIM message has reported a running pump since the put.
  EXPECT_EQ(v.i4(), -1);

  // The master's tank off.
  owner_.offSignals = {20};
  // Status 0x8000 with off signal 20 takes the tank off. Switching on, accepted a moment ago, is
  // denied from here, while switching off still works.
  SetTank(TankRecord(1, 150, 2, 0x8000));
  line.OnData(TankMessage(1));
  EXPECT_EQ(line.put_Energize(1), E_ACCESSDENIED);
  EXPECT_EQ(line.put_Energize(0), S_OK);

  // A line with a master refuses a target other than the master.
  CVORNLine& two = owner_.Line(2);
  SetTank(TankRecord(3));
  SetTank(TankRecord(4));
  two.RegisterSegment(owner_.Tank(3), kLimB, 0, false);
  two.RegisterSegment(owner_.Tank(4), kLimB, 1, true);
  SetLim(kLimB, 0);
  two.OnData(LimMessage(kLimB, 0));
  // Makes sure the refusal below is about the target: the first segment is current, and the master
  // is the second.
  ASSERT_EQ(two.Current(), two.Segments()[0]);
  EXPECT_EQ(two.put_Energize(1), E_FAIL);
}

TEST_F(LineMembersTest, TestRequestNeedsAMasterAndAJobModeOtherThanZero) {
  CVORNLine& plain = owner_.Line(2);
  SetTank(TankRecord(3));
  plain.RegisterSegment(owner_.Tank(3), kLimB, 0, false);
  // Without a master the request is dropped but S_OK is returned, so a caller learns the outcome
  // from the getter alone.
  EXPECT_EQ(plain.put_TestRequest(1), S_OK);
  std::int32_t v = 0;
  plain.get_TestRequest(&v);
  EXPECT_EQ(v, 0);
  EXPECT_EQ(owner_.DataEvents(), 0);

  CVORNLine& line = MasterLine();
  // Any nonzero value counts as a request, so 5 is read back as -1.
  ASSERT_EQ(Invoke(line, DISPID_VORNLINE_TESTREQUEST, DISPATCH_PROPERTYPUT, {Variant(5)}, nullptr), S_OK);
  line.get_TestRequest(&v);
  EXPECT_EQ(v, -1);
  EXPECT_EQ(line.put_TestRequest(1), S_OK);  // unchanged: no second wake-up
  EXPECT_EQ(owner_.DataEvents(), 1);
  EXPECT_EQ(line.put_TestRequest(0), S_OK);
  // Withdrawing the request is a change too and wakes the worker again: one event for setting,
  // none for the repeat, one for clearing.
  EXPECT_EQ(owner_.DataEvents(), 2);
  line.SetPolicy(kJobExternal, nullptr);
  EXPECT_EQ(line.put_TestRequest(1), S_OK);
  line.get_TestRequest(&v);
  EXPECT_EQ(v, 0);
}

TEST_F(LineMembersTest, WriterRuleLogsTheCallerAndASettingLimitsThePrograms) {
  zem::test::LogCollector log;
  CVORNLine& line = MasterLine();
  // The test calls the line within its own process, so the caller named in the log is the test
  // program.
  const std::string me = "process " + std::to_string(getpid()) + " (pumpline_tests)";
  ASSERT_EQ(line.ConditionalClearError(), S_OK);
  EXPECT_TRUE(log.WaitFor("IVORNLine::ConditionalClearError called by " + me));

  zem::os::RegKey key;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kVornSettingsKey, key), ERROR_SUCCESS);
  // The list is separated by commas, and a blank after a comma is allowed. This program is not in
  // it, so all four writing members must refuse.
  ASSERT_EQ(key.SetString("Writers", "zem, lldtool"), ERROR_SUCCESS);
  TakePuts();
  EXPECT_EQ(line.put_Inhibit(1), E_ACCESSDENIED);
  EXPECT_EQ(line.put_Energize(1), E_ACCESSDENIED);
  EXPECT_EQ(line.put_TestRequest(1), E_ACCESSDENIED);
  EXPECT_EQ(line.ConditionalClearError(), E_ACCESSDENIED);
  // The rule is checked before anything is applied: a refused call reaches no LIM unit and, as the
  // getter shows, leaves the stored Inhibit as it was. Reading stays open to everyone.
  EXPECT_TRUE(TakePuts().empty());
  std::int32_t v = 1;
  line.get_Inhibit(&v);
  EXPECT_EQ(v, 0);
  EXPECT_TRUE(log.WaitFor("IVORNLine::Inhibit refused for " + me));
  EXPECT_EQ(log.PriorityOf("IVORNLine::Inhibit refused for " + me), LOG_PRI_WARNING);

  // Names match without regard to case, and the same line object follows the changed setting, so
  // the list is not fixed when the line is made.
  ASSERT_EQ(key.SetString("Writers", "zem,PUMPLINE_TESTS"), ERROR_SUCCESS);
  EXPECT_EQ(line.put_Inhibit(1), S_OK);
  EXPECT_TRUE(log.WaitFor("IVORNLine::Inhibit called by " + me, std::chrono::seconds(5), 2));
}

TEST_F(LineMembersTest, GettersTypedAndThroughInvoke) {
  CVORNLine& line = owner_.Line(3);
  // Tank 5 is registered twice, on outputs 0 and 2, and tank 2 is the master. This keeps segments,
  // tanks and registration order apart in the values expected below.
  for (int id : {5, 2}) SetTank(TankRecord(id));
  line.RegisterSegment(owner_.Tank(5), kLimA, 0, false);
  line.RegisterSegment(owner_.Tank(2), kLimA, 1, true);
  line.RegisterSegment(owner_.Tank(5), kLimA, 2, false);
  SetLim(kLimA, 0x200);  // a nozzle demand on output 2
  line.OnData(LimMessage(kLimA, 0x20000001));

  // Flags read as 0 or -1, while ids and counts are plain numbers. NumberOfSegments is 3 although
  // there are two tanks, and NozzleOn is -1 through output 2 even though the current segment is on
  // output 0.
  struct Case {
    DISPID id;
    std::int32_t value;
  } cases[] = {
      {DISPID_VORNLINE_JOBMODE, 1},   {DISPID_VORNLINE_NOZZLEON, -1},        {DISPID_VORNLINE_INHIBIT, 0},
      {DISPID_VORNLINE_ENERGIZE, 0},  {DISPID_VORNLINE_TESTREQUEST, 0},      {DISPID_VORNLINE_IDLETANK, 5},
      {DISPID_VORNLINE_ATMASTER, 0},  {DISPID_VORNLINE_LASTERROR, 0},        {DISPID_VORNLINE_ID, 3},
      {DISPID_VORNLINE_PROTECTED, -1}, {DISPID_VORNLINE_NUMBEROFSEGMENTS, 3}, {DISPID_VORNLINE_MASTERTANK, 2},
      {DISPID_VORNLINE_ISACTIVE, 0},
  };
  for (const Case& c : cases) {
    Variant v;
    ASSERT_EQ(Invoke(line, c.id, DISPATCH_PROPERTYGET, {}, &v), S_OK) << c.id;
    EXPECT_EQ(v.vt(), VT_I4) << c.id;
    EXPECT_EQ(v.i4(), c.value) << c.id;
  }
  Variant list;
  ASSERT_EQ(Invoke(line, DISPID_VORNLINE_TANKLIST, DISPATCH_PROPERTYGET, {}, &list), S_OK);
  ASSERT_EQ(list.vt(), VT_ARRAY | VT_VARIANT);
  // The list holds each tank once in ascending order: the registrations 5, 2, 5 give 2, 5.
  ASSERT_EQ(list.parray()->TotalElements(), 2u);
  EXPECT_EQ(list.parray()->At(0).i4(), 2);
  EXPECT_EQ(list.parray()->At(1).i4(), 5);
  EXPECT_EQ(Invoke(line, DISPID_VORNLINE_CONDITIONALCLEARERROR, DISPATCH_METHOD, {}, nullptr), S_OK);

  EXPECT_EQ(line.get_JobMode(nullptr), E_POINTER);
  EXPECT_EQ(line.get_TankList(nullptr), E_POINTER);
  EXPECT_EQ(line.get_IsActive(nullptr), E_POINTER);
  EXPECT_EQ(line.get_MasterTank(nullptr), E_POINTER);
  // Pumping on the current segment's tank.
  SetLim(kLimA, 0x808);
  // In the state word, output n's pump is 0x8 shifted right by n and its nozzle 0x800 shifted
  // right by n, so 0x808 is pump and nozzle on output 0.
  line.OnData(LimMessage(kLimA, 1));
  std::int32_t active = 0;
  line.get_IsActive(&active);
  // IsActive reports 1 for true, unlike the flags above, which use -1.
  EXPECT_EQ(active, 1);
}

}  // namespace
}  // namespace zem::vorn::test
