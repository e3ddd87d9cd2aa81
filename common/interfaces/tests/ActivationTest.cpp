// End to end: a module library registered with the regsvr tool is created by ProgID,
// driven the way the host drives modules, fires events and reports its counts.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/interfaces/tests/ComTestSupport.h"
#include "common/interfaces/tests/TestInterfaces.h"
#include "platform/com/Com.h"
#include "platform/com/TypeLib.h"
#include "tests/support/RegisterModules.h"

using zem::com::Bstr;
using zem::com::ComPtr;
using zem::com::Variant;
using zem::os::Hive;
using zem::os::RegKey;

namespace {

// Exercises activation from the registry to a live object, using a module library that the fixture
// registers for each test. The first test creates the module by ProgID, subscribes two sinks,
// sends commands through Invoke and compares the texts the sinks recorded. The others check the
// registry keys, the one-object class, failure codes and messages, class objects served by the
// process, and the regsvr tool. Several of them rewrite or delete registry keys to force a path,
// so the order of steps within a test matters.
class TypedSink : public zem::com::Object<TypedSink, _ITestModuleEvents> {
 public:
  HRESULT Started(std::int32_t state) override {
    seen.push_back("Started " + std::to_string(state));
    return S_OK;
  }
  HRESULT Changed(const Bstr& name, const Variant& value) override {
    seen.push_back("Changed " + name.str() + " " + value.ToString());
    return S_OK;
  }
  // Both events append to this one list, so a comparison checks their order as well as their
  // content.
  std::vector<std::string> seen;
};

// Subscribes with plain IDispatch and fails every call: the others must still be reached.
class FailingSink : public zem::com::Object<FailingSink, IDispatch> {
 public:
  // A count of 0 tells callers that this sink offers no type information.
  HRESULT GetTypeInfoCount(UINT* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT GetIDsOfNames(REFIID, const char* const*, UINT, LCID, DISPID*) override { return DISP_E_UNKNOWNNAME; }
  // Records the DISPID and the argument count, so a Started event with its one argument becomes
  // "1/1", and then fails so that the sender has an error to ignore.
  HRESULT Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* dp, VARIANT*, EXCEPINFO*, UINT*) override {
    seen.push_back(std::to_string(id) + "/" + std::to_string(dp->cArgs));
    return E_FAIL;
  }
  std::vector<std::string> seen;
};

// The host's call: Invoke(dispid, IID_NULL, 0x400, DISPATCH_METHOD, one VT_I4).
HRESULT HostCall(IDispatch* module, DISPID dispid, std::int32_t command) {
  Variant arg = Variant::I4(command);
  DISPPARAMS dp;
  // Points at the local Variant, which is enough because Invoke has returned before it goes out of
  // scope.
  dp.rgvarg = &arg;
  dp.cArgs = 1;
  Variant result;
  return module->Invoke(dispid, IID_NULL, 0x400, DISPATCH_METHOD, &dp, &result, nullptr, nullptr);
}

using Activation = zem::test::RegisteredModule;

}  // namespace

