// The registered LeakStat module: its registration read back with zemreg, the one engine
// per process, and the replay scenarios fed end to end through Invoke on ITankData, with
// the sink reading the results inside the events.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "common/EventSink.h"
#include "common/interfaces/LeakStat.h"
#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Guid.h"
#include "sldengine/tests/Replay.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"

namespace zem::leakstat::test {
namespace {

using com::ComPtr;
using com::Variant;

// Returns the tool's output as printed, so expected values end in a newline. The "<missing>" of a
// failed lookup has none, which keeps it apart from any printed line. An empty name asks for the
// key's default value.
std::string Zemreg(const std::string& key, const std::string& name) {
  const auto r = zem::test::RunProgram("zemreg", {"get", key, name}, "");
  return r.status == 0 ? r.out : "<missing>";
}

// Gives each test its own temporary root with the LeakStat module registered in it, so that
// activation by ProgID works without anything installed beforehand.
class LeakStatModule : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so later errors are not mistaken
  // for faults of the engine.
  void SetUp() override { ASSERT_TRUE(zem::test::RegisterModules(root_, {"LeakStat"})); }
  zem::test::TempRoot root_;
};

TEST_F(LeakStatModule, RegistrationAsTheClientsLookItUp) {
  const std::string clsid = com::GuidToString(CLSID_LeakStatAlgorithm);
  // The literal pins the class id. Comparing only with the constant would let a changed id pass,
  // although clients that stored the old one could no longer find the class.
  EXPECT_EQ(clsid, "{596D541A-88D5-44A6-9F24-48BCF179878B}");
  EXPECT_EQ(Zemreg("HKCR\\LeakStat.Algorithm\\CLSID", ""), clsid + "\n");
  // The current version is 2, yet the ProgID of version 1 must still lead to the same class, as
  // the next check shows.
  EXPECT_EQ(Zemreg("HKCR\\LeakStat.Algorithm\\CurVer", ""), "LeakStat.Algorithm.2\n");
  EXPECT_EQ(Zemreg("HKCR\\LeakStat.Algorithm.1\\CLSID", ""), clsid + "\n");
  EXPECT_EQ(Zemreg("HKCR\\CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Free\n");
  EXPECT_EQ(Zemreg("HKCR\\TypeLib\\{8339B0CD-1890-4784-8A83-361AB06FD7DC}\\1.0", ""), "LeakStat 1.0 Type Library\n");
  struct Child {
    const char* progId;
    CLSID clsid;
    const char* threading;
  };
  // The threading column holds the exact text Zemreg returns. ManifoldData is expected to have no
  // ThreadingModel value at all, hence the marker without a newline.
  const Child children[] = {{"LeakStat.Tank", CLSID_LeakStatTank, "Free\n"},
                            {"LeakStat.Test", CLSID_LeakStatTest, "Free\n"},
                            {"LeakStat.SegmentBuffer", CLSID_LeakStatSegmentBuffer, "Free\n"},
                            {"LeakStat.Delivery", CLSID_LeakStatDelivery, "Free\n"},
                            {"LeakStat.ManifoldData", CLSID_LeakStatManifoldData, "<missing>"}};
  for (const Child& c : children) {
    const std::string id = com::GuidToString(c.clsid);
    EXPECT_EQ(Zemreg(std::string("HKCR\\") + c.progId + "\\CLSID", ""), id + "\n") << c.progId;
    EXPECT_EQ(Zemreg(std::string("HKCR\\") + c.progId + "\\CurVer", ""), std::string(c.progId) + ".1\n");
    EXPECT_EQ(Zemreg("HKCR\\CLSID\\" + id + "\\InprocServer32", "ThreadingModel"), c.threading) << c.progId;
  }
}

TEST_F(LeakStatModule, OneEnginePerProcessAndNoAggregation) {
  ComPtr<IDispatch> a, b;
  ASSERT_EQ(com::CreateInstance(kAlgorithmProgId, &a), S_OK);
  ASSERT_EQ(com::CreateInstance(kAlgorithmProgIdVersion, &b), S_OK);
  ComPtr<IUnknown> ua, ub;
  // COM promises a stable pointer per object only for IUnknown, so identity is compared on that
  // interface and not on the IDispatch pointers.
  a->QueryInterface(IID_IUnknown, ua.put_void());
  b->QueryInterface(IID_IUnknown, ub.put_void());
  EXPECT_EQ(ua.get(), ub.get());
  IUnknown* p = nullptr;
  // A non-null outer object asks for aggregation, which the class must refuse while leaving no
  // pointer behind.
  EXPECT_EQ(CoCreateInstance(CLSID_LeakStatAlgorithm, ua.get(), CLSCTX_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&p)),
            CLASS_E_NOAGGREGATION);
  EXPECT_EQ(p, nullptr);
  // The other classes come from the root only.
  EXPECT_EQ(CoCreateInstance(CLSID_LeakStatTank, nullptr, CLSCTX_SERVER, IID_IUnknown, reinterpret_cast<void**>(&p)),
            CLASS_E_CLASSNOTAVAILABLE);
}

// ---- end to end ----

// DISPIDs of the members used below.
constexpr DISPID kTankGroupId = 2, kTankConfig = 4, kTankData = 5, kTankGetSegment = 15, kTankGetTest = 16;
constexpr DISPID kConfigShape = 2, kConfigDiameter = 3, kConfigMaxVolume = 5, kConfigDensity = 6;
// Thermistor positions have no constants here, because Run uses the numbers 1 to 5 directly as
// their DISPIDs.
constexpr DISPID kDataTemperature = 6, kDataWater = 7, kDataProduct = 8, kDataTankStatus = 11,
                 kDataPumpStatus = 12, kDataVcf = 13, kDataDensity = 9;
constexpr DISPID kTestConclusion = 2, kTestCode = 3, kTestLeakRate = 4, kTestValidSegments = 9;
constexpr DISPID kSegmentValid = 2, kSegmentId = 1;

// Reads an object-valued property, with optional index arguments such as a tank id. A failed call
// and a result without an object both give null, so callers need only one test.
ComPtr<IDispatch> GetObject(IDispatch* d, DISPID id, std::initializer_list<Variant> index = {}) {
  Variant v;
  if (FAILED(com::InvokeGet(d, id, &v, index)) || !v.pdispVal()) return nullptr;
  return ComPtr<IDispatch>(v.pdispVal());
}

// The same for objects returned by a method, which is invoked as a call and not as a property get.
ComPtr<IDispatch> CallForObject(IDispatch* d, DISPID id, std::int32_t arg) {
  Variant v;
  if (FAILED(com::InvokeMethod(d, id, {Variant::I4(arg)}, &v)) || !v.pdispVal()) return nullptr;
  return ComPtr<IDispatch>(v.pdispVal());
}

// A failed read is recorded but does not stop the caller, which then goes on with an empty
// variant.
Variant Read(IDispatch* d, DISPID id) {
  Variant v;
  EXPECT_EQ(com::InvokeGet(d, id, &v), S_OK) << id;
  return v;
}

// The replay's samples, sent through Invoke to the tanks' ITankData.
class InvokeInputs final : public sld::replay::DataInputs {
 public:
  // Run enters each tank here before the replay starts. The lookups use operator[], which would
  // insert a null pointer for a tank that was never entered.
  std::map<int, ComPtr<IDispatch>> data;
  void TankStatus(int t, double ts, double tu, int v) override { Call(t, kDataTankStatus, ts, tu, Variant::I4(v)); }
  void PumpStatus(int t, double ts, double tu, int v) override { Call(t, kDataPumpStatus, ts, tu, Variant::I4(v)); }
  void Water(int t, double ts, double tu, double v) override { Call(t, kDataWater, ts, tu, Variant::R8(v)); }
  // Does not use Call because it passes a fourth argument, the thermistor number, between the
  // times and the value.
  void Temperature(int t, double ts, double tu, int n, double v) override {
    EXPECT_EQ(com::InvokeMethod(data[t].get(), kDataTemperature,
                                {Variant::Date(ts), Variant::Date(tu), Variant::I4(n), Variant::R8(v)}),
              S_OK);
  }
  void VCF(int t, double ts, double tu, double v) override { Call(t, kDataVcf, ts, tu, Variant::R8(v)); }
  void Density(int t, double ts, double tu, double v) override { Call(t, kDataDensity, ts, tu, Variant::R8(v)); }
  void Product(int t, double ts, double tu, double v) override { Call(t, kDataProduct, ts, tu, Variant::R8(v)); }

