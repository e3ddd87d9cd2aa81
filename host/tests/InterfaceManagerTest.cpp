// InterfaceManager against a host whose state and run array a test sets.
#include <gtest/gtest.h>

#include "host/HostContext.h"
#include "host/InterfaceManager.h"
#include "host/tests/HostTestSupport.h"
#include "host/tests/TestModules.h"
#include "platform/com/Activation.h"

namespace zem::host {
namespace {

using zem::com::Bstr;
using zem::com::ComPtr;
using zem::com::Variant;

// A module whose calls succeed without doing anything; the tests look only at its identity and
// reference count.
class TestModule : public zem::com::Object<TestModule, test::IHostTestModule> {
 public:
  HRESULT Reload() override { return S_OK; }
  HRESULT Start(std::int32_t) override { return S_OK; }
  HRESULT Stop(std::int32_t) override { return S_OK; }
};

// Storage whose reported state a test sets directly through the public field, to see it come back
// from the manager's get_LTNVState.
class StateStorage final : public LogStorage {
 public:
  std::int32_t state = 0;
  void Start() override {}
  std::int32_t State() const override { return state; }
  int CheckSpace() override { return 1; }
  void EndStorageRemovedAlarm() override {}
  void OnDeviceChange(std::uint32_t, const char*) override {}
};

// Creates the manager through COM activation over a host that the test controls. A single module
// object fills all three run entries, so the returned pointer can't tell which entry matched; the
// tests tell them apart by result code, ProgID and IID.
class InterfaceManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<zem::test::TempRoot>();
    zem::os::CloseRegistryStore();
    auto storage = std::make_unique<StateStorage>();
    storage_ = storage.get();
    host_.SetStorage(std::move(storage));
    // The host is made current before the manager is created, and its storage is already in place
    // by then.
    SetCurrentHost(&host_);
    ASSERT_EQ(RegisterInterfaceManagerClass(&cookie_), S_OK);
    ASSERT_EQ(CoCreateInstance(CLSID_InterfaceManager, nullptr, CLSCTX_SERVER, IID_IInterfaceManager,
                               mgr_.put_void()),
              S_OK);
    module_ = zem::com::MakeObject<TestModule>();
    for (const char* progId : {"HostTest.Alpha", "EventUnit.EventManager", "HostTest.Beta"}) {
      ServiceEntry e;
      e.progId = progId;
      // Only HostTest.Beta is listed under IHostTestOther, so a look-up by that IID depends on
      // entry 2 alone. The entries at 0 and 1 share IHostTestModule.
      e.iid = std::string(progId) == "HostTest.Beta" ? test::IHostTestOther::kIid : test::IHostTestModule::kIid;
      e.object = static_cast<IDispatch*>(module_.get());
      host_.Run().push_back(e);
    }
  }
  // Undoes SetUp in reverse: the manager goes before its class is revoked, and the current host
  // pointer is cleared before host_ is destroyed with the fixture. The registry store is closed
  // while the temporary root still exists.
  void TearDown() override {
    mgr_ = nullptr;
    RevokeInterfaceManagerClass(cookie_);
    SetCurrentHost(nullptr);
    zem::os::CloseRegistryStore();
    root_.reset();
  }

  std::unique_ptr<zem::test::TempRoot> root_;
  HostContext host_;
  StateStorage* storage_ = nullptr;
  DWORD cookie_ = 0;
  ComPtr<IInterfaceManager> mgr_;
  ComPtr<TestModule> module_;
};