TEST_F(Activation, ModuleCreatedByProgIdAndDrivenLikeTheHost) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  CLSID clsid;
  ASSERT_EQ(CLSIDFromProgID("zemtest.MODULE.1", &clsid), S_OK);  // ProgIDs ignore case
  EXPECT_EQ(clsid, CLSID_ZemTestModule);

  // RTLD_NOLOAD gives a handle only if the library is already in the process, so this looks
  // without loading. A handle that is found still counts as a reference and needs the dlclose at
  // the end.
  void* lib = dlopen(zem::test::TestModulePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  using CanUnload = HRESULT (*)();
  auto canUnload = lib ? reinterpret_cast<CanUnload>(dlsym(lib, "DllCanUnloadNow")) : nullptr;
  // The closing unload check holds only if nothing else keeps the library busy. An object left by
  // an earlier test in the same process, such as the one-object class's, would make
  // DllCanUnloadNow answer S_FALSE throughout.
  const bool idleBefore = !lib || (canUnload && canUnload() == S_OK);  // no object of the library alive yet

  IDispatch* module = nullptr;
  ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IDispatch, reinterpret_cast<void**>(&module)), S_OK);
  ASSERT_NE(module, nullptr);
  // If the first look found nothing, creating the object must have loaded the library, so the same
  // call now succeeds. Either way the test ends up with one handle to close.
  if (!lib) {
    lib = dlopen(zem::test::TestModulePath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    canUnload = lib ? reinterpret_cast<CanUnload>(dlsym(lib, "DllCanUnloadNow")) : nullptr;
  }
  ASSERT_NE(canUnload, nullptr);
  EXPECT_EQ(canUnload(), S_FALSE);

  // Two subscribers on the module's event interface.
  auto typed = zem::com::MakeObject<TypedSink>();
  auto failing = zem::com::MakeObject<FailingSink>();
  DWORD c1 = 0, c2 = 0;
  // The failing sink subscribes first, so if events go out in subscription order its E_FAIL comes
  // before the typed sink's turn.
  ASSERT_EQ(zem::com::AdviseSink(module, failing->Identity(), _ITestModuleEvents::kIid, &c1), S_OK);
  ASSERT_EQ(zem::com::AdviseSink(module, typed->Identity(), _ITestModuleEvents::kIid, &c2), S_OK);

  EXPECT_EQ(HostCall(module, DISPID_MODULE_START, CMD_INIT), S_OK);
  EXPECT_EQ(HostCall(module, DISPID_MODULE_START, CMD_START), S_OK);
  // 7 is no known command. It is refused without an event, which is why both lists below hold two
  // entries for three calls.
  EXPECT_EQ(HostCall(module, DISPID_MODULE_START, 7), E_INVALIDARG);
  EXPECT_EQ(typed->seen, (std::vector<std::string>{"Started 0", "Started 1"}));
  EXPECT_EQ(failing->seen, (std::vector<std::string>{"1/1", "1/1"}));

  // Results through the typed interface and through Invoke.
  ComPtr<ITestModule> typedItf;
  ASSERT_EQ(module->QueryInterface(ITestModule::kIid, typedItf.put_void()), S_OK);
  // A start value that no command has, so the check below cannot pass unless the getter wrote to
  // it.
  std::int32_t last = -9;
  ASSERT_EQ(typedItf->get_LastCommand(&last), S_OK);
  EXPECT_EQ(last, CMD_START);
  Variant v;
  // DISPID 4 is the last command, read here without the typed interface. It is still CMD_START, so
  // the refused 7 was not recorded.
  ASSERT_EQ(zem::com::InvokeGet(module, 4, &v), S_OK);
  EXPECT_EQ(v, Variant(CMD_START));
  std::int32_t sum = 0;
  ASSERT_EQ(typedItf->Add(40, 2, &sum), S_OK);
  EXPECT_EQ(sum, 42);
  // The second argument is text on purpose: Invoke has to convert "2" to an integer before Add can
  // return 40 + 2 = 42.
  ASSERT_EQ(zem::com::InvokeMethod(module, 5, {Variant(40), Variant("2")}, &v), S_OK);
  EXPECT_EQ(v, Variant(42));
  // The value comes first and the property's index, "Delay", goes in the list after it. The typed
  // getter then reads the same setting back.
  ASSERT_EQ(zem::com::InvokePut(module, 6, Variant(2.5), {Variant("Delay")}), S_OK);
  ASSERT_EQ(typedItf->get_Setting(Bstr("Delay"), &v), S_OK);
  EXPECT_EQ(v, Variant(2.5));
  EXPECT_EQ(typed->seen.back(), "Changed Delay 2.5");

  // Typed calls made through Invoke from the description (what a proxy does), for an
  // inherited member and one of the interface's own.
  EXPECT_EQ((zem::com::ForwardCall<ITestModule, &ITestModule::Start>(module, CMD_INIT)), S_OK);
  ASSERT_EQ((zem::com::ForwardCall<ITestModule, &ITestModule::Add>(module, 5, 6, &sum)), S_OK);
  EXPECT_EQ(sum, 11);
  EXPECT_EQ(typed->seen.back(), "Started 0");

  // The module control interface is reachable by its own IID too.
  ComPtr<IModuleControl> control;
  EXPECT_EQ(module->QueryInterface(IID_IModuleControl, control.put_void()), S_OK);
  EXPECT_EQ(control->Stop(CMD_STOP), S_OK);
  // This reference must go before the count is checked below, or Release would report 2 instead of
  // 1.
  control = nullptr;

  // Release reports what remains, as the host logs it.
  EXPECT_EQ(HostCall(module, DISPID_MODULE_STOP, CMD_FINI), S_OK);
  EXPECT_EQ(zem::com::UnadviseSink(module, _ITestModuleEvents::kIid, c1), S_OK);
  EXPECT_EQ(zem::com::UnadviseSink(module, _ITestModuleEvents::kIid, c2), S_OK);
  EXPECT_EQ(module->Release(), 1u);  // typedItf still holds one
  std::int32_t instances = 0;
  ASSERT_EQ(typedItf->get_Instances(&instances), S_OK);
  EXPECT_EQ(instances, 1);
  // Reset returns the count that is left; 0 means the last reference is gone, so the library may
  // report itself idle again.
  EXPECT_EQ(typedItf.Reset(), 0u);
  // Asked while the handle is still open, since canUnload points into the library and must not be
  // called once it could be unmapped.
  if (idleBefore) {
    EXPECT_EQ(canUnload(), S_OK);
  }
  if (lib) dlclose(lib);  // drops only the reference taken here
  CoUninitialize();
}

