// ITank and ITankManager through their one description: every DISPID typed and through
// Invoke, the down, index and address rules on a client copy, the conversions on the
// live tank, the manager's getters before and after the start, and the error-info answers.
#include <cmath>
#include <limits>
#include <set>

#include "common/interfaces/TankUnit.h"
#include "tanks/tests/TankTestSupport.h"

namespace zem::tanks::test {
namespace {

using com::Variant;

// Checks the tank and tank manager interfaces both by typed calls and through IDispatch, with the
// member descriptions supplying the list of what to call. InterfaceLiveTank builds and publishes a
// tank with known values, CopyOf takes the client's snapshot of it, and ArgumentsOf with
// InvokeMember turns a member's description into a call. Reads on a copy answer from its snapshot,
// while conversions and DataUpdate go back to the live tank. The manager tests call the same
// getters before and after the start, and StartWithPublishedTanks gives each tank a publication in
// between.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// This meter sits in slot 0 of the tank, the reference meter below in slot 4; the address lookups
// further down depend on that.
constexpr std::uint32_t kMeter = 0x5610A1;
constexpr std::uint32_t kReferenceMeter = 0x5610B1;

// A live tank without manager, its measurement filled with distinct values, published.
com::ComPtr<CTank> InterfaceLiveTank(std::uint32_t dataStatus = 0) {
  // The order matters: set-up values first, then Initialize, then the measured values and the
  // status, and PublishData last, because a copy takes only what has been published.
  com::ComPtr<CTank> t(new CTank(7, 0x561010));
  TankSetup& s = t->Setup();
  s.shape = kShapeLinear;
  s.diameter = 200.0;
  s.maxVolume = 20000.0;
  s.productDensity = 745.0;
  s.densityTemperature = 15.0;
  s.name = "Tank seven";
  s.densityMeters[0] = kMeter;
  s.referenceDensityMeter = kReferenceMeter;
  // Two nodes, level 10 for volume 1000 and level 20 for 2000; the index test reads the second
  // level back as 20.0.
  s.correctionNodeCount = 2;
  s.correctionTable[0] = {10.0f, 1000.0, 0.0};
  s.correctionTable[1] = {20.0f, 2000.0, 0.0};
  t->Initialize(7, nullptr);
  TankMeasurement& m = t->Measurement();
  // The two product levels differ by one so that a getter that returns the wrong one is caught.
  m.productLevel = 101.0;
  m.fineProductLevel = 102.0;
  m.waterLevel = -3.0;
  m.averageTemperature = 15.0;
  m.grossTankVolume = 10100.0;
  m.waterVolume = 0.0;
  m.grossProductVolume = 10100.0;
  m.netTankVolume = 10080.0;
  m.netProductVolume = 10080.0;
  m.productWeight = 7500.0;
  m.productDensity = 745.0;
  m.linearTemperatureFactor = 0.001;
  m.ullage = 9900.0;
  // Three sensors have values, the other three slots are NaN; index 2 is therefore the last with a
  // number, and 6 the first out of range.
  m.temperature = {14.0, 15.0, 16.0, kNaN, kNaN, kNaN};
  m.thermistorPosition = {20.0, 80.0, 140.0, kNaN, kNaN, kNaN};
  m.productErrCount = 4;
  m.densityMeter[0].level = 50.0;
  m.densityMeter[0].status = 0;
  m.densityMeter[0].measureTime = 77;
  m.densityMeter[4].temperature = 16.5;
  // Bit 31 is set on purpose: the getter has to remove it and answer 1.
  m.capability = 0x80000001u;
  t->Calculated().SetDataStatus(dataStatus);
  t->PublishData();
  return t;
}

com::ComPtr<CTank> CopyOf(CTank& live) {
  com::ComPtr<CTank> copy(new CTank());
  // Several tests pass a temporary live tank whose pointer ends with the statement, and from then
  // on read only what was copied here.
  copy->CopyPublished(live);
  return copy;
}

// Arguments for a member: index 0, the configured meter, 100 for levels and volumes, no
// temperature, density 0 (the tank's own), type 1 and 1.0 for a put.
std::vector<Variant> ArgumentsOf(const com::MemberInfo& m) {
  // Names are tested before types. By type alone, Temperature and Density would get 100.0 like a
  // level, instead of the values that make the tank use its own.
  std::vector<Variant> args;
  for (const com::ParamInfo& p : m.params) {
    // Out parameters are not passed as arguments; their value comes back in the result of the
    // call.
    if (p.dir != com::ParamDir::In) continue;
    if (p.name == "Address")
      args.push_back(Variant::UI4(kMeter));
    else if (p.name == "Temperature")
      args.push_back(Variant::R8(kNaN));
    else if (p.name == "Density")
      args.push_back(Variant::R8(0.0));
    else if (p.vt == VT_R8)
      args.push_back(Variant::R8(p.name == "newVal" ? 1.0 : 100.0));
    else if (p.name == "Type")
      args.push_back(Variant::I4(1));
    else if (p.name == "riid")
      args.push_back(Variant(com::Bstr()));  // a null interface id
    else if (p.vt == VT_BSTR)
      args.push_back(Variant(com::Bstr("x")));
    else
      args.push_back(Variant::I4(0));
  }
  return args;
}

HRESULT InvokeMember(IDispatch* d, const com::MemberInfo& m, Variant* result) {
  // The member kind serves directly as the invoke flag. For a property put, IDispatch requires the
  // new value to be named DISPID_PROPERTYPUT, so only that kind gets a named argument.
  return com::InvokeFlags(
      d, m.dispid, static_cast<WORD>(m.kind), ArgumentsOf(m),
      m.kind == com::MemberKind::PropPut ? std::vector<DISPID>{DISPID_PROPERTYPUT} : std::vector<DISPID>{}, result);
}

// A temporary root: the inventory members look for DataAccess in its registry.
class TankInterfaceTest : public TankFixture {};

TEST_F(TankInterfaceTest, EveryTankMemberAnswersThroughInvoke) {
  const com::InterfaceInfo& info = ITank::Describe();
  std::set<DISPID> dispids;
  for (const com::MemberInfo& m : info.members) dispids.insert(m.dispid);
  // 108 different numbers with 1 as the lowest and 108 as the highest leave no gap and no
  // duplicate.
  EXPECT_EQ(dispids.size(), 108u);
  EXPECT_EQ(*dispids.begin(), 1);
  EXPECT_EQ(*dispids.rbegin(), 108);

  // The members of the later parts of the tank inventory.
  const std::set<std::string> notBuilt{"RunCalibration", "StopCalibration", "AllowTestVend", "TestVendThreshold"};
  // The timed leak test's members need a live tank of a manager.
  const std::set<std::string> withoutManager{"RunTimedLeakTest", "StopTimedLeakTest"};
  // This tank has no manager, which is why the timed leak test members are expected to fail while
  // nearly everything else works.
  auto live = InterfaceLiveTank();
  auto copy = CopyOf(*live);
  for (const com::MemberInfo& m : info.members) {
    SCOPED_TRACE(m.name + " " + std::to_string(m.dispid));
    Variant result;
    // TestVendValue is refused only as a put; reading it gives S_OK, hence the extra test of the
    // member kind.
    const HRESULT hr = InvokeMember(copy->DefaultDispatch(), m, &result);
    // Volume2NetVolume takes the tank's average temperature and base density.
    if (notBuilt.count(m.name) || (m.name == "TestVendValue" && m.kind == com::MemberKind::PropPut))
      EXPECT_EQ(hr, E_NOTIMPL);
    else if (withoutManager.count(m.name))
      EXPECT_EQ(hr, E_FAIL);
    else
      EXPECT_EQ(hr, S_OK);
  }
}

TEST_F(TankInterfaceTest, TheDownRuleTurnsMeasuredValuesToNaNAndKeepsTheRest) {
  // Members of the down rule; their value while up (NaN: checked to be a number only).
  const std::vector<std::pair<DISPID, double>> down{
      {30, 101.0},   {31, 102.0},   {32, -3.0},   {33, kNaN},   {34, 15.0}, {35, 10100.0}, {36, 0.0}, {37, 10100.0},
      {38, 10080.0}, {39, 10080.0}, {40, 7500.0}, {41, 9900.0}, {64, kNaN}, {86, kNaN},    {95, 0.0}};
  // Both tanks carry the same measurements and differ only in the status, so each NaN on the
  // second one comes from the down rule.
  auto up = CopyOf(*InterfaceLiveTank());
  auto isDown = CopyOf(*InterfaceLiveTank(TANK_STATUS_PROBE_DOWN));
  for (const auto& [dispid, value] : down) {
    SCOPED_TRACE(dispid);
    Variant v;
    ASSERT_EQ(com::InvokeGet(up->DefaultDispatch(), dispid, &v), S_OK);
    // A NaN in the table means that the value while up is not fixed here, only that it has to be a
    // number.
    if (std::isnan(value))
      EXPECT_FALSE(std::isnan(v.r8()));
    else
      EXPECT_DOUBLE_EQ(v.r8(), value);
    ASSERT_EQ(com::InvokeGet(isDown->DefaultDispatch(), dispid, &v), S_OK);
    EXPECT_TRUE(std::isnan(v.r8()));
  }
  // Temperatures follow the rule too (S_OK even outside the range); positions, counters
  // and set-up values stay readable.
  double d = 0.0;
  EXPECT_EQ(isDown->get_DataTemperature(0, &d), S_OK);
  EXPECT_TRUE(std::isnan(d));
  // The down rule is applied before the range check: index 6 gives S_OK with NaN on a tank that is
  // down, but E_FAIL on one that is up.
  EXPECT_EQ(isDown->get_DataTemperature(6, &d), S_OK);
  EXPECT_TRUE(std::isnan(d));
  EXPECT_EQ(up->get_DataTemperature(6, &d), E_FAIL);
  EXPECT_TRUE(std::isnan(d));
  EXPECT_EQ(isDown->get_DataThermistorPosition(0, &d), S_OK);
  EXPECT_EQ(d, 20.0);
  std::uint32_t u = 0;
  EXPECT_EQ(isDown->get_DataProductErrCount(&u), S_OK);
  EXPECT_EQ(u, 4u);
  EXPECT_EQ(isDown->get_ConfMaxVolume(&d), S_OK);
  EXPECT_EQ(d, 20000.0);
}

TEST_F(TankInterfaceTest, IndexAndAddressRulesWriteTheirOutValue) {
  auto copy = CopyOf(*InterfaceLiveTank());
  // A plain pointer without a reference of its own; copy keeps the object alive to the end of the
  // test.
  IDispatch* d = copy->DefaultDispatch();
  struct Row {
    DISPID dispid;
    Variant arg;
    HRESULT hr;
    double value;  // NaN: the out value is NaN
  };
  // Each range is tested at its edge: the correction table takes indexes up to 1999, and an unused
  // node reads 0. Members 48 and 71 find the same measure time, 77, by index and by address.
  // Member 99 turns an address into a slot: 0 for the meter, 4 for the reference meter, and -1
  // with S_OK for an unknown one.
  const std::vector<Row> rows{
      {20, Variant::I4(2000), E_FAIL, kNaN},
      {20, Variant::I4(-1), E_FAIL, kNaN},
      {20, Variant::I4(1999), S_OK, 0.0},
      {20, Variant::I4(1), S_OK, 20.0},
      {21, Variant::I4(2000), E_FAIL, kNaN},
      {43, Variant::I4(6), E_FAIL, kNaN},
      {43, Variant::I4(2), S_OK, 16.0},
      {44, Variant::I4(6), E_FAIL, kNaN},
      {48, Variant::I4(5), E_FAIL, 0.0},
      {48, Variant::I4(0), S_OK, 77.0},
      {58, Variant::I4(5), E_FAIL, 0.0},
      {69, Variant::I4(-1), E_FAIL, 0.0},
      {73, Variant::I4(5), E_FAIL, 0.0},
      {81, Variant::I4(5), E_FAIL, 0.0},
      {81, Variant::I4(0), S_OK, 0.0},
      {85, Variant::I4(5), E_FAIL, 0.0},
      {87, Variant::I4(5), E_FAIL, 0.0},
      {87, Variant::I4(0), S_OK, 50.0},
      {89, Variant::I4(4), S_OK, 16.5},
      {89, Variant::I4(5), E_FAIL, 0.0},
      {91, Variant::I4(0), S_OK, kMeter},
      {91, Variant::I4(4), S_OK, kReferenceMeter},
      {91, Variant::I4(5), E_FAIL, 0.0},
      {88, Variant::UI4(kMeter), S_OK, 50.0},
      {88, Variant::UI4(0x999), E_FAIL, 0.0},
      {90, Variant::UI4(kReferenceMeter), S_OK, 16.5},
      {70, Variant::UI4(0x999), E_FAIL, 0.0},
      {71, Variant::UI4(kMeter), S_OK, 77.0},
      {72, Variant::UI4(0x999), E_FAIL, 0.0},
      {74, Variant::UI4(0x999), E_FAIL, 0.0},
      {98, Variant::UI4(0x999), E_FAIL, 0.0},
      {99, Variant::UI4(0x999), S_OK, -1.0},
      {99, Variant::UI4(kReferenceMeter), S_OK, 4.0},
      {99, Variant::UI4(kMeter), S_OK, 0.0},
  };
  for (const Row& r : rows) {
    // Index rows carry a signed argument and address rows an unsigned one, so the trace has to
    // read it by its type.
    SCOPED_TRACE(std::to_string(r.dispid) + " " +
                 std::to_string(r.arg.vt() == VT_I4 ? r.arg.i4() : static_cast<std::int64_t>(r.arg.ui4())));
    Variant v;
    // The result is examined after a failure as well, since a failing getter must still write its
    // out value.
    EXPECT_EQ(com::InvokeGet(d, r.dispid, &v, {r.arg}), r.hr);
    // Converted to double so that ids, counters and measured values share one column; a 32-bit
    // address such as 0x5610A1 is exact in a double.
    Variant number = v;
    ASSERT_EQ(number.ChangeType(VT_R8), S_OK);
    if (std::isnan(r.value))
      EXPECT_TRUE(std::isnan(number.r8()));
    else
      EXPECT_DOUBLE_EQ(number.r8(), r.value);
  }
}

TEST_F(TankInterfaceTest, TheCopyKeepsItsSnapshotUntilDataUpdate) {
  auto live = InterfaceLiveTank();
  auto copy = CopyOf(*live);
  // Published on the live tank only. The copy goes on answering 101 until DataUpdate fetches the
  // 150.
  live->Measurement().productLevel = 150.0;
  live->PublishData();
  double level = 0.0;
  copy->get_DataProductLevel(&level);
  EXPECT_EQ(level, 101.0);
  EXPECT_EQ(copy->DataUpdate(), S_OK);
  copy->get_DataProductLevel(&level);
  EXPECT_EQ(level, 150.0);
  // A released live tank is not reached again.
  live->MarkReleased();
  EXPECT_EQ(copy->DataUpdate(), E_FAIL);
  EXPECT_EQ(copy->Volume2Level(100.0, &level), E_FAIL);
  EXPECT_TRUE(std::isnan(level));
  EXPECT_EQ(copy->SaveTankInventory(), E_FAIL);
  // The waiting form reports the row that was not stored in its value.
  std::uint32_t stored = 0;
  // The call succeeds although nothing was stored; the caller has to look at the value, which
  // carries the E_FAIL.
  EXPECT_EQ(copy->SaveTankInventoryWait(&stored), S_OK);
  EXPECT_EQ(stored, static_cast<std::uint32_t>(E_FAIL));
}

TEST_F(TankInterfaceTest, ConversionsRunOnTheLiveTank) {
  auto live = InterfaceLiveTank();
  auto copy = CopyOf(*live);
  double v = 0.0;
  ASSERT_EQ(copy->Level2Volume(50.0, &v), S_OK);
  // The same conversion asked directly of the live tank; the copy must give exactly this number.
  double direct = live->Conversions().Level2Volume(50.0);
  EXPECT_DOUBLE_EQ(v, direct);
  ASSERT_EQ(copy->Volume2Level(direct, &v), S_OK);
  // The way back is compared with a tolerance, as the round trip need not return exactly 50.
  EXPECT_NEAR(v, 50.0, 1e-6);

  // Volume2NetVolume: temperature and density default to the tank's, a density of
  // another form is refused.
  const double base = live->Measurement().productBaseDensity;
  // The comparisons below need a real base density, because NaN never compares equal, not even to
  // itself.
  ASSERT_FALSE(std::isnan(base));
  double net = 0.0;
  // A density of 0 stands for the tank's base density, and the given 25 degrees are used as they
  // are.
  ASSERT_EQ(copy->Volume2NetVolume(1000.0, 25.0, 0.0, &net), S_OK);
  EXPECT_DOUBLE_EQ(net, live->Conversions().NetVolume(1000.0, 25.0, base));
  EXPECT_LT(net, 1000.0);  // warmer than the base temperature: less at the base
  // NaN selects the tank's own values for both: the average temperature of 15 and again the base
  // density.
  ASSERT_EQ(copy->Volume2NetVolume(1000.0, kNaN, kNaN, &net), S_OK);
  EXPECT_DOUBLE_EQ(net, live->Conversions().NetVolume(1000.0, 15.0, base));
  // A density of 35 is refused instead of converted, and the out value becomes NaN rather than
  // keeping the previous result.
  EXPECT_EQ(copy->Volume2NetVolume(1000.0, 25.0, 35.0, &net), E_INVALIDARG);  // an API gravity
  EXPECT_TRUE(std::isnan(net));
}

TEST_F(TankInterfaceTest, TextsCapabilityAndErrorInfo) {
  auto copy = CopyOf(*InterfaceLiveTank());
  com::Bstr name, product;
  EXPECT_EQ(copy->get_ConfName(&name), S_OK);
  EXPECT_EQ(name.str(), "Tank seven");
  // InterfaceLiveTank never sets a product name, which makes this the empty case.
  EXPECT_EQ(copy->get_ConfProductName(&product), S_OK);
  EXPECT_TRUE(product.IsNull());  // empty: a null string
  std::int32_t capability = 0;
  // 0x80000001 was published; without bit 31 that leaves 1.
  EXPECT_EQ(copy->get_Capability(&capability), S_OK);
  EXPECT_EQ(capability, 1);  // bit 31 (not yet read) cleared
  EXPECT_EQ(CopyOf(*InterfaceLiveTank())->get_Id(&capability), S_OK);
  EXPECT_EQ(capability, 7);

  ComPtr<ISupportErrorInfo> errorInfo;
  ASSERT_EQ(copy->QueryInterface(ISupportErrorInfo::kIid, errorInfo.put_void()), S_OK);
  // Each object vouches for its own interface only: a tank answers S_FALSE for the manager's, and
  // the manager does the same for the tank's.
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(ITank::kIid), S_OK);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(ITankManager::kIid), S_FALSE);
}

