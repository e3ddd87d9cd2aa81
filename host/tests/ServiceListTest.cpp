// The Run and Stop lists and the module control protocol, driven in-process against the
// registered test modules.
#include <gtest/gtest.h>

#include <map>

#include "host/ServiceList.h"
#include "host/tests/HostTestSupport.h"
#include "host/tests/TestModules.h"
#include "platform/com/Activation.h"

namespace zem::host {
namespace {

using test::LogCollector;
using zem::os::Hive;
using zem::os::RegKey;

// Gives a test its own temporary root, log collector and registry store. Tests fill the registry
// lists themselves, so a list that a test doesn't write is missing.
class ServiceListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<zem::test::TempRoot>();
    // Closed once the new root is in place, so that a store opened under an earlier root is not
    // carried into this test.
    zem::os::CloseRegistryStore();
    log_ = std::make_unique<LogCollector>();
    ASSERT_TRUE(log_->Ok());
  }
  void TearDown() override {
    // Taken down in the reverse order of SetUp: the collector goes first, and the store is closed
    // before its root disappears.
    log_.reset();
    zem::os::CloseRegistryStore();
    root_.reset();
  }
  // Lets the collector catch up with what this thread logged.
  void Sync() {
    // The counter gives every marker a text of its own, so an earlier marker can't satisfy the
    // wait. Checks that lines are absent or occur a given number of times need this first, since
    // they could otherwise pass or fail on a log still arriving.
    logMessage(LOG_PRI_DEBUG, "sync %d", ++syncs_);
    ASSERT_TRUE(log_->WaitFor("sync " + std::to_string(syncs_)));
  }

  std::unique_ptr<zem::test::TempRoot> root_;
  std::unique_ptr<LogCollector> log_;
  int syncs_ = 0;
};

