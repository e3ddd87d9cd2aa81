/*
 * Resolves a ProgID and an interface name to a CLSID and an IID through the registry and the
 * class's type library, and checks the code returned when a stage fails. The fixture registers the
 * test module in a new root for each test; some tests then add hand-written keys or a second
 * module to that root. One test goes the other way, from an IID to the description in the
 * registered library.
 */
#include <gtest/gtest.h>

#include "common/LookupInterfaceIid.h"
#include "common/interfaces/tests/ComTestSupport.h"
#include "common/interfaces/tests/TestInterfaces.h"
#include "platform/com/TypeLib.h"
#include "platform/com/Unknown.h"
#include "tests/support/RegisterModules.h"

using zem::os::Hive;
using zem::os::RegKey;

namespace {

using LookupInterfaceIidTest = zem::test::RegisteredModule;

// The empty value name selects the key's default value. A failed ASSERT leaves only this helper,
// so the calling test carries on with the key unwritten.
void WriteDefault(const std::string& path, const std::string& value) {
  RegKey k;
  ASSERT_EQ(RegKey::Create(Hive::ClassesRoot, path, k), ERROR_SUCCESS);
  ASSERT_EQ(k.SetString("", value), ERROR_SUCCESS);
}

}  // namespace

TEST_F(LookupInterfaceIidTest, RegisteredModuleGivesClassAndInterface) {
  struct Case {
    const char* progId;
    const char* name;
    IID iid;
  };
  // The lower-case row shows that neither the ProgID nor the interface name is matched by case.
  const Case cases[] = {
      {"ZemTest.Module.1", "ITestModule", ITestModule::kIid},
      {"zemtest.module", "itestmodule", ITestModule::kIid},
      {"ZemTest.Module", "_ITestModuleEvents", _ITestModuleEvents::kIid},
      {"ZemTest.Module", "IDispatch", IID_IDispatch},  // a Run-list value without a colon
      {"ZemTest.Singleton", "IUnknown", IID_IUnknown},
  };
  for (const auto& c : cases) {
    CLSID clsid;
    IID iid;
    EXPECT_EQ(LookupInterfaceIid(c.progId, c.name, &clsid, &iid), 0) << c.progId << ":" << c.name;
    EXPECT_EQ(iid, c.iid) << c.progId << ":" << c.name;
  }
  CLSID clsid;
  IID iid;
  // The loop compares only IIDs. This lookup also checks the CLSID, which must be the singleton's
  // and not that of the other class looked up with the same interface.
  ASSERT_EQ(LookupInterfaceIid("ZemTest.Singleton.1", "ITestModule", &clsid, &iid), 0);
  EXPECT_EQ(clsid, CLSID_ZemTestSingleton);
}