// ---- the manager -------------------------------------------------------------------------

class TankManagerInterfaceTest : public TankFixture {
 protected:
  // Started over tanks that the recording hooks made; each one initialised, so that it
  // has a publication to copy.
  void StartWithPublishedTanks(CTankManager& m) {
    // Three steps in fixed order: CMD_INIT, then the tanks are initialised, then CMD_START opens
    // the getters, which by then find a publication in each tank.
    ASSERT_EQ(m.Start(CMD_INIT), S_OK);
    {
      // The lock lives in its own block, so it is released before the next start command.
      CTankManager::TankListLock lock(m);
      for (std::size_t i = 0; i < m.TankCount(); ++i) m.TankAt(i).Initialize(m.TankAt(i).Id(), &m);
    }
    ASSERT_EQ(m.Start(CMD_START), S_OK);
  }
};

TEST_F(TankManagerInterfaceTest, EveryManagerMemberBeforeAndAfterTheStart) {
  CTankManager& m = Manager({{1, 0x561010}, {2, 0x561020}});
  const com::InterfaceInfo& info = ITankManager::Describe();
  std::set<DISPID> dispids;
  for (const com::MemberInfo& member : info.members) dispids.insert(member.dispid);
  EXPECT_EQ(dispids.size(), 46u);

  // The module commands are left out (they change the state). No group is configured here.
  const std::set<std::string> groupGetters{"GroupVB", "GroupByIdVB", "Group", "GroupById"};
  // The book-stock members have [out] arguments: called typed below.
  const std::set<std::string> bookstock{"SetBookstock", "GetBookstock", "SetBookstockDB"};
  const std::set<std::string> getters{"TankVB", "TankByIdVB", "TankByAddressVB", "Tank", "TankById", "TankByAddress"};
  auto expectAll = [&](bool started) {
    for (const com::MemberInfo& member : info.members) {
      // The numbers up to 3 are the module commands.
      if (member.dispid <= 3 || bookstock.count(member.name)) continue;
      SCOPED_TRACE(member.name + (started ? " started" : " stopped"));
      // The general arguments would miss here: id 0 and the meter's address belong to no tank of
      // this manager, so the getters by id and by address get replacements.
      std::vector<Variant> args = ArgumentsOf(member);
      // Tank getters: index 0, id 1 or the first tank's probe.
      if (member.name == "TankByIdVB" || member.name == "TankById") args[0] = Variant::I4(1);
      if (member.name == "TankByAddressVB" || member.name == "TankByAddress") args[0] = Variant::UI4(0x561010);
      // A prefix test that covers both EndOfPeriodRequest and EndOfPeriodRequestName.
      if (member.name.rfind("EndOfPeriodRequest", 0) == 0) args[0] = Variant::I4(0);  // a day
      Variant result;
      const HRESULT hr =
          com::InvokeFlags(m.DefaultDispatch(), member.dispid, static_cast<WORD>(member.kind), args, {}, &result);
      if (groupGetters.count(member.name)) {
        // The same call fails for two reasons: access is denied before the start, and afterwards
        // there is no group to find.
        EXPECT_EQ(hr, started ? E_FAIL : E_ACCESSDENIED);
        EXPECT_FALSE(result.vt() == VT_DISPATCH && result.pdispVal() != nullptr);
      } else if (getters.count(member.name)) {
        EXPECT_EQ(hr, started ? S_OK : E_ACCESSDENIED);
        // An object comes back exactly when the manager is started.
        EXPECT_EQ(result.vt() == VT_DISPATCH && result.pdispVal() != nullptr, started);
      } else if (member.name == "EndOfPeriodRequest" || member.name == "EndOfPeriodRequestName") {
        EXPECT_EQ(hr, E_ABORT);  // no tank uses pump data
      } else {
        EXPECT_EQ(hr, S_OK);
      }
    }
  };
  // Has to run before StartWithPublishedTanks, while the getters are still closed.
  expectAll(false);
  Variant a, b, c, e, f;
  EXPECT_EQ(m.SetBookstock(1, 1.0, 15.0, 745.0, 15.0, &a, &b, &c), E_NOTIMPL);
  EXPECT_EQ(m.GetBookstock(1, &a, &b, &c, &e, &f), E_NOTIMPL);
  EXPECT_EQ(m.SetBookstockDB(1, 1.0, 15.0, 745.0, 15.0, &a, &b, &c), E_NOTIMPL);
  std::int32_t n = -1;
  // Unlike the tank getters, the count answers S_OK before the start too, with 0; once started it
  // is 2.
  EXPECT_EQ(m.NumberOfTanks(&n), S_OK);
  EXPECT_EQ(n, 0);
  StartWithPublishedTanks(m);
  expectAll(true);
  EXPECT_EQ(m.NumberOfTanks(&n), S_OK);
  EXPECT_EQ(n, 2);
  m.Stop(CMD_STOP);
  m.Stop(CMD_FINI);
}