TEST_F(Activation, RegistrationKeysAsTheReadersExpectThem) {
  // An empty value name reads the key's default value. A missing key and a missing value both give
  // "<missing>", so the same helper can check that entries are gone after unregistration.
  auto read = [](const std::string& path, const std::string& value = "") {
    RegKey k;
    std::string s;
    if (RegKey::Open(Hive::ClassesRoot, path, k) != ERROR_SUCCESS || k.GetString(value, s) != ERROR_SUCCESS)
      return std::string("<missing>");
    return s;
  };
  const std::string clsid = zem::com::GuidToString(CLSID_ZemTestModule);
  const std::string libid = zem::com::GuidToString(LIBID_ZemTestLib);
  EXPECT_EQ(read("ZemTest.Module.1\\CLSID"), clsid);
  EXPECT_EQ(read("ZemTest.Module\\CurVer"), "ZemTest.Module.1");
  EXPECT_EQ(read("CLSID\\" + clsid + "\\InprocServer32"), zem::test::TestModulePath());
  EXPECT_EQ(read("CLSID\\" + clsid + "\\InprocServer32", "ThreadingModel"), "Free");
  EXPECT_EQ(read("CLSID\\" + clsid + "\\ProgID"), "ZemTest.Module.1");
  EXPECT_EQ(read("CLSID\\" + clsid + "\\VersionIndependentProgID"), "ZemTest.Module");
  EXPECT_EQ(read("CLSID\\" + clsid + "\\TypeLib"), libid);
  RegKey programmable;
  EXPECT_EQ(RegKey::Open(Hive::ClassesRoot, "CLSID\\" + clsid + "\\Programmable", programmable), ERROR_SUCCESS);
  // The path below the library id is version 1.0, locale 0 and platform, and its default value is
  // the file that holds the description.
  EXPECT_EQ(read("TypeLib\\" + libid + "\\1.0\\0\\linux"), zem::test::TestModulePath());
  EXPECT_EQ(read("Interface\\" + zem::com::GuidToString(ITestModule::kIid) + "\\TypeLib"), libid);

  std::string progId;
  EXPECT_EQ(ProgIDFromCLSID(CLSID_ZemTestModule, &progId), S_OK);
  EXPECT_EQ(progId, "ZemTest.Module.1");
  CLSID viaCurVer;
  RegKey root(Hive::ClassesRoot);
  // With the direct CLSID key gone, the lookup has to go from ZemTest.Module through CurVer to
  // ZemTest.Module.1 and take the CLSID from there.
  ASSERT_EQ(root.DeleteKey("ZemTest.Module\\CLSID"), ERROR_SUCCESS);  // only CurVer left
  EXPECT_EQ(CLSIDFromProgID("ZemTest.Module", &viaCurVer), S_OK);
  EXPECT_EQ(viaCurVer, CLSID_ZemTestModule);

  // Unregistration takes everything away again.
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"com_test_module"}, /*unregister=*/true));
  EXPECT_EQ(read("ZemTest.Module.1\\CLSID"), "<missing>");
  EXPECT_EQ(read("CLSID\\" + clsid + "\\InprocServer32"), "<missing>");
  EXPECT_EQ(read("TypeLib\\" + libid + "\\1.0\\0\\linux"), "<missing>");
  CLSID none;
  EXPECT_EQ(CLSIDFromProgID("ZemTest.Module.1", &none), REGDB_E_CLASSNOTREG);
  IUnknown* p = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_ZemTestModule, nullptr, CLSCTX_SERVER, IID_IUnknown, reinterpret_cast<void**>(&p)),
            REGDB_E_CLASSNOTREG);
}

