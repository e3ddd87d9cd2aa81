// Tank groups over a real configuration: the group values from the members'
// publications (client copies through the manager's getters, DataUpdate, a reload that
// removes the group), the member services with nine and more tanks of one group id,
// the sales totals and pump activity with their debug records, and the snapshot rules.
#include <cmath>

#include "common/interfaces/Pnethub.h"
#include "common/interfaces/SalesUnit.h"
#include "platform/com/Activation.h"
#include "tanks/TankWork.h"
#include "tanks/tests/TankDbTestSupport.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/DebugMask.h"
#include "tests/support/fakes/FakePNetHost.h"
#include "tests/support/fakes/FakeTankPeers.h"

namespace zem::tanks::test {
namespace {

// Runs a tank manager over seeded database rows and checks what it makes of several tanks that
// share a group id. Started writes the rows, creates the manager and takes it through both start
// commands; Publish then writes measured values straight into the live tanks, and the tests read
// the result through a client copy of the group or through the manager's own member services. A
// group copy holds the values of its last update, so a later publication shows only after
// DataUpdate. Live tanks are touched under TankListLock, and TearDown stops the manager before the
// base fixture is torn down.
class TankGroupTest : public TankDbFixture {
 protected:
  // Tanks 1.. of one group id `group` (with its tb_tgroup row), then tank 50 without group;
  // started.
  CTankManager& Started(int members, int group = 3, const std::string& usePumpData = "N") {
    // The members land in the list in id order, so tank id sits at index id - 1; tank 3 has probe
    // 0x561003. The tests rely on this when they call TankAt.
    for (int id = 1; id <= members; ++id)
      Seed({.id = id, .probe = 0x561000 + id, .group = group, .calibration = usePumpData, .class11 = usePumpData == "Y"});
    // Tank 50 comes after the members, at the index equal to their number: with 11 members it is
    // TankAt(11).
    Seed({.id = 50, .probe = 0x561050});
    // The group row has to be in the database before the manager reads its configuration.
    Group(group);
    CTankManager& m = Own();
    EXPECT_EQ(m.Start(CMD_INIT), S_OK);
    EXPECT_EQ(m.Start(CMD_START), S_OK);
    return m;
  }
  void TearDown() override {
    if (own_) {
      own_->Stop(CMD_STOP);
      own_->Stop(CMD_FINI);
    }
    TankDbFixture::TearDown();
  }
  // A member's published values: up, no warning.
  static void Publish(CTank& t, double gross, double temperature, std::uint32_t capability) {
    // The caller holds TankListLock, because this writes into a live tank of the running manager.
    TankMeasurement& m = t.Measurement();
    m.productLevel = m.fineProductLevel = 1000.0;
    m.waterLevel = 10.0;
    m.productDensity = 745.0;
    m.averageTemperature = temperature;
    // The other amounts follow from gross: 1000 gives a gross tank volume of 1050, a net volume of
    // 990 and a weight of 700, so each group sum has its own expected number.
    m.grossProductVolume = gross;
    m.grossTankVolume = gross + 50.0;
    m.waterVolume = 50.0;
    m.netProductVolume = gross * 0.99;
    m.productWeight = gross * 0.7;
    m.ullage = 100.0;
    m.capability = capability;
    // The status is reset before publishing. A test that wants another status must set it after
    // this call and publish again.
    t.Calculated().SetDataStatus(0);
    t.PublishData();
  }
  static ComPtr<ITankGroup> GroupCopy(CTankManager& m, std::int32_t index) {
    ComPtr<IDispatch> dispatch;
    EXPECT_EQ(m.get_GroupVB(index, dispatch.put()), S_OK);
    ComPtr<ITankGroup> group;
    // A failed getter leaves dispatch empty; the caller then gets an empty pointer and has to
    // assert on it.
    if (dispatch) {
      EXPECT_EQ(dispatch.As(&group), S_OK);
    }
    return group;
  }
  static double Value(ITankGroup* g, HRESULT (ITankGroup::*get)(double*)) {
    // Starts at -1.0, which no test expects, so a getter that returns S_OK without writing its
    // value is noticed.
    double v = -1.0;
    EXPECT_EQ((g->*get)(&v), S_OK);
    return v;
  }
};

TEST_F(TankGroupTest, GroupValuesOfTwoMembersAndTheOutOfRangeAnswers) {
  CTankManager& m = Started(2);
  {
    CTankManager::TankListLock lock(m);
    // The smaller number and the common bits of 0x80000007 and 0x5 are both 0x5, the minimum
    // capability expected below; bit 31 of the first tank must not come through.
    Publish(m.TankAt(0), 1000.0, 10.0, 0x80000007u);
    Publish(m.TankAt(1), 3000.0, 20.0, 0x5);
  }
  ComPtr<ITankGroup> g = GroupCopy(m, 0);
  ASSERT_TRUE(g);
  // The plain mean is (10 + 20) / 2 = 15. The weighted one uses the gross product volumes: (1000 *
  // 10 + 3000 * 20) / 4000 = 17.5.
  EXPECT_DOUBLE_EQ(Value(g.get(), &ITankGroup::get_DataGroupAverageTemperature), 15.0);
  EXPECT_DOUBLE_EQ(Value(g.get(), &ITankGroup::get_DataGroupWeightedAverageTemperature), 17.5);
  EXPECT_DOUBLE_EQ(Value(g.get(), &ITankGroup::get_DataGroupGrossProductVolume), 4000.0);
  // 1050 + 3050, the gross tank volumes including 50 of water each; the net sum below is 990 +
  // 2970.
  EXPECT_DOUBLE_EQ(Value(g.get(), &ITankGroup::get_DataGroupGrossVolume), 4100.0);
  EXPECT_DOUBLE_EQ(Value(g.get(), &ITankGroup::get_DataGroupWaterVolume), 100.0);
  EXPECT_DOUBLE_EQ(Value(g.get(), &ITankGroup::get_DataGroupNetProductVolume), 3960.0);
  EXPECT_DOUBLE_EQ(Value(g.get(), &ITankGroup::get_DataGroupUllage), 200.0);
  std::uint32_t u = 0;
  EXPECT_EQ(g->get_MinCapability(&u), S_OK);
  EXPECT_EQ(u, 0x5u);
  std::int32_t i = -1;
  EXPECT_EQ(g->NumberOfTanks(&i), S_OK);
  EXPECT_EQ(i, 2);
  EXPECT_EQ(g->get_Id(&i), S_OK);
  EXPECT_EQ(i, 3);
  com::Bstr name;
  EXPECT_EQ(g->get_ConfName(&name), S_OK);
  EXPECT_EQ(name, "Pair");
  // Member indexes count from zero, so index 1 is tank 2.
  EXPECT_EQ(g->get_DataId(1, &i), S_OK);
  EXPECT_EQ(i, 2);
  // An index outside the group fails but still writes the out value: 0 for an id, 2 for a status,
  // NaN for a measured value. The variables hold something else before each call, which proves the
  // write.
  EXPECT_EQ(g->get_DataId(9, &i), E_FAIL);
  EXPECT_EQ(i, 0);
  EXPECT_EQ(g->get_DataStatus(-1, &u), E_FAIL);
  EXPECT_EQ(u, 2u);
  double d = 0.0;
  EXPECT_EQ(g->get_DataGrossProductVolume(2, &d), E_FAIL);
  EXPECT_TRUE(std::isnan(d));
  ComPtr<ITank> tank;
  ASSERT_EQ(g->get_TankVB(1, tank.put()), S_OK);
  {
    CTankManager::TankListLock lock(m);
    EXPECT_EQ(static_cast<CTank*>(tank.get()), &m.TankAt(1));  // the live member
  }
  // Gives up the live member first, so that the empty pointer checked below is the result of the
  // failing call.
  tank = nullptr;
  EXPECT_EQ(g->get_TankVB(2, tank.put()), E_FAIL);
  EXPECT_FALSE(tank);
}

// A client reaches the group by IDispatch only: the DISPIDs and arguments of its members.
TEST_F(TankGroupTest, AGroupCopyAnswersByDispatchId) {
  CTankManager& m = Started(2);
  {
    CTankManager::TankListLock lock(m);
    Publish(m.TankAt(0), 1000.0, 10.0, 0x7);
    Publish(m.TankAt(1), 3000.0, 20.0, 0x5);
  }
  ComPtr<IDispatch> d;
  ASSERT_EQ(m.get_GroupByIdVB(3, d.put()), S_OK);
  // IDispatch takes its arguments last one first; at most one is passed here, so no reversal is
  // needed.
  auto invoke = [&](DISPID id, WORD flags, std::vector<com::Variant> args, com::Variant* out) {
    DISPPARAMS dp{};
    dp.rgvarg = args.empty() ? nullptr : args.data();
    dp.cArgs = static_cast<UINT>(args.size());
    return d->Invoke(id, IID_NULL, 0x400, flags, &dp, out, nullptr, nullptr);
  };
  com::Variant v;
  ASSERT_EQ(invoke(DISPID_TANKGROUP_NUMBEROFTANKS, DISPATCH_METHOD, {}, &v), S_OK);
  EXPECT_EQ(v.i4(), 2);
  ASSERT_EQ(invoke(DISPID_TANKGROUP_DATAGROUPWEIGHTEDAVERAGETEMPERATURE, DISPATCH_PROPERTYGET, {}, &v), S_OK);
  EXPECT_DOUBLE_EQ(v.r8(), 17.5);
  ASSERT_EQ(invoke(DISPID_TANKGROUP_DATAID, DISPATCH_PROPERTYGET, {com::Variant::I4(1)}, &v), S_OK);
  EXPECT_EQ(v.i4(), 2);
  ASSERT_EQ(invoke(DISPID_TANKGROUP_DATAGROSSPRODUCTVOLUME, DISPATCH_PROPERTYGET, {com::Variant::I4(1)}, &v), S_OK);
  EXPECT_DOUBLE_EQ(v.r8(), 3000.0);
  ASSERT_EQ(invoke(DISPID_TANKGROUP_MINCAPABILITY, DISPATCH_PROPERTYGET, {}, &v), S_OK);
  EXPECT_EQ(v.ui4(), 0x5u);
  EXPECT_EQ(invoke(DISPID_TANKGROUP_DATAUPDATE, DISPATCH_METHOD, {}, nullptr), S_OK);
}

TEST_F(TankGroupTest, AMemberDownMakesEverySumNaNAndZeroVolumesNoWeightedTemperature) {
  CTankManager& m = Started(2);
  {
    CTankManager::TankListLock lock(m);
    // With no volume in either tank the weights add up to 0 and the weighted mean has no value,
    // while the plain mean is still 15.
    Publish(m.TankAt(0), 0.0, 10.0, 0x7);
    Publish(m.TankAt(1), 0.0, 20.0, 0x7);
  }
  ComPtr<ITankGroup> g = GroupCopy(m, 0);
  ASSERT_TRUE(g);
  EXPECT_DOUBLE_EQ(Value(g.get(), &ITankGroup::get_DataGroupAverageTemperature), 15.0);
  EXPECT_TRUE(std::isnan(Value(g.get(), &ITankGroup::get_DataGroupWeightedAverageTemperature)));
  {
    CTankManager::TankListLock lock(m);
    Publish(m.TankAt(0), 1000.0, 10.0, 0x7);
    // Set after Publish, which clears the status, and published again so that DataUpdate can pick
    // it up. Status 0x8 does not count as down; 0x1 on the other tank does.
    m.TankAt(0).Calculated().SetDataStatus(0x8);
    m.TankAt(0).PublishData();
    Publish(m.TankAt(1), 3000.0, 20.0, 0x7);
    m.TankAt(1).Calculated().SetDataStatus(0x1);  // probe out
    m.TankAt(1).PublishData();
  }
  EXPECT_DOUBLE_EQ(Value(g.get(), &ITankGroup::get_DataGroupGrossProductVolume), 0.0);  // not recomputed
  ASSERT_EQ(g->DataUpdate(), S_OK);
  // One member down is enough: tank 1 still has its 1000, yet no partial sum is given out.
  for (auto get : {&ITankGroup::get_DataGroupAverageTemperature, &ITankGroup::get_DataGroupWeightedAverageTemperature,
                   &ITankGroup::get_DataGroupGrossVolume, &ITankGroup::get_DataGroupWaterVolume,
                   &ITankGroup::get_DataGroupGrossProductVolume, &ITankGroup::get_DataGroupNetProductVolume,
                   &ITankGroup::get_DataGroupProductWeight, &ITankGroup::get_DataGroupUllage})
    EXPECT_TRUE(std::isnan(Value(g.get(), get)));
  double d = 0.0;
  EXPECT_EQ(g->get_DataProductLevel(1, &d), S_OK);
  EXPECT_TRUE(std::isnan(d));
  std::uint32_t status = 0;
  EXPECT_EQ(g->get_DataGroupStatus(&status), S_OK);
  EXPECT_EQ(status, 0x8u);  // the first member's
  EXPECT_EQ(g->get_DataStatus(1, &status), S_OK);
  EXPECT_EQ(status, 0x1u);
}

TEST_F(TankGroupTest, GettersBeforeTheStartAndAfterAReloadThatRemovedTheGroup) {
  // Seeded by hand instead of through Started, because the getters are also called between the two
  // start commands.
  for (int id : {1, 2}) Seed({.id = id, .probe = 0x561000 + id, .group = 3});
  Group(3);
  CTankManager& m = Own();
  ASSERT_EQ(m.Start(CMD_INIT), S_OK);
  ComPtr<IDispatch> dispatch;
  EXPECT_EQ(m.get_GroupVB(0, dispatch.put()), E_ACCESSDENIED);
  EXPECT_EQ(m.get_GroupByIdVB(3, dispatch.put()), E_ACCESSDENIED);
  {
    CTankManager::TankListLock lock(m);
    // Before CMD_START a real group id has no members, while id 0, a tank without group, already
    // counts as one.
    EXPECT_EQ(m.CountGroupMembers(3), 0);  // not started
    EXPECT_EQ(m.CountGroupMembers(0), 1);
  }
  ASSERT_EQ(m.Start(CMD_START), S_OK);
  {
    CTankManager::TankListLock lock(m);
    Publish(m.TankAt(0), 1000.0, 10.0, 0x7);
    Publish(m.TankAt(1), 3000.0, 20.0, 0x7);
  }
  // Once started, an unknown id or an index past the only group gives E_FAIL, no longer
  // E_ACCESSDENIED.
  EXPECT_EQ(m.get_GroupByIdVB(4, dispatch.put()), E_FAIL);
  EXPECT_EQ(m.get_GroupVB(1, dispatch.put()), E_FAIL);
  ASSERT_EQ(m.get_GroupByIdVB(3, dispatch.put()), S_OK);
  ComPtr<ITankGroup> g;
  ASSERT_EQ(dispatch.As(&g), S_OK);
  // Takes the tanks out of the group and deletes its row; the manager notices only at Reload. The
  // copy in g was taken before that.
  db_->Exec("UPDATE tb_tank SET tnk_groupid = 0; DELETE FROM tb_tgroup");
  ASSERT_EQ(m.Reload(), S_OK);
  EXPECT_EQ(m.get_GroupVB(0, dispatch.put()), E_FAIL);
  // The copy finds no group to refresh from and fails, but keeps its old sum of 1000 + 3000.
  EXPECT_EQ(g->DataUpdate(), E_FAIL);
  EXPECT_DOUBLE_EQ(Value(g.get(), &ITankGroup::get_DataGroupGrossProductVolume), 4000.0);  // kept
}

TEST_F(TankGroupTest, ElevenTanksOfOneGroupIdCountAsNineMembers) {
  CTankManager& m = Started(11);
  CTankManager::TankListLock lock(m);
  CTank& first = m.TankAt(0);
  CTank& tenth = m.TankAt(9);
  CTank& alone = m.TankAt(11);
  // Eleven tanks carry id 3, but a group holds nine members, so the tanks at indexes 9 and 10 are
  // left out of the count.
  EXPECT_EQ(m.CountGroupMembers(3), 9);
  EXPECT_EQ(m.MemberCount(first), 9);
  EXPECT_EQ(m.MemberCount(alone), 1);
  // Member numbers count from one: number 9 is the tank at index 8, and 0 and 10 name nobody.
  EXPECT_EQ(m.GetGroupMember(3, 9), &m.TankAt(8));
  EXPECT_EQ(m.GetGroupMember(3, 10), nullptr);
  EXPECT_EQ(m.GetGroupMember(3, 0), nullptr);
  // Group id 0 counts as one tank, yet it has no member that can be looked up.
  EXPECT_EQ(m.GetGroupMember(0, 1), nullptr);
  EXPECT_EQ(m.Member(tenth, 1), &first);  // without group object: by its group id
  EXPECT_EQ(m.Member(first, 10), nullptr);
  EXPECT_EQ(m.Member(alone, 1), nullptr);
  // The first member leads. A tank without group leads itself, but the tenth tank does not,
  // although it has no place in the group.
  EXPECT_TRUE(m.IsGroupLeader(first));
  EXPECT_FALSE(m.IsGroupLeader(m.TankAt(1)));
  EXPECT_FALSE(m.IsGroupLeader(tenth));
  EXPECT_TRUE(m.IsGroupLeader(alone));
}

TEST_F(TankGroupTest, MemberChecksStopAtTheFirstFailingMember) {
  CTankManager& m = Started(2);
  CTankManager::TankListLock lock(m);
  CTank& a = m.TankAt(0);
  CTank& b = m.TankAt(1);
  Publish(a, 1000.0, 10.0, 0x7);
  Publish(b, 1000.0, 10.0, 0x7);
  // Publish does not touch the sales values, so they are set here for the completeness check.
  a.Measurement().sales = 10.0;
  a.Measurement().salesCompensated = 9.9;
  EXPECT_TRUE(m.GroupDataComplete(a));
  EXPECT_TRUE(m.GroupLevelsKnown(b));
  EXPECT_FALSE(m.AnyMemberActive(a));
  // Set on b and asked through a: the check covers the whole group. None of these changes is
  // published, so the checks read the live values.
  b.Measurement().levelTrendState = 2;
  EXPECT_TRUE(m.AnyMemberActive(a));
  // A missing water volume makes the data incomplete but leaves the levels known; the two checks
  // have different demands.
  b.Measurement().waterVolume = kNoValue;
  EXPECT_FALSE(m.GroupDataComplete(a));
  EXPECT_TRUE(m.GroupLevelsKnown(a));
  b.Calculated().SetDataStatus(0x2);
  EXPECT_FALSE(m.GroupLevelsKnown(a));
  // b is restored first, so that the missing compensated sales of a are the only cause of the last
  // failure.
  b.Calculated().SetDataStatus(0);
  b.Measurement().waterVolume = 50.0;
  a.Measurement().salesCompensated = kNoValue;
  EXPECT_FALSE(m.GroupDataComplete(a));
}

TEST_F(TankGroupTest, SalesTotalsAndPumpActivityReachEveryMemberOnlyFromTheLeader) {
  zem::test::ScopedDebugMask mask(32);
  CTankManager& m = Started(2);
  CTankManager::TankListLock lock(m);
  CTank& a = m.TankAt(0);
  CTank& b = m.TankAt(1);
  Publish(a, 1000.0, 10.0, 0x7);
  Publish(b, 3000.0, 20.5, 0x7);
  // A marker value: it must survive the calls for tank 2, which does not lead.
  b.Measurement().sales = 7.0;
  m.SetSalesTotals(2, 5.0, 4.0, 1);  // not the leader: nothing
  m.SetPumpActivity(2, 1);
  EXPECT_DOUBLE_EQ(b.Measurement().sales, 7.0);
  EXPECT_EQ(b.DataStatus() & 0x40, 0u);
  m.SetSalesTotals(1, 1234.5, 1230.25, 1);
  for (CTank* t : {&a, &b}) {
    EXPECT_DOUBLE_EQ(t->Measurement().sales, 1234.5);
    EXPECT_DOUBLE_EQ(t->Measurement().salesCompensated, 1230.25);
    EXPECT_EQ(t->Measurement().pumpsActive, 1);
  }
  m.SetPumpActivity(1, 1);
  EXPECT_EQ(b.DataStatus() & 0x40, 0x40u);
  m.SetPumpActivity(1, 0);
  EXPECT_EQ(a.DataStatus() & 0x40, 0u);
  EXPECT_EQ(b.DataStatus() & 0x40, 0u);
  b.Measurement().sales = kNoValue;  // totals without value keep the bit set
  m.SetPumpActivity(1, 0);
  EXPECT_EQ(b.DataStatus() & 0x40, 0x40u);
  const std::string stamp = kStamp;
  // A single record for two calls, since the refused one for tank 2 writes none.
  EXPECT_EQ(Records(5), std::vector<std::string>{"#{TNKU;5;" + stamp + ";1;1234.500000;1230.250000;1}#"});
  // Tank 2 as published: product level 1000, water level 10, gross 3000, net 2970, water 50,
  // temperature 20.5. Records of kinds 8 and 7 end alike.
  const std::string b8 = ";2;1000.000000;10.000000;3000.000000;2970.000000;50.000000;20.500000}#";
  EXPECT_EQ(Records(8), (std::vector<std::string>{
                            "#{TNKU;8;" + stamp + ";1;1000.000000;10.000000;1000.000000;990.000000;50.000000;"
                            "10.000000}#",
                            "#{TNKU;8;" + stamp + b8}));
  EXPECT_EQ(Records(4), (std::vector<std::string>{"#{TNKU;4;" + stamp + ";1;1}#", "#{TNKU;4;" + stamp + ";1;0}#",
                                                  "#{TNKU;4;" + stamp + ";1;0}#"}));
  // Two members in each of the three accepted pump activity calls make six; entry 1 is tank 2 in
  // the first call.
  EXPECT_EQ(Records(7).size(), 6u);
  EXPECT_EQ(Records(7)[1], "#{TNKU;7;" + stamp + b8);
}

TEST_F(TankGroupTest, ASnapshotOnlyOfCompleteGroupDataWithThePumpDataRule) {
  CTankManager& m = Started(2);
  CTankManager::TankListLock lock(m);
  CTank& a = m.TankAt(0);
  CTank& b = m.TankAt(1);
  Publish(a, 1000.0, 10.0, 0x7);
  Publish(b, 3000.0, 20.0, 0x7);
  a.Measurement().sales = kNoValue;
  m.TakeGroupSnapshot(b);  // the leader has no totals yet
  EXPECT_EQ(a.Measurement().snapshotFlags, 0);
  EXPECT_TRUE(a.Calculated().GroupStepDeadline().Expired());  // due all the same
  m.SetSalesTotals(1, 100.0, 99.0, 0);
  // Set after SetSalesTotals, which writes this field in every member. Only b is active now, so
  // the two members must come out differently.
  b.Measurement().pumpsActive = 1;
  WindowTickDeadline later;
  // A fresh deadline far ahead, so that the expiry checked at the end comes from the second
  // snapshot call and not from the first.
  later.Start(30000);
  a.Calculated().SetGroupStepDeadline(later);
  m.TakeGroupSnapshot(b);
  // Pump activity makes the difference between the members: b gets 0x80 added to its flags and bit
  // 0x40 in its status, a gets neither.
  EXPECT_EQ(a.Measurement().snapshotFlags, 0x7);
  EXPECT_EQ(a.DataStatus() & 0x40, 0u);
  EXPECT_EQ(b.Measurement().snapshotFlags, 0x87);
  EXPECT_EQ(b.DataStatus() & 0x40, 0x40u);
  EXPECT_DOUBLE_EQ(b.Measurement().snapshot[6], 3000.0);
  EXPECT_DOUBLE_EQ(b.Measurement().snapshot[8], 100.0);
  EXPECT_TRUE(a.Calculated().GroupStepDeadline().Expired());
}

// The sales manager's totals reach the group through the worker's own probe-processing
// pass: NewData of the leader spreads them over every member; a pass of a member that
// does not lead changes nothing.
TEST_F(TankGroupTest, SalesDataOfTheLeaderReachEveryMemberThroughTheProbePass) {
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess", "test_fake_pnethost", "test_fake_sales_manager"}));
  ComPtr<IPNetHost> pnet;  // probe processing runs only with its probe network host
  ASSERT_EQ(com::CreateInstance<IPNetHost>(kPNetHostProgId, &pnet), S_OK);
  ComPtr<zem::test::IFakePNetHostControl> pnetFake;
  ASSERT_EQ(pnet->QueryInterface(zem::test::IFakePNetHostControl::kIid, pnetFake.put_void()), S_OK);
  pnetFake->Reset();
  ComPtr<ISalesManager> sales;
  ASSERT_EQ(com::CreateInstance<ISalesManager>(kSalesManagerProgId, &sales), S_OK);
  ComPtr<zem::test::IFakeSalesControl> fake;
  ASSERT_EQ(sales->QueryInterface(zem::test::IFakeSalesControl::kIid, fake.put_void()), S_OK);
  fake->Reset();
  CTankManager& m = Started(2, 3, "Y");
  {
    CTankManager::TankListLock lock(m);
    ASSERT_EQ(m.TankCount(), 3u);
  }
  // Takes the lock for each reading only, so the worker can get at the tanks between two polls.
  auto salesOf = [&](std::size_t index) {
    CTankManager::TankListLock lock(m);
    return m.TankAt(index).Measurement().sales;
  };
  ASSERT_EQ(sales->TankTransaction(1, 12.5, 1234.5, 0), S_OK);
  ASSERT_TRUE(fake->WaitIdle());
  EXPECT_TRUE(zem::test::WaitUntil([&] { return salesOf(1) == 1234.5; }));
  {
    CTankManager::TankListLock lock(m);
    for (std::size_t i = 0; i < 2; ++i) {
      const TankMeasurement& t = m.TankAt(i).Measurement();
      EXPECT_DOUBLE_EQ(t.salesCompensated, 1234.5);
      EXPECT_EQ(t.pumpsActive, 1);  // the stand-in's data are of type 1
    }
  }
  ASSERT_EQ(sales->TankTransaction(2, 1.0, 99.0, 0), S_OK);
  ASSERT_TRUE(fake->WaitIdle());
  {
    CTankManager::TankListLock lock(m);
    // The pass runs on this thread, so its outcome is settled when it returns and no waiting is
    // needed to show that 99.0 did not spread.
    TankWork work;
    work.ProcessProbeData(m.TankAt(1), TANK_DATA_SALES_DATA);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_DOUBLE_EQ(m.TankAt(i).Measurement().sales, 1234.5) << i;
  }
  fake->Reset();
  pnetFake->Reset();
}

}  // namespace
}  // namespace zem::tanks::test