// Values are read as 1, 2, 3 and so on until one is missing. An empty value is skipped, but one
// too long for the buffer ends the list like a gap. The limit counts the whole text: 255 + 1 + 256
// = 512 characters are read, 256 + 1 + 256 = 513 are not. Names are then cut to 256 characters:
// "Prü" and 254 letters make 257, so one letter is dropped although the ü takes two bytes.
TEST_F(ServiceListTest, ReadsListValues) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> values;
    std::vector<std::pair<std::string, std::string>> entries;
    // Incomplete entries stay in the list and are only warned about; creating them is a later
    // step.
    std::vector<std::string> warnings;
  } cases[] = {
      {"gap ends the list", {{"1", "A.X:IA"}, {"2", "B.X:IB"}, {"4", "D.X:ID"}}, {{"A.X", "IA"}, {"B.X", "IB"}}, {}},
      {"empty value skipped", {{"1", ""}, {"2", "B.X:IB"}}, {{"B.X", "IB"}}, {}},
      {"split at the last colon", {{"1", "X:Y:IZ"}}, {{"X:Y", "IZ"}}, {}},
      {"no colon", {{"1", "NoColon"}}, {{"NoColon", "IDispatch"}},
       {"WARNING: incomplete data in NoColon COM server"}},
      {"no interface", {{"1", "P.X:"}}, {{"P.X", ""}}, {"WARNING: Interface name too short in P.X COM server"}},
      {"no ProgID", {{"1", ":IA"}}, {{"", "IA"}}, {"WARNING: Object name too short in  COM server"}},
      {"too long for the buffer", {{"1", std::string(600, 'a') + ":I"}, {"2", "B.X:IB"}}, {}, {}},
      {"512 characters fit the buffer", {{"1", std::string(255, 'p') + ":" + std::string(256, 'i')}},
       {{std::string(255, 'p'), std::string(256, 'i')}}, {}},
      {"513 characters do not", {{"1", std::string(256, 'p') + ":" + std::string(256, 'i')}}, {}, {}},
      {"characters, not bytes", {{"1", "Pr\xC3\xBC" + std::string(254, 'f') + ":I"}},
       {{"Pr\xC3\xBC" + std::string(253, 'f'), "I"}}, {}},
      {"names cut to 256 characters", {{"1", std::string(300, 'p') + ":" + std::string(300, 'i').substr(0, 200)}},
       {{std::string(256, 'p'), std::string(200, 'i')}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RegKey parent;
    RegKey::Create(Hive::LocalMachine, "Software\\Brevik\\Services", parent);
    // Values of the previous case would otherwise remain and fill the gaps this case relies on.
    parent.DeleteKey("Run");
    RegKey key;
    ASSERT_EQ(RegKey::Create(Hive::LocalMachine, kRunListKey, key), ERROR_SUCCESS);
    for (const auto& [name, value] : c.values) key.SetString(name, value);
    log_->Clear();

    ServiceArray list(3);  // emptied first
    const std::int32_t n = ReadServiceList(list, kRunListKey);
    ASSERT_EQ(n, static_cast<std::int32_t>(c.entries.size()));
    ASSERT_EQ(list.size(), c.entries.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
      EXPECT_EQ(list[i].progId, c.entries[i].first);
      EXPECT_EQ(list[i].interfaceName, c.entries[i].second);
      // Reading only takes over the names. Flags and objects are set by the creation, start and
      // stop steps.
      EXPECT_EQ(list[i].flags, 0);
      EXPECT_EQ(list[i].object, nullptr);
    }
    Sync();
    // The whole list is compared, so a case without warnings also proves that none was logged.
    EXPECT_EQ(log_->TextsStartingWith("WARNING"), c.warnings);
    for (const std::string& w : c.warnings) EXPECT_EQ(log_->PriorityOf(w), LOG_PRI_WARNING);
  }
}

TEST_F(ServiceListTest, MissingKeyIsAnError) {
  // Starts with two entries to show that the list is emptied on the error path too.
  ServiceArray list(2);
  EXPECT_EQ(ReadServiceList(list, kStopListKey), kErrorListKey);
  EXPECT_TRUE(list.empty());
}

class ModuleProtocolTest : public ServiceListTest {
 protected:
  void SetUp() override {
    // The base part runs first because registering the modules needs the root it creates.
    ServiceListTest::SetUp();
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"host_test_modules"}));
  }
  // The list functions call this once for each entry they really handle, so the total shows how
  // many calls were made. It captures the fixture and must not outlive it.
  PingFn Counter() {
    return [this] { ++pings_; };
  }
  // These lines come from the test modules themselves. The host's own lines name the command
  // first, as in "Start(CMD_INIT) module ...", and so are not picked up.
  std::vector<std::string> ModuleCalls() { return log_->TextsStartingWith("module "); }
  int pings_ = 0;
};