// Walks the states 0 to 9 and expects an answer in just two of them. The oddly cased ProgID also
// shows that names match without regard to case. SetState enters kStateStorageLost directly here,
// without EnterStorageLost and the state it replaces.
TEST_F(InterfaceManagerTest, LookUpsAnswerOnlyWhileRunningOrStorageLost) {
  for (std::int32_t state = 0; state <= 9; ++state) {
    SCOPED_TRACE(state);
    host_.SetState(state);
    const bool open = state == kStateRunning || state == kStateStorageLost;
    ComPtr<IDispatch> byName;
    EXPECT_EQ(mgr_->GetInterfaceVB(Bstr("hostTEST.alpha"), byName.put()), open ? S_OK : E_ACCESSDENIED);
    EXPECT_EQ(byName.get() != nullptr, open);
    ComPtr<IDispatch> byIid;
    EXPECT_EQ(mgr_->GetInterface(&test::IHostTestOther::kIid, byIid.put()), open ? S_OK : E_ACCESSDENIED);
    std::int32_t v = -1;
    EXPECT_EQ(mgr_->get_SystemState(&v), S_OK);
    EXPECT_EQ(v, state);
    Variant list;
    EXPECT_EQ(mgr_->get_InterfaceList(&list), S_OK) << "answers in every state";
  }
}

// While the host starts its modules, code in this process gets those whose CMD_INIT
// passed; one not yet initialised, or whose CMD_INIT failed, is still refused.
TEST_F(InterfaceManagerTest, InProcessCallersGetInitialisedModulesWhileStarting) {
  host_.SetState(kStateStart);
  // The flags decide only during kStateStart; the tests for the running state leave them as the
  // fixture made them.
  host_.Run()[0].flags = kServiceCreated | kServiceInitPassed;  // HostTest.Alpha
  host_.Run()[1].flags = kServiceCreated;                       // EventUnit.EventManager: failed or not yet
  host_.Run()[2].flags = kServiceCreated;                       // HostTest.Beta
  ComPtr<IDispatch> found;
  EXPECT_EQ(mgr_->GetInterfaceVB(Bstr("HostTest.Alpha"), found.put()), S_OK);
  EXPECT_TRUE(found);
  EXPECT_EQ(mgr_->GetInterfaceVB(Bstr("EventUnit.EventManager"), found.put()), E_ACCESSDENIED);
  // The pointer held Alpha's module from the call before, so null here shows that a refused
  // look-up leaves no earlier result behind.
  EXPECT_FALSE(found);
  EXPECT_EQ(mgr_->GetInterface(&test::IHostTestOther::kIid, found.put()), E_ACCESSDENIED);
  // Entries 0 and 1 both list this IID. Entry 0 has passed its initialisation, so the look-up
  // succeeds although entry 1 would be refused.
  EXPECT_EQ(mgr_->GetInterface(&test::IHostTestModule::kIid, found.put()), S_OK);
  // Adding this one flag to entry 2 turns the look-up refused two calls earlier into a success;
  // the host state stays the same.
  host_.Run()[2].flags |= kServiceInitPassed;
  EXPECT_EQ(mgr_->GetInterface(&test::IHostTestOther::kIid, found.put()), S_OK);
  // Loading and stopping still hand out nothing.
  for (std::int32_t state : {kStateLoad, kStateStop}) {
    // Alpha still carries kServiceInitPassed, so the refusal comes from the state alone.
    host_.SetState(state);
    EXPECT_EQ(mgr_->GetInterfaceVB(Bstr("HostTest.Alpha"), found.put()), E_ACCESSDENIED) << state;
  }
}

TEST_F(InterfaceManagerTest, StorageLostAnswersOnlyWhenItReplacedRunning) {
  // The card is pulled while the host loads, starts, stops or is suspended: the modules are
  // not running, so none is handed out in state 7; pulled while running, they are.
  for (std::int32_t before : {kStateLoad, kStateStart, kStateStop, kStateSuspended, kStateRunning}) {
    SCOPED_TRACE(before);
    host_.SetState(before);
    // Unlike SetState, this call remembers which state it replaced, and the look-ups depend on
    // that memory.
    ASSERT_TRUE(host_.EnterStorageLost());
    ASSERT_EQ(host_.State(), kStateStorageLost);
    const HRESULT expected = before == kStateRunning ? S_OK : E_ACCESSDENIED;
    ComPtr<IDispatch> byName;
    EXPECT_EQ(mgr_->GetInterfaceVB(Bstr("HostTest.Alpha"), byName.put()), expected);
    ComPtr<IDispatch> byIid;
    EXPECT_EQ(mgr_->GetInterface(&test::IHostTestOther::kIid, byIid.put()), expected);
    // Leaving again ends the storage-lost condition, so that the next pass enters it from its own
    // starting state.
    ASSERT_TRUE(host_.LeaveStorageLost());
  }
  // The start summary written while the storage was lost: the modules run.
  host_.SetState(kStateStart);
  ASSERT_TRUE(host_.EnterStorageLost());
  // Advance returns false because the current state is kStateStorageLost, not kStateStart. It
  // still updates the remembered state to running: the look-up below succeeds, whereas the loop
  // above was refused after entering from kStateStart.
  EXPECT_FALSE(host_.Advance(kStateStart, kStateRunning));
  ComPtr<IDispatch> byName;
  EXPECT_EQ(mgr_->GetInterfaceVB(Bstr("HostTest.Alpha"), byName.put()), S_OK);
}

