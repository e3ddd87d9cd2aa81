// The EventUnit module through activation: one EventManager per process whatever ProgID
// names it, its module protocol through Invoke, events through the connection point, and
// the Event coclass created on its own.
#include "events/tests/EventsTestSupport.h"

namespace zem::events::test {
namespace {

class ModuleTest : public EventsFixture {
 protected:
  // The base fixture runs first because the registration uses the inherited root_. A fatal failure
  // here keeps the test body from running.
  void SetUp() override {
    EventsFixture::SetUp();
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"EventUnit"}));
  }
};

TEST_F(ModuleTest, OneManagerPerProcessDrivenThroughInvoke) {
  ComPtr<IEventManager> a, b;
  ASSERT_EQ(com::CreateInstance<IEventManager>(kEventManagerProgId, &a), S_OK);
  ASSERT_EQ(com::CreateInstance<IEventManager>("EventUnit.EventManager.1", &b), S_OK);
  ASSERT_TRUE(a);
  EXPECT_EQ(a.get(), b.get());
  // Dropped here so that b can receive the manager again at the end of the test.
  b = nullptr;
  ComPtr<IUnknown> unk;
  // The same class is now created by CLSID and asked for as IUnknown, and the module control
  // interface is then queried from that.
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID(kEventManagerProgId, &clsid), S_OK);
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IUnknown, unk.put_void()), S_OK);
  ComPtr<IModuleControl> control;
  ASSERT_EQ(unk.As(&control), S_OK);

  // The row goes in before the module is started, so that alarm 10 with signal 48 can be looked up
  // below.
  db_->Exec("INSERT INTO tb_alarm (alm_id, alm_state, alm_signal, alm_object, alm_objectid, alm_objectsubid) VALUES "
            "(10, 1, 48, 0, 0, 0)");
  ComPtr<IDispatch> disp;
  ASSERT_EQ(a.As(&disp), S_OK);
  EXPECT_EQ(com::InvokeMethod(disp.get(), DISPID_MODULE_START, {Variant::I4(CMD_INIT)}), S_OK);
  EXPECT_EQ(com::InvokeMethod(disp.get(), DISPID_MODULE_START, {Variant::I4(CMD_START)}), S_OK);
  EXPECT_EQ(com::InvokeMethod(disp.get(), DISPID_MODULE_RELOAD), S_OK);

  // The sink is connected after start and reload, so the list compared below holds what the
  // acknowledgement sends.
  auto sink = ComPtr<RecordingSink>(new RecordingSink());
  DWORD cookie = 0;
  ASSERT_EQ(com::AdviseSink(a.get(), sink->Identity(), _IEventManagerEvents::kIid, &cookie), S_OK);
  Variant found;
  ASSERT_EQ(com::InvokeMethod(disp.get(), 9, {Variant::I4(48), Variant::I4(0), Variant::I4(0)}, &found), S_OK);
  // This must be an ASSERT: pdispVal() is used next and has a meaning only for a dispatch result.
  ASSERT_EQ(found.vt(), VT_DISPATCH);
  EXPECT_EQ(com::InvokeMethod(found.pdispVal(), 4), S_OK);  // Acknowledge
  // The whole list is compared, so an extra, missing or reordered notice fails the test: the save
  // comes before the change.
  EXPECT_EQ(sink->Take(), (std::vector<std::string>{"Save 10", "Change 48,0,0,0 state 1"}));
  EXPECT_TRUE(Column(10, "alm_checkedout").has_value());
  // Gives up the event's reference before the module is stopped.
  found.Clear();
  EXPECT_EQ(com::UnadviseSink(a.get(), _IEventManagerEvents::kIid, cookie), S_OK);

  EXPECT_EQ(com::InvokeMethod(disp.get(), DISPID_MODULE_STOP, {Variant::I4(CMD_STOP)}), S_OK);
  EXPECT_EQ(com::InvokeMethod(disp.get(), DISPID_MODULE_STOP, {Variant::I4(CMD_FINI)}), S_OK);
  // Starting at -1 shows that the 0 was written by the call and not left over.
  std::int32_t n = -1;
  EXPECT_EQ(a->NumberOfEvents(&n), S_OK);
  EXPECT_EQ(n, 0);
  // Releasing every reference leaves the object alive for the next creation.
  IEventManager* raw = a.get();
  // These four are the references the test still holds, as b and found were emptied earlier. raw
  // is kept for its address alone and is not dereferenced.
  a = nullptr;
  disp = nullptr;
  control = nullptr;
  unk = nullptr;
  ASSERT_EQ(com::CreateInstance<IEventManager>(kEventManagerProgId, &b), S_OK);
  EXPECT_EQ(b.get(), raw);
  EXPECT_EQ(b->NumberOfEvents(&n), S_OK);
}

// An event created by its ProgID was not handed out by a manager. It stores a type, but Begin and
// Acknowledge return E_UNEXPECTED and its state stays 0.
TEST_F(ModuleTest, AnEventOfItsOwnKeepsValuesButRefusesTransitions) {
  ComPtr<IEvent> e;
  ASSERT_EQ(com::CreateInstance<IEvent>("EventUnit.Event", &e), S_OK);
  EXPECT_EQ(e->put_Type(3), S_OK);
  std::int32_t type = 0;
  e->get_Type(&type);
  EXPECT_EQ(type, 3);
  EXPECT_EQ(e->Begin(), E_UNEXPECTED);
  EXPECT_EQ(e->Acknowledge(), E_UNEXPECTED);
  EXPECT_EQ(StateOf(e.get()), 0);
}

}  // namespace
}  // namespace zem::events::test