TEST_F(ModuleProtocolTest, RunsTheProtocolInListOrder) {
  test::WriteServiceList(kRunListKey, {"HostTest.Alpha:IHostTestModule", "HostTest.Failing:IHostTestModule",
                                "HostTest.Beta:IHostTestOther"});
  // The second entry differs from a run entry only in case: it is not matched.
  test::WriteServiceList(kStopListKey, {"HostTest.Beta:IHostTestOther", "hosttest.alpha:IHostTestModule",
                                 "HostTest.Failing:IHostTestModule", "HostTest.Alpha:IHostTestModule"});
  ServiceArray run, stop;
  ASSERT_EQ(ReadServiceList(run, kRunListKey), 3);
  ASSERT_EQ(ReadServiceList(stop, kStopListKey), 4);

  // The failing module counts here as well: it can be created and fails only at CMD_INIT.
  ASSERT_EQ(CreateServices(run, Counter()), 3);
  EXPECT_EQ(pings_, 3);
  for (const ServiceEntry& e : run) {
    EXPECT_EQ(e.flags, kServiceCreated);
    EXPECT_NE(e.object, nullptr);
  }
  // The list holds only text; creation resolves the program id to a class id and the interface
  // name to an interface id.
  EXPECT_EQ(run[0].iid, test::IHostTestModule::kIid);
  EXPECT_EQ(run[2].iid, test::IHostTestOther::kIid);
  EXPECT_EQ(run[2].clsid, test::CLSID_HostTestBeta);

  // Three of the four stop entries find their run entry and share its object pointer. The entry in
  // lower case keeps a null object, which makes the later steps skip it.
  EXPECT_EQ(MatchCloseList(run, stop), 3);
  EXPECT_EQ(stop[0].object, run[2].object);
  EXPECT_EQ(stop[1].object, nullptr);
  EXPECT_EQ(stop[3].object, run[0].object);
  // The created flag is not copied from the run list, so a stop entry's flags record only the
  // stop, fini and release steps.
  EXPECT_EQ(stop[0].flags, 0);

  // CMD_INIT calls all three modules and two pass. CMD_START then calls just those two, which
  // gives 3 + 2 pings.
  EXPECT_EQ(StartServices(run, CMD_INIT, Counter()), 2);
  EXPECT_EQ(StartServices(run, CMD_START, Counter()), 2);
  EXPECT_EQ(run[0].flags, kServiceCreated | kServiceInitPassed | kServiceStartPassed);
  EXPECT_EQ(run[1].flags, kServiceCreated);
  WriteStartSummary(run);

  // The stop list decides the order here: Beta, Failing, Alpha. Failing is stopped although its
  // init failed, because having an object is enough. In the module lines below, Stop(1) is
  // CMD_STOP and Stop(0) is CMD_FINI, the reverse of Start(0) for CMD_INIT and Start(1) for
  // CMD_START.
  EXPECT_EQ(StopServices(stop, CMD_STOP, Counter()), 3);
  EXPECT_EQ(StopServices(stop, CMD_FINI, Counter()), 3);
  // The run list is passed along so that its copies of the released pointers are cleared too.
  EXPECT_EQ(ReleaseServices(stop, &run, Counter()), 3);
  for (const ServiceEntry& e : stop) EXPECT_EQ(e.object, nullptr);
  for (const ServiceEntry& e : run) EXPECT_EQ(e.object, nullptr) << "a released object stays reachable";
  EXPECT_EQ(stop[0].flags, kServiceStopPassed | kServiceFiniPassed | kServiceReleased);
  EXPECT_EQ(stop[1].flags, 0);
  WriteStopSummary(stop);
  Sync();

  EXPECT_EQ(ModuleCalls(), (std::vector<std::string>{
                               "module HostTest.Alpha Start(0)", "module HostTest.Failing Start(0)",
                               "module HostTest.Beta Start(0)", "module HostTest.Alpha Start(1)",
                               "module HostTest.Beta Start(1)", "module HostTest.Beta Stop(1)",
                               "module HostTest.Failing Stop(1)", "module HostTest.Alpha Stop(1)",
                               "module HostTest.Beta Stop(0)", "module HostTest.Failing Stop(0)",
                               "module HostTest.Alpha Stop(0)"}));
  // 3 creations, 3 + 2 starts, 3 + 3 stops, 3 releases.
  EXPECT_EQ(pings_, 17);

  const std::vector<std::string> texts = log_->Texts();
  auto has = [&](const std::string& t) { return std::find(texts.begin(), texts.end(), t) != texts.end(); };
  EXPECT_TRUE(has("create HostTest.Alpha COM service..."));
  EXPECT_EQ(log_->PriorityOf("hosttest.alpha service in list to close but not in list to run."), LOG_PRI_ERR);
  EXPECT_TRUE(has("Start(CMD_INIT) module HostTest.Failing ..."));
  // 80004005 is E_FAIL, the result of the failing module's CMD_INIT. It appears once because that
  // module gets no CMD_START.
  EXPECT_EQ(log_->TextsStartingWith("... result 80004005 [").size(), 1u);
  EXPECT_EQ(log_->Count("... skipped - was no initialized"), 3);  // Failing at CMD_START, hosttest.alpha twice
  EXPECT_TRUE(has("Stop(CMD_STOP) module hosttest.alpha ..."));
  EXPECT_TRUE(has("release HostTest.Beta COM service"));

  EXPECT_EQ(log_->PriorityOf(" ========== START SUMMARY  =========="), LOG_PRI_INFO);
  EXPECT_EQ(log_->PriorityOf(" Start HostTest.Alpha service.     PASSED"), LOG_PRI_INFO);
  EXPECT_EQ(log_->PriorityOf(" Start HostTest.Failing service.     FAILED"), LOG_PRI_ERR);
  EXPECT_EQ(log_->PriorityOf(" Start HostTest.Beta service.     PASSED"), LOG_PRI_INFO);
  EXPECT_EQ(log_->Count(" ===================================="), 1);
  EXPECT_EQ(log_->PriorityOf(" Stop HostTest.Failing service.   PASSED"), LOG_PRI_INFO);
  // A failed stop is summarised at info priority, whereas a failed start above is an error.
  EXPECT_EQ(log_->PriorityOf(" Stop hosttest.alpha service.   FAILED"), LOG_PRI_INFO);
  EXPECT_EQ(log_->Count(" ==================================="), 1);
}