TEST_F(InterfaceManagerTest, FindsModulesAndReportsUnknownOnes) {
  host_.SetState(kStateRunning);
  // Counted after the fixture has filled the run array, so the references held there are already
  // included and the difference is what the look-up adds for its caller.
  const ULONG before = module_->RefCount();
  ComPtr<IDispatch> found;
  ASSERT_EQ(mgr_->GetInterfaceVB(Bstr("EventUnit.EventManager"), found.put()), S_OK);
  EXPECT_EQ(module_->RefCount(), before + 1) << "one added reference";
  found = nullptr;

  // The collector is created before the failing look-up so that it is there when the warning is
  // logged.
  test::LogCollector log;
  ComPtr<IDispatch> none;
  EXPECT_EQ(mgr_->GetInterfaceVB(Bstr("No.Such"), none.put()), E_NOINTERFACE);
  EXPECT_TRUE(log.WaitFor("required unknown interface No.Such"));
  EXPECT_EQ(log.PriorityOf("required unknown interface No.Such"), LOG_PRI_WARNING);
  const IID other = zem::com::MakeGuid("{00000000-1111-2222-3333-444444444444}");
  EXPECT_EQ(mgr_->GetInterface(&other, none.put()), E_NOINTERFACE);
  // A null IID or a null result pointer gives E_POINTER, distinct from the E_NOINTERFACE of a
  // valid request that matches no entry.
  EXPECT_EQ(mgr_->GetInterface(nullptr, none.put()), E_POINTER);
  EXPECT_EQ(mgr_->GetInterfaceVB(Bstr("x"), nullptr), E_POINTER);

  // A module released by the stop list is not handed out.
  host_.Run()[0].object = nullptr;
  // The entry keeps its ProgID, so the name still matches; the null object alone makes the answer
  // the same as for an unknown name.
  EXPECT_EQ(mgr_->GetInterfaceVB(Bstr("HostTest.Alpha"), none.put()), E_NOINTERFACE);
}

TEST_F(InterfaceManagerTest, InterfaceListHoldsTheRunProgIds) {
  Variant list;
  ASSERT_EQ(mgr_->get_InterfaceList(&list), S_OK);
  // The list is an array of VARIANTs, each holding a BSTR, rather than an array of BSTRs.
  ASSERT_EQ(list.vt(), VT_ARRAY | VT_VARIANT);
  const zem::com::SafeArray& a = *list.parray();
  LONG lb = -1, ub = -1;
  a.GetLBound(1, &lb);
  a.GetUBound(1, &ub);
  EXPECT_EQ(lb, 0);
  // Upper bounds are inclusive: 0 to 2 covers the three run entries, which is why the loop below
  // runs while i <= ub.
  EXPECT_EQ(ub, 2);
  std::vector<std::string> names;
  for (LONG i = 0; i <= ub; ++i) {
    Variant v;
    a.GetElement({i}, &v);
    EXPECT_EQ(v.vt(), VT_BSTR);
    names.push_back(v.bstr().str());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"HostTest.Alpha", "EventUnit.EventManager", "HostTest.Beta"}));
  EXPECT_EQ(mgr_->get_InterfaceList(nullptr), E_POINTER);
}