TEST_F(TankManagerInterfaceTest, TankGettersFindByIndexIdAndAddress) {
  // Two tanks share id 2. A search by id stops at the first, 0x561020, so the third is reached
  // only by index or address.
  CTankManager& m = Manager({{1, 0x561010}, {2, 0x561020}, {2, 0x561030}});
  StartWithPublishedTanks(m);
  struct Row {
    const char* what;
    std::function<HRESULT(ITank**)> get;
    HRESULT hr;
    std::uint32_t address;  // of the tank found
  };
  // An interface id that is not ITank's, while another row passes none at all; both get the tank,
  // so the argument does not influence the result.
  const GUID any = IID_IUnknown;
  const std::vector<Row> rows{
      {"index 0", [&](ITank** p) { return m.get_TankVB(0, p); }, S_OK, 0x561010},
      {"index -1", [&](ITank** p) { return m.get_TankVB(-1, p); }, E_FAIL, 0},
      {"index = count", [&](ITank** p) { return m.get_TankVB(3, p); }, E_FAIL, 0},
      {"Tank with any riid", [&](ITank** p) { return m.get_Tank(2, &any, p); }, S_OK, 0x561030},
      {"first of two ids", [&](ITank** p) { return m.get_TankByIdVB(2, p); }, S_OK, 0x561020},
      {"TankById", [&](ITank** p) { return m.get_TankById(2, nullptr, p); }, S_OK, 0x561020},
      {"no such id", [&](ITank** p) { return m.get_TankByIdVB(9, p); }, E_FAIL, 0},
      {"address", [&](ITank** p) { return m.get_TankByAddressVB(0x561030, p); }, S_OK, 0x561030},
      {"TankByAddress", [&](ITank** p) { return m.get_TankByAddress(0x561030, &any, p); }, S_OK, 0x561030},
      {"no such address", [&](ITank** p) { return m.get_TankByAddressVB(0x1, p); }, E_FAIL, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Starts as a non-null pointer, so the check after a failure shows that the getter itself
    // cleared it.
    ITank* raw = reinterpret_cast<ITank*>(0x1);
    EXPECT_EQ(r.get(&raw), r.hr);
    ComPtr<ITank> tank;
    // Takes over the reference that the getter handed out without adding one, so it is released
    // once at the end of the round.
    tank.Attach(raw);
    if (FAILED(r.hr)) {
      EXPECT_EQ(raw, nullptr);
      continue;
    }
    ASSERT_NE(raw, nullptr);
    std::uint32_t address = 0;
    // The probe address identifies the tank found, since the id would not tell the two tanks with
    // id 2 apart.
    EXPECT_EQ(tank->get_Address(&address), S_OK);
    EXPECT_EQ(address, r.address);
  }
  m.Stop(CMD_STOP);
  m.Stop(CMD_FINI);
}

TEST_F(TankManagerInterfaceTest, SettingsWithTheirWideningRulesAndTheErrorInfoAnswer) {
  CTankManager& m = Manager();
  // The defaults are applied directly; the settings getters need no started manager.
  m.ApplyDefaultSetup();
  struct Row {
    double tolerance;
    std::uint32_t expected;
  };
  // The double is cut to a whole number and held within the unsigned range: 12.9 gives 12, NaN and
  // -3.5 give 0, and 1e12 stops at 0xFFFFFFFF.
  for (const Row& r : std::vector<Row>{{kNaN, 0}, {12.9, 12}, {-3.5, 0}, {0.0, 0}, {1e12, 0xFFFFFFFFu}}) {
    // Settings() hands out a const reference, so the test casts it to change one value at a time.
    const_cast<TankUnitSettings&>(m.Settings()).measuredDensityTolerance = r.tolerance;
    std::uint32_t v = 99;
    EXPECT_EQ(m.get_ConfMeasuredDensityTolerance(&v), S_OK);
    EXPECT_EQ(v, r.expected) << r.tolerance;
  }
  // 200 lies above 127, so a reading as a signed byte would turn it into -56.
  const_cast<TankUnitSettings&>(m.Settings()).badReadingLimit = 200;
  ComPtr<ISupportErrorInfo> errorInfo;
  ASSERT_EQ(m.QueryInterface(ISupportErrorInfo::kIid, errorInfo.put_void()), S_OK);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(ITankManager::kIid), S_OK);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(ITank::kIid), S_FALSE);
  std::int16_t limit = 0;
  EXPECT_EQ(m.get_ConfTankBadReadingLimit(&limit), S_OK);
  EXPECT_EQ(limit, 200);  // widened without sign
  // Starts at 5, so the expected 0 must have been written by the getter.
  std::int32_t clear = 5;
  EXPECT_EQ(m.get_ConfStaticLeakTestClearAlarm(&clear), S_OK);
  EXPECT_EQ(clear, 0);
  double rate = 0.0;
  EXPECT_EQ(m.get_ConfVolumetricTankLeakRate(&rate), S_OK);
  EXPECT_EQ(rate, kDefaultVolumetricLeakTest.threshold);
}

}  // namespace
}  // namespace zem::tanks::test