TEST_F(ModuleProtocolTest, StartOfAFailedInitIsSkipped) {
  ServiceArray run(1);
  run[0].progId = "HostTest.Failing";
  run[0].interfaceName = "IHostTestModule";
  // The entry is filled in by hand, without the registry, and an empty callback is accepted in
  // place of a counter.
  ASSERT_EQ(CreateServices(run, {}), 1);
  EXPECT_EQ(StartServices(run, CMD_INIT, {}), 0);
  EXPECT_EQ(StartServices(run, CMD_START, {}), 0);
  Sync();
  EXPECT_EQ(ModuleCalls(), std::vector<std::string>{"module HostTest.Failing Start(0)"});
  // ReleaseServices is not used in this test, so the reference obtained at creation is given back
  // here.
  run[0].object->Release();
}

TEST_F(ModuleProtocolTest, AModuleNamedTwiceInTheStopListIsReleasedOnce) {
  test::WriteServiceList(kRunListKey, {"HostTest.Alpha:IHostTestModule"});
  test::WriteServiceList(kStopListKey, {"HostTest.Alpha:IHostTestModule", "HostTest.Alpha:IHostTestModule"});
  ServiceArray run, stop;
  ASSERT_EQ(ReadServiceList(run, kRunListKey), 1);
  ASSERT_EQ(ReadServiceList(stop, kStopListKey), 2);
  ASSERT_EQ(CreateServices(run, {}), 1);
  // Both stop entries match the one run entry and hold the same pointer, so the module is stopped
  // twice, once per entry.
  ASSERT_EQ(MatchCloseList(run, stop), 2);
  EXPECT_EQ(StopServices(stop, CMD_STOP, {}), 2);
  EXPECT_EQ(StopServices(stop, CMD_FINI, {}), 2);
  // The second entry shared the object the first one released: not released again.
  EXPECT_EQ(ReleaseServices(stop, &run, {}), 1);
  // Releasing through the first entry also clears this copy, which would otherwise point at an
  // object already given up.
  EXPECT_EQ(stop[1].object, nullptr);
  EXPECT_EQ(run[0].object, nullptr);
  EXPECT_EQ(stop[0].flags, kServiceStopPassed | kServiceFiniPassed | kServiceReleased);
  // Without the released flag, since this entry had no object left when its turn came.
  EXPECT_EQ(stop[1].flags, kServiceStopPassed | kServiceFiniPassed);
  Sync();
  EXPECT_EQ(log_->Count("release HostTest.Alpha COM service"), 1);
}