TEST_F(Activation, PerProcessClassHandsOutOneObject) {
  ComPtr<ITestModule> a, b;
  ASSERT_EQ(zem::com::CreateInstance("ZemTest.Singleton", &a), S_OK);
  ASSERT_EQ(zem::com::CreateInstance("ZemTest.Singleton.1", &b), S_OK);
  // Two creations, one by the plain ProgID and one by the versioned ProgID, must give the same
  // pointer. A command sent through a is therefore visible through b.
  EXPECT_EQ(a.get(), b.get());
  ASSERT_EQ(a->Start(CMD_INIT), S_OK);
  std::int32_t last = -1;
  ASSERT_EQ(b->get_LastCommand(&last), S_OK);
  EXPECT_EQ(last, CMD_INIT);
  EXPECT_EQ(b.Reset(), 1u);
  EXPECT_EQ(a.Reset(), 0u);  // the object stays for the next creation
  ASSERT_EQ(zem::com::CreateInstance("ZemTest.Singleton", &a), S_OK);
  // The command given before the last release is still recorded, which a newly built object would
  // not show.
  ASSERT_EQ(a->get_LastCommand(&last), S_OK);
  EXPECT_EQ(last, CMD_INIT);
}

TEST_F(Activation, FailuresAreReportedNotHidden) {
  CLSID c;
  EXPECT_EQ(CLSIDFromProgID("No.Such.Module", &c), REGDB_E_CLASSNOTREG);
  // A failed lookup must also clear the output, so a caller that ignores the result does not go on
  // with an old class id.
  EXPECT_EQ(c, CLSID_NULL);
  // This text is a registry path rather than a ProgID; it must fail like an unknown name and not
  // be followed into the CLSID branch.
  EXPECT_EQ(CLSIDFromProgID("CLSID\\{0D5C1E7A-3B42-4E6F-8A19-7C2B5D4E6F02}", &c), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(CLSIDFromProgID("", &c), REGDB_E_CLASSNOTREG);

  IUnknown* p = nullptr;
  // Aggregation is refused by the class object.
  IUnknown* outer = reinterpret_cast<IUnknown*>(&c);
  // Any non-null outer pointer asks for aggregation. This one is just the address of c and no real
  // object, so the refusal has to come without a call through it.
  EXPECT_EQ(CoCreateInstance(CLSID_ZemTestModule, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&p)),
            CLASS_E_NOAGGREGATION);
  // Only a local server asked for: not available in process.
  EXPECT_EQ(CoCreateInstance(CLSID_ZemTestModule, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, reinterpret_cast<void**>(&p)),
            REGDB_E_CLASSNOTREG);
  // An interface the class does not have.
  EXPECT_EQ(CoCreateInstance(CLSID_ZemTestModule, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory,
                             reinterpret_cast<void**>(&p)),
            E_NOINTERFACE);
  // p started as null and the three refused creations above must have left it so.
  EXPECT_EQ(p, nullptr);

  // A library path that does not load.
  RegKey k;
  ASSERT_EQ(RegKey::Create(Hive::ClassesRoot, "CLSID\\" + zem::com::GuidToString(CLSID_ZemTestModule) + "\\InprocServer32", k),
            ERROR_SUCCESS);
  // Replaces the default value, which is the library path, while the rest of the registration
  // stays. The failure below is thus the loader's: 0x8007007E is the Windows "module not found"
  // error as an HRESULT.
  ASSERT_EQ(k.SetString("", (root_->path() / "missing.so").string()), ERROR_SUCCESS);
  EXPECT_EQ(CoCreateInstance(CLSID_ZemTestModule, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, reinterpret_cast<void**>(&p)),
            zem::com::Hr(0x8007007Eu));
  EXPECT_NE(zem::com::LastActivationError().find("missing.so"), std::string::npos);
}