 private:
  // Sends the three-argument inputs in the order ITankData declares them: system time, user time,
  // value. The value arrives as a variant already, so statuses stay integers and levels stay
  // doubles.
  void Call(int t, DISPID id, double ts, double tu, const Variant& v) {
    EXPECT_EQ(com::InvokeMethod(data[t].get(), id, {Variant::Date(ts), Variant::Date(tu), v}), S_OK);
  }
};

// Plain copies of what a test object reported during the event, so the checks after the run do not
// depend on the object still being available.
struct SeenTest {
  int tank, id, conclusion, code, validSegments;
  double leakRate;
};
// A segment that could not be fetched inside its event is recorded with id 0 and valid -1, neither
// of which passes the checks below.
struct SeenSegment {
  int tank, id, valid;
};

// Feeds whole scenarios through the automation interface and collects what the events deliver.
// Derived tests call Run once and then inspect segments_ and tests_, which keep the order in which
// the events were fired.
class EndToEnd : public LeakStatModule {
 protected:
  // Configures the engine's tanks from the scenario through Invoke, feeds it and keeps
  // what the sink read inside each event.
  void Run(const std::string& scenario) {
    // This yields the engine shared by the whole process, not a new one, which is why the next
    // step clears it.
    ASSERT_EQ(com::CreateInstance(kAlgorithmProgId, &engine_), S_OK);
    ASSERT_EQ(com::InvokeMethod(engine_.get(), 10, {}), S_OK);  // Destroy: another test's tanks
    auto replay = sld::replay::Replay::FromFile(PathOf(scenario));
    InvokeInputs inputs;
    for (int id : replay->TankIds()) {
      ASSERT_EQ(com::InvokeMethod(engine_.get(), DISPID_ALGORITHM_CREATETANK, {Variant::I4(id)}), S_OK);
      ComPtr<IDispatch> tank = GetObject(engine_.get(), DISPID_ALGORITHM_TANK, {Variant::I4(id)});
      ASSERT_TRUE(tank);
      // The replay already holds a configured model of each tank. Copying its values through
      // Invoke gives both engines the same setup, so their results can be compared.
      const sld::EngineTank& model = replay->Tank(id);
      ComPtr<IDispatch> config = GetObject(tank.get(), kTankConfig);
      ASSERT_EQ(com::InvokePut(config.get(), kConfigShape, Variant::I4(model.Config().Shape())), S_OK);
      ASSERT_EQ(com::InvokePut(config.get(), kConfigDiameter, Variant::R8(model.Config().Diameter())), S_OK);
      ASSERT_EQ(com::InvokePut(config.get(), kConfigMaxVolume, Variant::R8(model.Config().MaxVolume())), S_OK);
      ASSERT_EQ(com::InvokePut(config.get(), kConfigDensity, Variant::R8(model.Config().ProductDensityValue())),
                S_OK);
      ComPtr<IDispatch> data = GetObject(tank.get(), kTankData);
      // Here n is both the DISPID of the position property and the number of the thermistor.
      for (int n = 1; n <= 5; ++n)
        ASSERT_EQ(com::InvokePut(data.get(), n, Variant::R8(model.Data().ThermistorPosition(n))), S_OK);
      if (model.GroupId() != 0) {
        // Made once per tank, so a group of two tanks repeats it with the same id. Its result is
        // not asserted.
        com::InvokeMethod(engine_.get(), 5, {Variant::I4(model.GroupId())});
        ASSERT_EQ(com::InvokePut(tank.get(), kTankGroupId, Variant::I4(model.GroupId())), S_OK);
      }
      // Filled before the sink is connected, because the event handlers look the tank up here.
      tanks_[id] = tank;
      inputs.data[id] = data;
    }
    sink_ = com::MakeObject<EventSink<LEAKSTATLib::_IAlgorithmEvents>>();
    // Stores the id the segment object itself reports, not the one the event carried, so the
    // record shows that the object could be read inside the event.
    sink_->On<&LEAKSTATLib::_IAlgorithmEvents::NewSegment>([this](std::int32_t tank, std::int32_t id) {
      ComPtr<IDispatch> s = CallForObject(tanks_[tank].get(), kTankGetSegment, id);
      segments_.push_back({tank, s ? Read(s.get(), kSegmentId).i4() : 0, s ? Read(s.get(), kSegmentValid).i4() : -1});
    });
    sink_->On<&LEAKSTATLib::_IAlgorithmEvents::NewTest>([this](std::int32_t tank, std::int32_t id) {
      ComPtr<IDispatch> t = CallForObject(tanks_[tank].get(), kTankGetTest, id);
      // Inside a lambda a fatal assertion leaves only the lambda. The test is then missing from
      // tests_, but the replay continues.
      ASSERT_TRUE(t) << "test " << id << " of tank " << tank;
      tests_.push_back({tank, id, Read(t.get(), kTestConclusion).i4(), Read(t.get(), kTestCode).i4(),
                        Read(t.get(), kTestValidSegments).i4(), Read(t.get(), kTestLeakRate).r8()});
    });
    ComPtr<IUnknown> identity;
    engine_->QueryInterface(IID_IUnknown, identity.put_void());
    ASSERT_EQ(com::AdviseSink(identity.get(), sink_->Identity(), LEAKSTATLib::_IAlgorithmEvents::kIid, &cookie_),
              S_OK);
    replay->Run(&inputs);
    // The engine outlives this test, while the handlers capture the fixture. The connection
    // therefore has to be cut before the fixture is destroyed.
    com::UnadviseSink(identity.get(), LEAKSTATLib::_IAlgorithmEvents::kIid, cookie_);
    sink_->Detach();
  }