// Copies a key with its values and subkeys.
void CopyKey(const RegKey& from, RegKey& to) {
  for (const zem::os::RegValue& v : from.Values()) to.SetValue(v.name, v.type, v.data);
  for (const std::string& name : from.SubKeys()) {
    RegKey src, dst;
    from.Open(name, src);
    to.Create(name, dst);
    // Goes down until a key has no subkeys; the target key is created before its contents are
    // copied.
    CopyKey(src, dst);
  }
}

TEST_F(ModuleProtocolTest, CreationStopsAtTheFirstFailure) {
  // A class whose type library is found but whose library is missing.
  const std::string alpha = zem::com::GuidToString(test::CLSID_HostTestAlpha);
  // A class id of its own, so that the broken library path leaves the real Alpha registration
  // usable.
  const std::string bogus = "{5E1C7A20-3B4D-4C8E-9F10-2A3B4C5D6EFF}";
  RegKey from, to, prog;
  ASSERT_EQ(RegKey::Open(Hive::ClassesRoot, "CLSID\\" + alpha, from), ERROR_SUCCESS);
  ASSERT_EQ(RegKey::Create(Hive::ClassesRoot, "CLSID\\" + bogus, to), ERROR_SUCCESS);
  CopyKey(from, to);
  RegKey inproc;
  ASSERT_EQ(to.Open("InprocServer32", inproc), ERROR_SUCCESS);
  // The unnamed value holds the library path. Only this differs from the copied class, so the type
  // library lookup still succeeds and the failure comes from loading the library.
  inproc.SetString("", "/nonexistent/bogus.so");
  ASSERT_EQ(RegKey::Create(Hive::ClassesRoot, "Bogus.Module\\CLSID", prog), ERROR_SUCCESS);
  prog.SetString("", bogus);

  struct Case {
    std::string second;
    std::int32_t result;
    // Left empty where only the start of the error line is checked. The codes tell the two lookups
    // apart: ffffffff is -1 for an unknown program id, fffffffc is -4 for a known class without
    // that interface.
    std::string line;
    int priority;
  } cases[] = {
      {"Unknown.Module:IHostTestModule", kErrorInterfaceNotFound,
       "... Unknown.Module:IHostTestModule not found, error ffffffff", LOG_PRI_CRIT},
      {"HostTest.Alpha:INoSuch", kErrorInterfaceNotFound, "... HostTest.Alpha:INoSuch not found, error fffffffc",
       LOG_PRI_CRIT},
      {"Bogus.Module:IHostTestModule", kErrorCreateFailed, "", LOG_PRI_CRIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.second);
    // The case sits between two good entries, to show what happens before and after the failure.
    test::WriteServiceList(kRunListKey, {"HostTest.Beta:IHostTestOther", c.second, "HostTest.Alpha:IHostTestModule"});
    log_->Clear();
    ServiceArray run;
    ASSERT_EQ(ReadServiceList(run, kRunListKey), 3);
    EXPECT_EQ(CreateServices(run, {}), c.result);
    // A failure does not undo earlier creations; the caller still owns this object, hence the
    // Release at the end of the loop.
    EXPECT_EQ(run[0].flags, kServiceCreated);
    EXPECT_EQ(run[1].flags, 0);
    EXPECT_EQ(run[2].object, nullptr) << "later entries are not created";
    Sync();
    if (!c.line.empty()) {
      EXPECT_EQ(log_->PriorityOf(c.line), c.priority);
    } else {
      const auto lines = log_->TextsStartingWith("... error ");
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(log_->PriorityOf(lines[0]), c.priority);
    }
    // The create line is logged before the lookup, so Alpha has one when it is the failing second
    // entry. In the other cases Alpha is only the third entry, which is not reached, and the count
    // is 0.
    EXPECT_EQ(log_->Count("create HostTest.Alpha COM service..."), c.second.rfind("HostTest.Alpha", 0) == 0 ? 1 : 0);
    run[0].object->Release();
  }
}

}  // namespace
}  // namespace zem::host