TEST_F(LookupInterfaceIidTest, EachFailureHasItsCode) {
  const std::string noLib = "{0D5C1E7A-3B42-4E6F-8A19-7C2B5D4E6F30}";
  const std::string badLib = "{0D5C1E7A-3B42-4E6F-8A19-7C2B5D4E6F31}";
  const std::string goneLib = "{0D5C1E7A-3B42-4E6F-8A19-7C2B5D4E6F32}";
  // Each class breaks one step later than the last. NoLib has a server but no TypeLib key (-2),
  // BadLib names a library that has no key, and GoneLib names one whose key leads to an absent
  // file (both -3).
  WriteDefault("ZemTest.NoLib\\CLSID", noLib);
  WriteDefault("CLSID\\" + noLib + "\\InprocServer32", zem::test::TestModulePath());
  WriteDefault("ZemTest.BadLib\\CLSID", badLib);
  WriteDefault("CLSID\\" + badLib + "\\TypeLib", "{0D5C1E7A-3B42-4E6F-8A19-7C2B5D4E6FFF}");  // not registered
  WriteDefault("ZemTest.GoneLib\\CLSID", goneLib);
  WriteDefault("CLSID\\" + goneLib + "\\TypeLib", "{0D5C1E7A-3B42-4E6F-8A19-7C2B5D4E6FFE}");
  WriteDefault("TypeLib\\{0D5C1E7A-3B42-4E6F-8A19-7C2B5D4E6FFE}\\1.0\\0\\linux", (root_->path() / "gone.so").string());

  struct Case {
    const char* progId;
    const char* name;
    int result;
  };
  const Case cases[] = {
      {"No.Such.ProgID", "ITestModule", -1},
      {"ZemTest.NoLib", "ITestModule", -2},
      {"ZemTest.BadLib", "ITestModule", -3},
      {"ZemTest.GoneLib", "ITestModule", -3},
      {"ZemTest.Module", "INoSuchInterface", -4},
      {"ZemTest.Module", "", -4},
  };
  for (const auto& c : cases) {
    // Both outputs start with valid identifiers, so a lookup that fails without writing them is
    // noticed.
    CLSID clsid = CLSID_ZemTestModule;
    IID iid = ITestModule::kIid;
    EXPECT_EQ(LookupInterfaceIid(c.progId, c.name, &clsid, &iid), c.result) << c.progId << ":" << c.name;
    EXPECT_EQ(iid, IID_NULL) << "the IID output is zeroed";
    // Only an unknown ProgID must clear the CLSID; with the other codes the class had been found
    // before the lookup failed.
    if (c.result == -1) {
      EXPECT_EQ(clsid, CLSID_NULL);
    }
  }
}

// A local server's library is its program: another process finds the interfaces by
// name through the server's registration, without knowing their descriptions.
TEST_F(LookupInterfaceIidTest, LocalServerInterfacesFromTheRegistration) {
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"rpc_test_server"}));
  // Closed so that the lookups below open the store again with the server's registration in it.
  zem::os::CloseRegistryStore();
  const CLSID thing = zem::com::MakeGuid("{5E2A7C10-93B4-4D1F-8E6A-2B7C9D0E1F10}");
  struct Case {
    const char* name;
    int result;
    IID iid;
  };
  const Case cases[] = {
      {"IRpcThing", 0, zem::com::MakeGuid("{5E2A7C10-93B4-4D1F-8E6A-2B7C9D0E1F01}")},
      {"irpcthingevents", 0, zem::com::MakeGuid("{5E2A7C10-93B4-4D1F-8E6A-2B7C9D0E1F02}")},
      {"IDispatch", 0, IID_IDispatch},
      {"ITestModule", -4, IID_NULL},  // registered, but in another library
      {"INoSuchInterface", -4, IID_NULL},
  };
  // The CLSID is expected in every row, even with -4: the class resolves first, and only the
  // interface name is missing. The preset IID shows that a miss overwrites it with null.
  for (const auto& c : cases) {
    CLSID clsid;
    IID iid = ITestModule::kIid;
    EXPECT_EQ(LookupInterfaceIid("ZemTest.RpcThing", c.name, &clsid, &iid), c.result) << c.name;
    EXPECT_EQ(clsid, thing) << c.name;
    EXPECT_EQ(iid, c.iid) << c.name;
  }
}

TEST_F(LookupInterfaceIidTest, InterfaceDescriptionsFromTheRegisteredLibrary) {
  const IID extra = zem::com::MakeGuid("{0D5C1E7A-3B42-4E6F-8A19-7C2B5D4E6F12}");
  const zem::com::InterfaceInfo* info = zem::com::LookupInterfaceInfo(extra);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->name, "ITestExtra");
  ASSERT_NE(info->Find(1, DISPATCH_METHOD), nullptr);
  // The preceding ASSERT guards this dereference, and at(0) throws if the method was described
  // without parameters.
  EXPECT_EQ(info->Find(1, DISPATCH_METHOD)->params.at(0).dir, zem::com::ParamDir::Retval);
  EXPECT_EQ(zem::com::LookupInterfaceInfo(zem::com::MakeGuid("{0D5C1E7A-3B42-4E6F-8A19-7C2B5D4E6FAA}")), nullptr);
}