  // The replay's own verdict on the same scenario, from the core alone.
  static std::optional<sld::replay::RecordedTest> CoreVerdict(const std::string& scenario, int tank) {
    auto replay = sld::replay::Replay::FromFile(PathOf(scenario));
    replay->Run();
    return replay->FirstCompleteTest(tank);
  }

  static std::string PathOf(const std::string& scenario) {
    // "own/gain.csv" loses its first four characters and becomes gain.csv in
    // LEAKSTAT_SCENARIO_DIR, while "tight.csv" is taken as it stands from SLD_SCENARIO_DIR.
    // Calling rfind with position 0 tests for the prefix only.
    return (scenario.rfind("own/", 0) == 0 ? std::string(LEAKSTAT_SCENARIO_DIR) + "/" + scenario.substr(4)
                                            : std::string(SLD_SCENARIO_DIR) + "/" + scenario);
  }

  ComPtr<IDispatch> engine_;
  std::map<int, ComPtr<IDispatch>> tanks_;
  ComPtr<EventSink<LEAKSTATLib::_IAlgorithmEvents>> sink_;
  DWORD cookie_ = 0;
  std::vector<SeenSegment> segments_;
  std::vector<SeenTest> tests_;
};

// The expected conclusion is written out per scenario, so that an error shared by the core and the
// module does not go unnoticed.
struct VerdictCase {
  const char* scenario;
  int conclusion;
};

class EndToEndVerdict : public EndToEnd, public ::testing::WithParamInterface<VerdictCase> {};

TEST_P(EndToEndVerdict, FirstPublishedTestAsTheCoreDecides) {
  const VerdictCase& c = GetParam();
  Run(c.scenario);
  // Stops here when nothing was recorded; front() on an empty vector is undefined.
  ASSERT_FALSE(segments_.empty());
  for (const auto& s : segments_) EXPECT_NE(s.id, 0) << "GetSegment inside NewSegment";
  ASSERT_FALSE(tests_.empty());
  EXPECT_EQ(tests_.front().conclusion, c.conclusion);
  // The verdict is that of tank 1, so a scenario added to this suite must publish the first test
  // of tank 1 before that of any other tank.
  const auto core = CoreVerdict(c.scenario, 1);
  ASSERT_TRUE(core);
  EXPECT_EQ(tests_.front().conclusion, core->test.conclusion);
  EXPECT_EQ(tests_.front().code, core->test.inconclusiveCode);
  EXPECT_EQ(tests_.front().validSegments, core->test.validSegments);
  // The rate is compared with a tolerance, while the conclusion, code and segment count must match
  // exactly.
  EXPECT_NEAR(tests_.front().leakRate, core->test.leakRate, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, EndToEndVerdict,
                         ::testing::Values(VerdictCase{"tight.csv", sld::kTestPass},
                                           VerdictCase{"leak.csv", sld::kTestFail},
                                           VerdictCase{"own/gain.csv", sld::kTestInconclusive}),
                         [](const auto& p) {
                           // Test names may hold only letters, digits and underscores, so folder
                           // and extension are cut: "own/gain.csv" gives "gain". Scenarios with
                           // the same stem would clash, as names must be unique within the suite.
                           std::string n = p.param.scenario;
                           if (n.rfind("own/", 0) == 0) n = n.substr(4);
                           return n.substr(0, n.find('.'));
                         });

TEST_F(EndToEnd, GainIsInconclusiveWithItsCode) {
  Run("own/gain.csv");
  ASSERT_FALSE(tests_.empty());
  // The conclusion alone does not say why a test is inconclusive, so the code is checked along
  // with a rate large enough to explain it.
  EXPECT_EQ(tests_.front().code, sld::kTestRateHigh);
  EXPECT_GT(tests_.front().leakRate, 0.9);
}

TEST_F(EndToEnd, DeliveryCutsTheSegmentAndTheIdsRunOn) {
  Run("delivery.csv");
  ASSERT_GE(segments_.size(), 2u);
  // The first segment ends with the delivery (about 1.5 hours in), the next starts after it.
  const auto core = sld::replay::Replay::FromFile(PathOf("delivery.csv"));
  core->Run();
  const auto coreSegments = core->SegmentsOf(1);
  // Equal counts are required first, because the loop indexes both lists with the same i.
  ASSERT_EQ(segments_.size(), coreSegments.size());
  // For example, engine ids 7 and 8 match core ids 1 and 2, since both lists give the steps 0 and
  // 1.
  for (std::size_t i = 0; i < segments_.size(); ++i) {
    // The process's one engine numbers on from earlier runs: compare the steps.
    EXPECT_EQ(segments_[i].id - segments_[0].id, coreSegments[i].record.id - coreSegments[0].record.id);
    EXPECT_EQ(segments_[i].valid, coreSegments[i].record.Valid() ? 1 : 0);
  }
  // Read as seconds, 5415 is 1 h 30 min 15 s, a small margin over the 1.5 hours named above.
  EXPECT_LE(coreSegments.front().record.endTime, core->At(5415.0));
  EXPECT_GT(segments_[1].id, segments_[0].id);
}

TEST_F(EndToEnd, ManifoldedTanksShareSegmentAndTestIds) {
  Run("manifold_leak.csv");
  // Groups the ids by tank in the order they were published, so the comparisons below cover order
  // and count as well as the values.
  std::map<int, std::vector<int>> segmentIds, testIds;
  for (const auto& s : segments_) segmentIds[s.tank].push_back(s.id);
  for (const auto& t : tests_) testIds[t.tank].push_back(t.id);
  // Exactly two entries are needed for begin and rbegin to be the two different tanks. With a
  // single entry both would be the same element and the comparison would prove nothing.
  ASSERT_EQ(segmentIds.size(), 2u);
  EXPECT_EQ(segmentIds.begin()->second, segmentIds.rbegin()->second);
  ASSERT_EQ(testIds.size(), 2u);
  EXPECT_EQ(testIds.begin()->second, testIds.rbegin()->second);
}

}  // namespace
}  // namespace zem::leakstat::test