// Reload returns S_OK even where it leaves the state alone, so a caller can't tell from the result
// whether a reload was started.
TEST_F(InterfaceManagerTest, ReloadActsOnlyWhileRunning) {
  struct Case {
    std::int32_t from, to;
  } cases[] = {{kStateRunning, kStateReload}, {kStateSuspended, kStateSuspended}, {kStateStart, kStateStart},
               {kStateStorageLost, kStateStorageLost}};
  for (const Case& c : cases) {
    host_.SetState(c.from);
    // Cleared after the state is set, so that a set event can only come from the Reload call that
    // follows.
    host_.StateEvent().Reset();
    EXPECT_EQ(mgr_->Reload(), S_OK);
    EXPECT_EQ(host_.State(), c.to);
    EXPECT_TRUE(host_.StateEvent().IsSet()) << "the thread is woken in every state";
  }
}

TEST_F(InterfaceManagerTest, StorageStateAndSystemClass) {
  // The storage's number comes back unchanged, and is read afresh at each call.
  for (std::int32_t s : {0, 3, 5}) {
    storage_->state = s;
    std::int32_t v = -1;
    EXPECT_EQ(mgr_->get_LTNVState(&v), S_OK);
    EXPECT_EQ(v, s);
  }
  EXPECT_EQ(mgr_->get_LTNVState(nullptr), E_POINTER);
  EXPECT_EQ(mgr_->get_SystemState(nullptr), E_POINTER);
  EXPECT_EQ(mgr_->get_SystemClass(nullptr), E_POINTER);

  std::int32_t v = -1;
  EXPECT_EQ(mgr_->get_SystemClass(&v), S_OK);
  // Without the registry key the call still succeeds and reports class 0; the same holds when the
  // key exists but has no Baud value.
  EXPECT_EQ(v, 0) << "no key";
  zem::os::RegKey key;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, "SOFTWARE\\Brevik\\KastroIOBoard", key),
            ERROR_SUCCESS);
  EXPECT_EQ(mgr_->get_SystemClass(&v), S_OK);
  EXPECT_EQ(v, 0) << "no value";
  struct Case {
    DWORD baud;
    std::int32_t cls;
  } cases[] = {{115200, 0}, {9600, 1}, {0, 1}};
  // A baud of 115200 gives class 0, while 9600 and 0 give class 1. A stored 0 therefore differs
  // from a missing value, which gives class 0.
  for (const Case& c : cases) {
    key.SetDword("Baud", c.baud);
    EXPECT_EQ(mgr_->get_SystemClass(&v), S_OK);
    EXPECT_EQ(v, c.cls) << c.baud;
  }
}

// Repeats state and name look-ups through IDispatch by number, which ties the dispatch ids 2 and 4
// to their members; changing those ids would break callers that bind by number.
TEST_F(InterfaceManagerTest, ThroughDispatch) {
  host_.SetState(kStateRunning);
  IDispatch* disp = mgr_.get();
  Variant result;
  ASSERT_EQ(zem::com::InvokeGet(disp, 4, &result), S_OK);
  EXPECT_EQ(result.i4(), kStateRunning);
  ASSERT_EQ(zem::com::InvokeMethod(disp, 2, {Variant("hosttest.beta")}, &result), S_OK);
  EXPECT_EQ(result.vt(), VT_DISPATCH);
  // The cast picks the same IDispatch base pointer that the fixture stored in the run entry, so
  // the two addresses can be compared.
  EXPECT_EQ(result.pdispVal(), static_cast<IDispatch*>(module_.get()));
  DISPID ids[1] = {};
  const char* names[] = {"GetInterfaceVB"};
  ASSERT_EQ(disp->GetIDsOfNames(IID_NULL, names, 1, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 2);
  host_.SetState(kStateLoad);
  // The look-up's own E_ACCESSDENIED comes back through the dispatch call, so late-bound callers
  // see the same code as direct ones.
  EXPECT_EQ(zem::com::InvokeMethod(disp, 2, {Variant("hosttest.beta")}, &result), E_ACCESSDENIED);
  ASSERT_EQ(zem::com::InvokeMethod(disp, 6), S_OK);
}

}  // namespace
}  // namespace zem::host
