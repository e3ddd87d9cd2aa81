// CreatePeer: a peer named by ProgID or CLSID, in-process or in its local server, comes
// back running and typed, or null with the failure; a peer in another process fires into
// an EventSink subscribed with the IID its registration gives.
#include "common/CreatePeer.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "common/EventSink.h"
#include "common/LookupInterfaceIid.h"
#include "common/interfaces/tests/ComTestSupport.h"
#include "common/interfaces/tests/TestInterfaces.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Rpc.h"
#include "platform/com/tests/RpcTestObjects.h"

namespace {

using zem::CreatePeer;
using zem::com::Bstr;
using zem::com::ComPtr;

using CreatePeerTest = zem::test::RegisteredModule;

TEST_F(CreatePeerTest, APeerByItsNamesAndTheFailuresOfEach) {
  const struct Case {
    const char* what;
    const char* name;
    HRESULT hr;
  } cases[] = {
      {"version-independent ProgID", "ZemTest.Module", S_OK},
      {"versioned ProgID, case ignored", "zemtest.module.1", S_OK},
      {"CLSID text", "{0D5C1E7A-3B42-4E6F-8A19-7C2B5D4E6F02}", S_OK},
      {"unknown ProgID", "No.Such.Module", REGDB_E_CLASSNOTREG},
      {"CLSID of no registered class", "{0D5C1E7A-3B42-4E6F-8A19-7C2B5D4E6F99}", REGDB_E_CLASSNOTREG},
      {"malformed CLSID text", "{0D5C1E7A-3B42}", CO_E_CLASSSTRING},
      {"no name", nullptr, E_INVALIDARG},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ComPtr<ITestModule> peer;
    ASSERT_EQ(zem::com::CreateInstance("ZemTest.Singleton", &peer), S_OK);  // a failure must clear it
    EXPECT_EQ(CreatePeer(c.name, &peer), c.hr);
    EXPECT_EQ(static_cast<bool>(peer), c.hr == S_OK);
    std::int32_t sum = 0;
    if (peer) {
      EXPECT_EQ(peer->Add(40, 2, &sum), S_OK);
      EXPECT_EQ(sum, 42);
    }
  }
  // By CLSID, for an interface the class does not have.
  ComPtr<IConnectionPoint> none;
  EXPECT_EQ(CreatePeer(CLSID_ZemTestModule, &none), E_NOINTERFACE);
  EXPECT_FALSE(none);
}

TEST_F(CreatePeerTest, APeerInItsLocalServerComesBackTypedAndFiresIntoATypedSink) {
  zem::com::SetRpcServerStartTimeout(std::chrono::seconds(10));
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"rpc_test_server"}));
  zem::os::CloseRegistryStore();

  ComPtr<IRpcThing> thing;
  ASSERT_EQ(CreatePeer("ZemTest.RpcThing", &thing), S_OK) << zem::com::LastActivationError();
  std::int32_t pid = 0;
  ASSERT_EQ(thing->get_Pid(&pid), S_OK);
  EXPECT_NE(pid, static_cast<std::int32_t>(::getpid()));
  std::int32_t sum = 0;
  EXPECT_EQ(thing->Add(2, 3, &sum), S_OK);
  EXPECT_EQ(sum, 5);

  // The event interface as a subscriber of another process learns it: by name.
  CLSID clsid;
  IID events = IID_NULL;
  ASSERT_EQ(LookupInterfaceIid("ZemTest.RpcThing", "IRpcThingEvents", &clsid, &events), 0);
  std::vector<std::string> seen;
  auto sink = zem::com::MakeObject<zem::EventSink<IRpcThingEvents>>(events);
  sink->On<&IRpcThingEvents::Happened>(
      [&seen](const Bstr& what, std::int32_t n) { seen.push_back(what.str() + " " + std::to_string(n)); });
  DWORD cookie = 0;
  ASSERT_EQ(zem::com::AdviseSink(thing.get(), sink->Identity(), sink->Events(), &cookie), S_OK);
  std::int32_t delivered = 0;
  EXPECT_EQ(thing->Fire(Bstr("tank 2"), &delivered), S_OK);
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(seen, std::vector<std::string>{"tank 2 1"});

  sink->Detach();
  EXPECT_EQ(thing->Fire(Bstr("tank 3"), &delivered), S_OK);
  EXPECT_EQ(delivered, 1) << "a detached sink still answers S_OK";
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_EQ(zem::com::UnadviseSink(thing.get(), sink->Events(), cookie), S_OK);
  thing = nullptr;
  ::kill(pid, SIGKILL);
}

}  // namespace