// Class objects and type library descriptions come through one loader: the same file
// fails the same way, in the same words, on both paths.
TEST_F(Activation, ClassObjectsAndDescriptionsShareOneLoader) {
  const std::string missing = (root_->path() / "missing.so").string();
  // A plain library of the build: it loads, but is no module.
  const std::string plain = (zem::test::LibDir() / "libzem_time.so").string();
  RegKey k;
  ASSERT_EQ(RegKey::Create(Hive::ClassesRoot, "CLSID\\" + zem::com::GuidToString(CLSID_ZemTestModule) + "\\InprocServer32", k),
            ERROR_SUCCESS);
  IClassFactory* f = nullptr;
  ComPtr<ITypeLib> lib;

  ASSERT_EQ(k.SetString("", missing), ERROR_SUCCESS);
  EXPECT_EQ(CoGetClassObject(CLSID_ZemTestModule, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&f)),
            zem::com::Hr(0x8007007Eu));
  const std::string classText = zem::com::LastActivationError();
  // rfind with position 0 is a "starts with" test. The rest of the message is the system loader's
  // own wording, so it is not compared.
  EXPECT_EQ(classText.rfind("cannot load " + missing + ": ", 0), 0u) << classText;
  // The two paths return different codes for the same missing file, but the recorded text must
  // match word for word.
  EXPECT_EQ(LoadTypeLib(missing.c_str(), lib.put()), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(zem::com::LastActivationError(), classText);

  ASSERT_EQ(k.SetString("", plain), ERROR_SUCCESS);
  EXPECT_EQ(CoGetClassObject(CLSID_ZemTestModule, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&f)),
            CO_E_ERRORINDLL);
  // The library now loads, so each path gets as far as looking up its own entry point, and each
  // message names the export that path needs.
  EXPECT_EQ(zem::com::LastActivationError(), plain + " has no DllGetClassObject");
  EXPECT_EQ(LoadTypeLib(plain.c_str(), lib.put()), TYPE_E_CANTLOADLIBRARY);
  EXPECT_EQ(zem::com::LastActivationError(), plain + " has no " + zem::com::kTypeLibExport);
  EXPECT_EQ(f, nullptr);
  EXPECT_FALSE(lib);
}

