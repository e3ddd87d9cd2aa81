// The Vorn module as the host and its peers meet it: one object per process under both
// ProgIDs and the CLSID, registered free-threaded, driven through IDispatch.
#include "pumpline/tests/ManagerTestSupport.h"

namespace zem::vorn::test {
namespace {

using ModuleTest = ManagerTest;

TEST_F(ModuleTest, OneObjectPerProcessDrivenThroughItsDispatchInterface) {
  ASSERT_TRUE(zem::test::RegisterModules(root_, {"Vorn"}));
  Stp(1, 1, 1, kLimA, 0, true);
  ComPtr<IVORND> a, b, c;
  ASSERT_EQ(com::CreateInstance(kVorndProgId, &a), S_OK);
  ASSERT_EQ(com::CreateInstance(kVorndProgIdVersion, &b), S_OK);
  ASSERT_EQ(CoCreateInstance(CLSID_VORND, nullptr, CLSCTX_SERVER, IVORND::kIid, c.put_void()), S_OK);
  ComPtr<IUnknown> ua, ub, uc;
  a->QueryInterface(IID_IUnknown, ua.put_void());
  b->QueryInterface(IID_IUnknown, ub.put_void());
  c->QueryInterface(IID_IUnknown, uc.put_void());
  EXPECT_EQ(ua.get(), ub.get());
  EXPECT_EQ(ua.get(), uc.get());

  zem::os::RegKey server;
  std::string model;
  ASSERT_EQ(zem::os::RegKey::Open(zem::os::Hive::ClassesRoot,
                                  "CLSID\\{FC78F6A2-AAFA-4038-A59E-5F0C429AA0E1}\\InprocServer32", server),
            ERROR_SUCCESS);
  server.GetString("ThreadingModel", model);
  EXPECT_EQ(model, "Free");

  // The host's calls: Start and Stop by DISPID with one VT_I4, the getters by name.
  ComPtr<IDispatch> d;
  ASSERT_EQ(a->QueryInterface(IID_IDispatch, d.put_void()), S_OK);
  com::Variant result;
  ASSERT_EQ(com::InvokeMethod(d.get(), DISPID_MODULE_START, {com::Variant::I4(CMD_INIT)}, &result), S_OK);
  ASSERT_EQ(com::InvokeMethod(d.get(), DISPID_MODULE_START, {com::Variant::I4(CMD_START)}, &result), S_OK);
  EXPECT_EQ(com::InvokeMethod(d.get(), DISPID_MODULE_START, {com::Variant::I4(CMD_START)}, &result),
            static_cast<HRESULT>(kWrongState));
  const char* names[] = {"NumberOfLines"};
  DISPID id = 0;
  ASSERT_EQ(d->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
  EXPECT_EQ(id, DISPID_VORND_NUMBEROFLINES);
  ASSERT_EQ(com::InvokeGet(d.get(), id, &result), S_OK);
  EXPECT_EQ(result.i4(), 1);
  ASSERT_EQ(com::InvokeGet(d.get(), DISPID_VORND_VORNLINE, &result, {com::Variant::I4(1)}), S_OK);
  ComPtr<IVORNLine> line;
  ASSERT_EQ(result.vt(), VT_DISPATCH);
  ASSERT_EQ(result.pdispVal()->QueryInterface(IVORNLine::kIid, line.put_void()), S_OK);
  std::int32_t master = 0;
  line->get_MasterTank(&master);
  EXPECT_EQ(master, 1);
  line = nullptr;
  result = com::Variant();
  ASSERT_EQ(com::InvokeMethod(d.get(), DISPID_MODULE_STOP, {com::Variant::I4(CMD_STOP)}, &result), S_OK);
  ASSERT_EQ(com::InvokeMethod(d.get(), DISPID_MODULE_STOP, {com::Variant::I4(CMD_FINI)}, &result), S_OK);

  // The host's release after CMD_FINI: the process's own hold is all that is left (the
  // host logs it as "1 references yet"); a reference kept by the manager's peers or sinks
  // would show here.
  d = nullptr;
  ua = ub = uc = nullptr;
  b = c = nullptr;
  EXPECT_EQ(a.Detach()->Release(), 1u);
}

}  // namespace
}  // namespace zem::vorn::test