TEST_F(Activation, ClassObjectsOfTheProcessAndTheLocalServerSeam) {
  // A class this process serves is found before the registry, and comes back directly.
  IClassFactory* factory = nullptr;
  ASSERT_EQ(CoGetClassObject(CLSID_ZemTestModule, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                             reinterpret_cast<void**>(&factory)),
            S_OK);
  DWORD cookie = 0;
  // This id has no registry entry yet, so a successful creation below can come only from the table
  // of classes registered in this process.
  const CLSID served = zem::com::MakeGuid("{0D5C1E7A-3B42-4E6F-8A19-7C2B5D4E6F20}");
  ASSERT_EQ(CoRegisterClassObject(served, factory, CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie), S_OK);
  ComPtr<ITestModule> m;
  EXPECT_EQ(CoCreateInstance(served, nullptr, CLSCTX_LOCAL_SERVER, ITestModule::kIid, m.put_void()), S_OK);
  EXPECT_TRUE(m);
  EXPECT_EQ(CoRevokeClassObject(cookie), S_OK);
  // The first revoke used the cookie up; a second one must report that and not succeed quietly.
  EXPECT_EQ(CoRevokeClassObject(cookie), CO_E_OBJNOTREG);
  EXPECT_EQ(CoCreateInstance(served, nullptr, CLSCTX_LOCAL_SERVER, ITestModule::kIid, m.put_void()), REGDB_E_CLASSNOTREG);

  // A single-use class object answers once.
  ASSERT_EQ(CoRegisterClassObject(served, factory, CLSCTX_LOCAL_SERVER, REGCLS_SINGLEUSE, &cookie), S_OK);
  // The first creation uses the registration up, so the identical second call finds nothing. That
  // is also why this cookie is not revoked.
  EXPECT_EQ(CoCreateInstance(served, nullptr, CLSCTX_LOCAL_SERVER, ITestModule::kIid, m.put_void()), S_OK);
  EXPECT_EQ(CoCreateInstance(served, nullptr, CLSCTX_LOCAL_SERVER, ITestModule::kIid, m.put_void()), REGDB_E_CLASSNOTREG);
  factory->Release();

  // Local-server requests the process cannot answer go to the installed transport.
  RegKey k;
  ASSERT_EQ(RegKey::Create(Hive::ClassesRoot, "CLSID\\" + zem::com::GuidToString(served) + "\\LocalServer32", k),
            ERROR_SUCCESS);
  ASSERT_EQ(k.SetString("", "/opt/zem/bin/server"), ERROR_SUCCESS);
  // The registry now names a server program, but no activator is installed to reach it, so the
  // error changes from "not registered" to a failed server start.
  EXPECT_EQ(CoCreateInstance(served, nullptr, CLSCTX_LOCAL_SERVER, ITestModule::kIid, m.put_void()),
            CO_E_SERVER_EXEC_FAILURE);
  std::string askedPath;
  // The activator stands in for the transport: it notes the path it is given and returns a
  // distinctive error, which must reach the caller of CoCreateInstance unchanged.
  zem::com::SetLocalServerActivator([&](REFCLSID, const std::string& path, REFIID, void**) {
    askedPath = path;
    return RPC_E_DISCONNECTED;
  });
  EXPECT_EQ(CoCreateInstance(served, nullptr, CLSCTX_SERVER, ITestModule::kIid, m.put_void()), RPC_E_DISCONNECTED);
  EXPECT_EQ(askedPath, "/opt/zem/bin/server");
  // The activator holds a reference to the local askedPath, so it has to be removed before the
  // test returns.
  zem::com::SetLocalServerActivator(nullptr);
}

TEST_F(Activation, RegsvrRunsProgramsAndReportsFailures) {
  // The script appends its first argument to a file named calls in its own directory, so the file
  // shows what regsvr passed, one line per run and in order.
  const auto script = root_->WriteFile("server.sh", "#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/calls\"\n");
  // Without execute permission the script could not be started as a program.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const std::string regsvr = (zem::test::BinDir() / "regsvr").string();
  EXPECT_EQ(zem::test::RunProgram(regsvr, {"-s", script.string()}), 0);
  EXPECT_EQ(zem::test::RunProgram(regsvr, {"-s", "-u", script.string()}), 0);
  // Opened after both runs, so the two lines are already there: registration first, then the run
  // with -u.
  std::ifstream calls(root_->path() / "calls");
  std::string line1, line2;
  std::getline(calls, line1);
  std::getline(calls, line2);
  EXPECT_EQ(line1, "-RegServer");
  EXPECT_EQ(line2, "-UnregServer");

  const auto failing = root_->WriteFile("bad.sh", "#!/bin/sh\nexit 2\n");
  std::filesystem::permissions(failing, std::filesystem::perms::owner_all);
  // The program's own exit code 2 is not passed on; regsvr reports a failed registration program
  // as 5.
  EXPECT_EQ(zem::test::RunProgram(regsvr, {"-s", failing.string()}), 5);
  const auto text = root_->WriteFile("plain.txt", "not a server");
  // A file that is neither a library nor a program gives 3, the same code as the absent file
  // below, while a call without arguments gives 1.
  EXPECT_EQ(zem::test::RunProgram(regsvr, {"-s", text.string()}), 3);
  EXPECT_EQ(zem::test::RunProgram(regsvr, {"-s", (root_->path() / "absent.so").string()}), 3);
  EXPECT_EQ(zem::test::RunProgram(regsvr, {}), 1);
}
