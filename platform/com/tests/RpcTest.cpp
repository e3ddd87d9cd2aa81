// Cross-process objects with real processes: this test is the client of the local
// server program rpc_test_server (started by activation with "-Embedding"), and
// rpc_test_client plays a second client that is killed.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>
#include <utility>
#include <memory>
#include <sstream>
#include <vector>

#include "common/WriterRule.h"
#include "platform/com/Activation.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/RpcChannel.h"
#include "platform/com/RpcSettings.h"
#include "platform/com/RpcTurnWatch.h"
#include "platform/com/SafeArray.h"
#include "platform/com/tests/RpcTestObjects.h"
#include "platform/os/Registry.h"
#include "platform/os/UnixSocket.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCollector.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"

using zem::com::Bstr;
using zem::com::ComPtr;
using zem::com::Variant;
using namespace std::chrono_literals;

namespace {

class RpcLocalServer : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<zem::test::TempRoot>();
    zem::os::CloseRegistryStore();
    RpcThingSetUp();
    // Calls into client objects keep their 5 s time-out except where a test shortens it:
    // a short one everywhere fails ordinary callbacks of a loaded machine.
    ::unsetenv("ZEM_RPC_TEST_CALLBACK_MS");
    zem::com::SetRpcServerStartTimeout(10s);
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"rpc_test_server"}));
    zem::os::CloseRegistryStore();
  }
  void TearDown() override {
    for (pid_t pid : servers_) {
      ::kill(pid, SIGKILL);
      zem::test::WaitUntil([&] { return ::kill(pid, 0) != 0; }, 5s);
    }
    zem::os::CloseRegistryStore();
    root_.reset();
  }
  static std::string Server() { return (zem::test::BinDir() / "rpc_test_server").string(); }

  // A new RpcThing in the local server (started when needed); remembers the server to stop.
  ComPtr<IRpcThing> Create() {
    ComPtr<IRpcThing> t;
    const HRESULT hr = zem::com::CreateInstance("ZemTest.RpcThing", &t, CLSCTX_LOCAL_SERVER);
    EXPECT_EQ(hr, S_OK) << zem::com::LastActivationError();
    std::int32_t pid = 0;
    if (t && SUCCEEDED(t->get_Pid(&pid)) && pid > 0 &&
        std::find(servers_.begin(), servers_.end(), pid) == servers_.end())
      servers_.push_back(pid);
    return t;
  }
  std::int32_t Alive(IRpcThing* t) {
    std::int32_t n = -1;
    EXPECT_EQ(t->get_Alive(&n), S_OK);
    return n;
  }
  std::filesystem::path WaitReady(const std::string& name) {
    const auto file = root_->path() / name;
    EXPECT_TRUE(zem::test::WaitUntil([&] { return zem::test::ReadFile(file) == "ready\n"; }, 10s));
    return file;
  }

  std::unique_ptr<zem::test::TempRoot> root_;
  std::vector<pid_t> servers_;
};

TEST_F(RpcLocalServer, StartedByProgIdAndCalledThroughInvokeAndTheTypedInterface) {
  ComPtr<IDispatch> d;
  ASSERT_EQ(zem::com::CreateInstance("ZemTest.RpcThing", &d, CLSCTX_LOCAL_SERVER), S_OK)
      << zem::com::LastActivationError();
  Variant pid;
  ASSERT_EQ(zem::com::InvokeGet(d.get(), 7, &pid), S_OK);
  servers_.push_back(pid.i4());
  EXPECT_NE(pid.i4(), ::getpid());

  // Invoke: the host's form, [out, retval], [out] through byref, property put and get.
  Variant r;
  ASSERT_EQ(zem::com::InvokeMethod(d.get(), 1, {Variant(2), Variant(3)}, &r), S_OK);
  EXPECT_EQ(r, Variant(5));
  Bstr head;
  std::int32_t rest = -1;
  ASSERT_EQ(zem::com::InvokeMethod(d.get(), 3,
                                   {Variant("alpha beta"), Variant::ByRef(VT_BSTR, &head), Variant::ByRef(VT_I4, &rest)}),
            S_OK);
  EXPECT_EQ(head, "alpha");
  EXPECT_EQ(rest, 4);
  ASSERT_EQ(zem::com::InvokePut(d.get(), 9, Variant("renamed")), S_OK);
  ASSERT_EQ(zem::com::InvokeGet(d.get(), 9, &r), S_OK);
  EXPECT_EQ(r, Variant("renamed"));

  // The typed interface, made from the description, reaches the same object and keeps
  // the proxy's identity.
  ComPtr<IRpcThing> t;
  ASSERT_EQ(d.As(&t), S_OK);
  ComPtr<IUnknown> viaTyped, viaDispatch;
  ASSERT_EQ(t.As(&viaTyped), S_OK);
  ASSERT_EQ(d.As(&viaDispatch), S_OK);
  EXPECT_EQ(viaTyped.get(), viaDispatch.get());
  std::int32_t sum = 0;
  ASSERT_EQ(t->Add(4, 5, &sum), S_OK);
  EXPECT_EQ(sum, 9);
  Bstr name;
  ASSERT_EQ(t->get_Name(&name), S_OK);
  EXPECT_EQ(name, "renamed");
  ASSERT_EQ(t->Split("one two three", &head, &rest), S_OK);
  EXPECT_EQ(head, "one");
  EXPECT_EQ(rest, 9);

  // Values travel unchanged, null text and arrays included.
  zem::com::SafeArray grid(VT_VARIANT, {{2, 1}, {3, 0}});
  for (LONG i = 1; i <= 2; ++i)
    for (LONG j = 0; j < 3; ++j) grid.PutElement({i, j}, j == 1 ? Variant("x" + std::to_string(i)) : Variant(i * 10 + j));
  zem::com::SafeArray texts = zem::com::SafeArray::Vector(VT_BSTR, 2, 5);
  texts.PutElement({6}, Variant("six"));
  const Variant values[] = {Variant(),
                            Variant::Null(),
                            Variant(Bstr()),
                            Variant(""),
                            Variant("äöü text"),
                            Variant(2.5),
                            Variant::R4(1.25f),
                            Variant::Date(45000.75),
                            Variant::Cy(CY{123456}),
                            Variant(true),
                            Variant::I8(-1234567890123),
                            Variant::UI2(65535),
                            Variant::Error(E_FAIL),
                            Variant(grid),
                            Variant(texts)};
  for (const Variant& v : values) {
    Variant out;
    ASSERT_EQ(t->Echo(v, &out), S_OK) << v.vt();
    EXPECT_EQ(out, v) << v.vt();
    if (v.vt() == VT_BSTR) {
      EXPECT_EQ(out.bstr().IsNull(), v.bstr().IsNull());
    }
  }

  // Names, type information and the object's own errors.
  const char* names[] = {"split", "text"};
  DISPID ids[2] = {};
  ASSERT_EQ(d->GetIDsOfNames(IID_NULL, names, 2, 0, ids), S_OK);
  EXPECT_EQ(ids[0], 3);
  EXPECT_EQ(ids[1], 0);
  const char* unknown[] = {"NoSuchMember"};
  EXPECT_EQ(d->GetIDsOfNames(IID_NULL, unknown, 1, 0, ids), DISP_E_UNKNOWNNAME);
  ComPtr<ITypeInfo> ti;
  ASSERT_EQ(d->GetTypeInfo(0, 0, ti.put()), S_OK);
  Bstr typeName;
  ASSERT_EQ(ti->GetDocumentation(MEMBERID_NIL, &typeName, nullptr, nullptr, nullptr), S_OK);
  EXPECT_EQ(typeName, "IRpcThing");
  EXPECT_EQ(zem::com::InvokeMethod(d.get(), 1, {Variant(1)}), DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(zem::com::InvokeMethod(d.get(), 99), DISP_E_MEMBERNOTFOUND);
  Variant args[] = {Variant(2), Variant("not a number")};  // last first: b = 2, a = text
  DISPPARAMS dp{args, nullptr, 2, 0};
  UINT argErr = 99;
  EXPECT_EQ(d->Invoke(1, IID_NULL, 0, DISPATCH_METHOD, &dp, &r, nullptr, &argErr), DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 1u);

  // QueryInterface answers what the object really has.
  ComPtr<IConnectionPointContainer> cpc;
  EXPECT_EQ(d.As(&cpc), S_OK);
  ComPtr<IClassFactory> cf;
  EXPECT_EQ(d.As(&cf), E_NOINTERFACE);
  ComPtr<IRpcThingEvents> ev;
  EXPECT_EQ(d.As(&ev), E_NOINTERFACE);
  IUnknown* none = nullptr;
  EXPECT_EQ(d->QueryInterface(zem::com::MakeGuid("{5E2A7C10-93B4-4D1F-8E6A-2B7C9D0E1F99}"),
                              reinterpret_cast<void**>(&none)),
            E_NOINTERFACE);

  // The second object: a handle in the result, one proxy per object.
  ComPtr<IRpcThing> c1, c2;
  ASSERT_EQ(t->get_Child(c1.put()), S_OK);
  ASSERT_EQ(t->get_Child(c2.put()), S_OK);
  ASSERT_EQ(c1->get_Name(&name), S_OK);
  EXPECT_EQ(name, "child");
  ComPtr<IUnknown> u1, u2;
  ASSERT_EQ(c1.As(&u1), S_OK);
  ASSERT_EQ(c2.As(&u2), S_OK);
  EXPECT_EQ(u1.get(), u2.get());
  EXPECT_EQ(Alive(t.get()), 2);
}

// A call may name the interface it means; the server invokes it only when the object
// grants it and it is a described (dispatch) interface. Another interface the object has
// carries no Invoke: naming it must fail, not call into the wrong table.
TEST_F(RpcLocalServer, AnInvokeNamingAnInterfaceReachesOnlyADescribedOneTheObjectGrants) {
  ComPtr<IRpcThing> t = Create();
  ASSERT_TRUE(t);
  ComPtr<IDispatch> d;
  ASSERT_EQ(t.As(&d), S_OK);
  const auto getPid = [&](const IID& riid, Variant* out) {
    DISPPARAMS none;
    return d->Invoke(7, riid, 0, DISPATCH_PROPERTYGET, &none, out, nullptr, nullptr);
  };
  Variant pid;
  ASSERT_EQ(getPid(IRpcThing::kIid, &pid), S_OK);
  EXPECT_EQ(pid, Variant(servers_.front()));
  const IID refused[] = {IID_IConnectionPointContainer, IID_IUnknown, IRpcThingEvents::kIid,
                         zem::com::MakeGuid("{5E2A7C10-93B4-4D1F-8E6A-2B7C9D0E1F99}")};
  for (const IID& riid : refused) {
    Variant r;
    EXPECT_EQ(getPid(riid, &r), E_NOINTERFACE);
  }
  EXPECT_EQ(Alive(t.get()), 1);  // the server carries on
}

TEST_F(RpcLocalServer, EventsReachTheClientAndTheServerCallsTheClientsObjects) {
  ComPtr<IRpcThing> t = Create();
  ASSERT_TRUE(t);
  auto sink = zem::com::MakeObject<CRpcThingSink>();
  DWORD cookie = 0;
  ASSERT_EQ(zem::com::AdviseSink(t.get(), sink->Identity(), IRpcThingEvents::kIid, &cookie), S_OK);
  EXPECT_NE(cookie, 0u);
  std::int32_t delivered = 0;
  ASSERT_EQ(t->Fire("one", &delivered), S_OK);
  EXPECT_EQ(delivered, 1);
  EXPECT_EQ(sink->Seen(), "one:1;");
  const std::size_t exportedBefore = zem::com::RpcExportedObjectCount();  // the sink

  // An object of this process, called by the server; then one that calls the server
  // back while the server's call into it is under way.
  auto mine = zem::com::MakeObject<CRpcThing>();
  Bstr answer;
  ASSERT_EQ(t->CallBack(mine->DefaultDispatch(), "hello", &answer), S_OK);
  EXPECT_EQ(answer, "hello");
  mine->ReenterThrough(t.get());
  ASSERT_EQ(t->CallBack(mine->DefaultDispatch(), "again", &answer), S_OK);
  EXPECT_EQ(answer, "again/42");
  mine->ReenterThrough(nullptr);

  // The server lets go of its proxies for mine after its replies: its Release requests
  // come a little later (they have no reply), and count must be read after them.
  EXPECT_TRUE(zem::test::WaitUntil([&] { return zem::com::RpcExportedObjectCount() == exportedBefore; }, 5s));

  // An object the server gives back comes home as itself, alone or in an array; the server's
  // references on them are given back.
  Variant same;
  ASSERT_EQ(t->Echo(Variant(mine->DefaultDispatch()), &same), S_OK);
  EXPECT_EQ(same.pdispVal(), mine->DefaultDispatch());
  zem::com::SafeArray objects = zem::com::SafeArray::Vector(VT_DISPATCH, 2);
  ASSERT_EQ(objects.PutElement({0}, Variant(mine->DefaultDispatch())), S_OK);
  Variant echoed;
  ASSERT_EQ(t->Echo(Variant(objects), &echoed), S_OK);
  ASSERT_EQ(echoed.vt(), VT_ARRAY | VT_DISPATCH);
  Variant first, second;
  ASSERT_EQ(echoed.parray()->GetElement({0}, &first), S_OK);
  ASSERT_EQ(echoed.parray()->GetElement({1}, &second), S_OK);
  EXPECT_EQ(first.pdispVal(), mine->DefaultDispatch());
  EXPECT_EQ(second.pdispVal(), nullptr);
  EXPECT_TRUE(zem::test::WaitUntil([&] { return zem::com::RpcExportedObjectCount() == exportedBefore; }, 5s));

  // The server's own object handed back to it arrives as itself.
  ComPtr<IRpcThing> child;
  ASSERT_EQ(t->get_Child(child.put()), S_OK);
  ComPtr<IDispatch> childDisp;
  ASSERT_EQ(child.As(&childDisp), S_OK);
  ASSERT_EQ(t->CallBack(childDisp.get(), "home", &answer), S_OK);
  EXPECT_EQ(answer, "home");

  // The connection point's own calls go through too.
  ComPtr<IConnectionPointContainer> cpc;
  ASSERT_EQ(t.As(&cpc), S_OK);
  ComPtr<IConnectionPoint> cp;
  ASSERT_EQ(cpc->FindConnectionPoint(IRpcThingEvents::kIid, cp.put()), S_OK);
  IID iid{};
  ASSERT_EQ(cp->GetConnectionInterface(&iid), S_OK);
  EXPECT_EQ(iid, IRpcThingEvents::kIid);
  EXPECT_EQ(cpc->FindConnectionPoint(IRpcThing::kIid, cp.put()), CONNECT_E_NOCONNECTION);

  ASSERT_EQ(zem::com::UnadviseSink(t.get(), IRpcThingEvents::kIid, cookie), S_OK);
  EXPECT_EQ(zem::com::UnadviseSink(t.get(), IRpcThingEvents::kIid, cookie), CONNECT_E_NOCONNECTION);
  ASSERT_EQ(t->Fire("two", &delivered), S_OK);
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(sink->Seen(), "one:1;");
}

TEST_F(RpcLocalServer, CallsRunConcurrentlyOnServerThreads) {
  ComPtr<IRpcThing> t = Create();
  ASSERT_TRUE(t);
  // Each call waits inside the server until all four are there: served one at a time,
  // the first would give up after its wait.
  constexpr int kCallers = 4;
  std::atomic<int> met{0};
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i)
    callers.emplace_back([&] {
      bool m = false;
      if (t->Meet(kCallers, &m) == S_OK && m) ++met;
    });
  for (auto& c : callers) c.join();
  EXPECT_EQ(met.load(), kCallers);
}

TEST_F(RpcLocalServer, ManyCallersOfOneConnectionEachGetTheirOwnReplies) {
  ComPtr<IRpcThing> t = Create();
  ASSERT_TRUE(t);
  // Callers of one proxy share its connection: one reads for all and hands the others
  // their replies or its turn. The replies differ in size and kind, and every tenth call
  // has the server call back into the caller's own object meanwhile (a request arriving
  // among the replies).
  constexpr int kCallers = 8;
  constexpr int kCalls = 300;
  std::atomic<int> wrong{0}, failed{0};
  std::vector<std::thread> callers;
  for (int k = 0; k < kCallers; ++k)
    callers.emplace_back([&, k] {
      auto mine = zem::com::MakeObject<CRpcThing>();
      for (int i = 0; i < kCalls; ++i) {
        const std::string tag = "c" + std::to_string(k) + "-" + std::to_string(i);
        if (i % 10 == 9) {
          Bstr answer;
          if (t->CallBack(mine->DefaultDispatch(), Bstr(tag), &answer) != S_OK) ++failed;
          else if (answer.str() != tag) ++wrong;
        } else if (i % 2 == 0) {
          const std::string text = tag + " " + std::string(static_cast<std::size_t>(i % 37 + k), 'x');
          Bstr head;
          std::int32_t rest = -1;
          if (t->Split(Bstr(text), &head, &rest) != S_OK) ++failed;
          else if (head.str() != tag || rest != i % 37 + k) ++wrong;
        } else {
          std::int32_t sum = 0;
          if (t->Add(k * 100000, i, &sum) != S_OK) ++failed;
          else if (sum != k * 100000 + i) ++wrong;
        }
      }
    });
  for (auto& c : callers) c.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(RpcLocalServer, AServerCallIntoTheClientTimesOutWhileOthersOnItsConnectionGoOn) {
  // The server's calls into this process share the connection this process opened; one
  // of them waits on an object that hangs until it times out, the others are answered.
  ::setenv("ZEM_RPC_TEST_CALLBACK_MS", "3000", 1);
  ComPtr<IRpcThing> t = Create();
  ASSERT_TRUE(t);
  auto hung = zem::com::MakeObject<CRpcThing>();
  auto fine = zem::com::MakeObject<CRpcThing>();
  hung->Hang(true);
  auto stuck = std::async(std::launch::async, [&] {
    Bstr answer;
    return t->CallBack(hung->DefaultDispatch(), "stuck", &answer);
  });
  ASSERT_TRUE(zem::test::WaitUntil([&] { return hung->Hanging() == 1; }, 10s));
  constexpr int kCallers = 3;
  constexpr int kCalls = 30;
  std::atomic<int> answered{0};
  std::vector<std::thread> callers;
  for (int k = 0; k < kCallers; ++k)
    callers.emplace_back([&, k] {
      for (int i = 0; i < kCalls; ++i) {
        const std::string tag = "f" + std::to_string(k) + "-" + std::to_string(i);
        Bstr answer;
        if (t->CallBack(fine->DefaultDispatch(), Bstr(tag), &answer) == S_OK && answer.str() == tag) ++answered;
      }
    });
  for (auto& c : callers) c.join();
  EXPECT_EQ(answered.load(), kCallers * kCalls);
  EXPECT_NE(stuck.wait_for(0s), std::future_status::ready);  // answered while it waited
  ASSERT_EQ(stuck.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(stuck.get(), RPC_E_TIMEOUT);
  // The late answer is dropped; the connection and the object go on.
  hung->Hang(false);
  Bstr answer;
  ASSERT_EQ(t->CallBack(hung->DefaultDispatch(), "later", &answer), S_OK);
  EXPECT_EQ(answer.str(), "later");
  ASSERT_EQ(t->CallBack(fine->DefaultDispatch(), "after", &answer), S_OK);
  EXPECT_EQ(answer.str(), "after");
}

TEST_F(RpcLocalServer, KillingTheServerEndsEveryCallWaitingOnItsConnection) {
  // The server's calls into this process wait as long as the test needs.
  ::setenv("ZEM_RPC_TEST_CALLBACK_MS", "60000", 1);
  ComPtr<IRpcThing> t = Create();
  ASSERT_TRUE(t);
  std::int32_t pid = 0;
  ASSERT_EQ(t->get_Pid(&pid), S_OK);
  // Callers of one connection, each waiting for a server that calls back into an object
  // here that hangs: one of them reads the connection, the others sleep.
  auto hung = zem::com::MakeObject<CRpcThing>();
  hung->Hang(true);
  constexpr int kCallers = 4;
  std::vector<std::future<HRESULT>> calls;
  for (int k = 0; k < kCallers; ++k) {
    // Detached: a call that never returns fails the test instead of hanging it.
    std::packaged_task<HRESULT()> call([t, hung] {
      Bstr answer;
      return t->CallBack(hung->DefaultDispatch(), "waits", &answer);
    });
    calls.push_back(call.get_future());
    std::thread(std::move(call)).detach();
  }
  ASSERT_TRUE(zem::test::WaitUntil([&] { return hung->Hanging() == kCallers; }, 10s));
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  for (auto& c : calls) {
    ASSERT_EQ(c.wait_for(30s), std::future_status::ready);
    EXPECT_EQ(c.get(), RPC_E_DISCONNECTED);
  }
  hung->Hang(false);
}

TEST_F(RpcLocalServer, KillingAClientReleasesWhatItHeld) {
  ComPtr<IRpcThing> t = Create();
  ASSERT_TRUE(t);
  ComPtr<IRpcThing> shared;
  ASSERT_EQ(t->get_Shared(shared.put()), S_OK);
  const std::int32_t before = Alive(t.get());  // ours and the shared one

  zem::test::ChildProcess client("rpc_test_client", {"hold", (root_->path() / "ready").string()});
  WaitReady("ready");
  EXPECT_EQ(Alive(t.get()), before + 2);  // the client's object and its child
  std::int32_t delivered = 0;
  ASSERT_EQ(shared->Fire("seen", &delivered), S_OK);
  EXPECT_EQ(delivered, 1);  // the client's sink

  client.Signal(SIGKILL);
  client.Wait();
  EXPECT_TRUE(zem::test::WaitUntil([&] { return Alive(t.get()) == before; }, 5s));
  // The dead client's sink fails at once; the server keeps serving.
  ASSERT_EQ(shared->Fire("after", &delivered), S_OK);
  EXPECT_EQ(delivered, 0);
  std::int32_t sum = 0;
  EXPECT_EQ(t->Add(1, 1, &sum), S_OK);

  // Releasing ours leaves only the shared object.
  t = nullptr;
  EXPECT_TRUE(zem::test::WaitUntil([&] { return Alive(shared.get()) == before - 1; }, 5s));
}

TEST_F(RpcLocalServer, AHungSinkTimesOutWithoutHoldingUpOtherClients) {
  ::setenv("ZEM_RPC_TEST_CALLBACK_MS", "300", 1);
  zem::test::LogCollector log;
  ComPtr<IRpcThing> t = Create();
  ASSERT_TRUE(t);
  ComPtr<IRpcThing> shared;
  ASSERT_EQ(t->get_Shared(shared.put()), S_OK);
  auto sink = zem::com::MakeObject<CRpcThingSink>();
  DWORD cookie = 0;
  ASSERT_EQ(zem::com::AdviseSink(shared.get(), sink->Identity(), IRpcThingEvents::kIid, &cookie), S_OK);
  zem::test::ChildProcess client("rpc_test_client", {"hang", (root_->path() / "ready").string()});
  WaitReady("ready");

  // The firing delivers to us, then waits on the hung sink; meanwhile we are served.
  auto firing = std::async(std::launch::async, [&] {
    std::int32_t delivered = -1;
    const HRESULT hr = shared->Fire("slow", &delivered);
    return std::make_pair(hr, delivered);
  });
  ASSERT_TRUE(sink->WaitFor("slow"));
  std::int32_t sum = 0;
  EXPECT_EQ(t->Add(20, 22, &sum), S_OK);
  EXPECT_EQ(sum, 42);
  ASSERT_EQ(firing.wait_for(10s), std::future_status::ready);
  const auto [hr, delivered] = firing.get();
  EXPECT_EQ(hr, S_OK);
  EXPECT_EQ(delivered, 1);  // the hung sink timed out
  // It was disconnected, with its process named; ours goes on receiving.
  zem::test::LogLine line;
  EXPECT_TRUE(log.WaitForPrefix("event sink of process " + std::to_string(client.pid()) + " did not answer", &line));
  std::int32_t sinks = 0;
  ASSERT_EQ(shared->get_SinkCount(&sinks), S_OK);
  EXPECT_EQ(sinks, 1);
  std::int32_t again = 0;
  ASSERT_EQ(shared->Fire("next", &again), S_OK);
  EXPECT_EQ(again, 1);
  EXPECT_TRUE(sink->WaitFor("next"));

  // Firings from two threads both time out on another hung sink: it is disconnected once,
  // and that is said once.
  zem::test::ChildProcess second("rpc_test_client", {"hang", (root_->path() / "second-ready").string()});
  WaitReady("second-ready");
  const auto fire = [&] {
    std::int32_t n = -1;
    return shared->Fire("both", &n) == S_OK ? n : -1;
  };
  auto one = std::async(std::launch::async, fire);
  auto other = std::async(std::launch::async, fire);
  ASSERT_EQ(one.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(other.wait_for(10s), std::future_status::ready);
  EXPECT_EQ(one.get(), 1);
  EXPECT_EQ(other.get(), 1);
  const std::string dropped =
      "event sink of process " + std::to_string(second.pid()) + " did not answer in time; disconnected";
  EXPECT_TRUE(log.WaitFor(dropped));
  EXPECT_FALSE(log.WaitFor(dropped, 1s, 2));
  ASSERT_EQ(shared->get_SinkCount(&sinks), S_OK);
  EXPECT_EQ(sinks, 1);
  second.Signal(SIGKILL);
  second.Wait();
  client.Signal(SIGKILL);
  client.Wait();
}

TEST_F(RpcLocalServer, TheServerTakesNoneOfTheClientsIgnoredSignals) {
  struct sigaction ignore{};
  ignore.sa_handler = SIG_IGN;
  struct sigaction old{};
  ASSERT_EQ(::sigaction(SIGUSR1, &ignore, &old), 0);
  ComPtr<IRpcThing> t = Create();
  ::sigaction(SIGUSR1, &old, nullptr);
  ASSERT_TRUE(t);
  std::int32_t pid = 0;
  ASSERT_EQ(t->get_Pid(&pid), S_OK);
  // SigIgn of /proc/<pid>/status: the ignored signals as a hexadecimal mask.
  std::istringstream status(zem::test::ReadFile("/proc/" + std::to_string(pid) + "/status"));
  std::string line;
  unsigned long long ignored = ~0ull;
  while (std::getline(status, line))
    if (line.rfind("SigIgn:", 0) == 0) ignored = std::stoull(line.substr(7), nullptr, 16);
  EXPECT_EQ(ignored & (1ull << (SIGUSR1 - 1)), 0u);
}

TEST_F(RpcLocalServer, KillingTheServerFailsTheNextCallAtOnce) {
  ComPtr<IRpcThing> t = Create();
  ASSERT_TRUE(t);
  ComPtr<IRpcThing> child;
  ASSERT_EQ(t->get_Child(child.put()), S_OK);
  std::int32_t pid = 0;
  ASSERT_EQ(t->get_Pid(&pid), S_OK);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  ASSERT_TRUE(zem::test::WaitUntil([&] { return ::kill(pid, 0) != 0; }, 5s));
  std::int32_t sum = 0;
  EXPECT_EQ(t->Add(1, 2, &sum), RPC_E_DISCONNECTED);
  Bstr name;
  EXPECT_EQ(child->get_Name(&name), RPC_E_DISCONNECTED);
  t = nullptr;
  child = nullptr;

  // The next creation starts a new server.
  ComPtr<IRpcThing> again = Create();
  ASSERT_TRUE(again);
  ASSERT_EQ(again->Add(1, 2, &sum), S_OK);
  EXPECT_EQ(sum, 3);
  std::int32_t pid2 = 0;
  ASSERT_EQ(again->get_Pid(&pid2), S_OK);
  EXPECT_NE(pid2, pid);
}

TEST_F(RpcLocalServer, ActivationFailuresComeBackPromptly) {
  const CLSID refusing = zem::com::MakeGuid("{5E2A7C10-93B4-4D1F-8E6A-2B7C9D0E1F11}");
  const auto script = root_->WriteFile("refuse.sh", "#!/bin/sh\necho \"$0: $1 is not supported\" >&2\nexit 2\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  const auto registerServer = [&](const std::string& program) {
    zem::os::RegKey k;
    ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::ClassesRoot,
                                      "CLSID\\" + zem::com::GuidToString(refusing) + "\\LocalServer32", k),
              ERROR_SUCCESS);
    ASSERT_EQ(k.SetString("", program), ERROR_SUCCESS);
  };
  zem::com::SetRpcServerStartTimeout(30s);
  IUnknown* p = nullptr;
  // Not running and not startable.
  EXPECT_EQ(CoCreateInstance(refusing, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, reinterpret_cast<void**>(&p)),
            REGDB_E_CLASSNOTREG);
  // A program that refuses "-Embedding" fails long before the start time-out.
  registerServer(script.string());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(CoCreateInstance(refusing, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, reinterpret_cast<void**>(&p)),
            CO_E_SERVER_EXEC_FAILURE);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  // A program that does not exist.
  registerServer((root_->path() / "missing").string());
  EXPECT_EQ(CoCreateInstance(refusing, nullptr, CLSCTX_LOCAL_SERVER, IID_IUnknown, reinterpret_cast<void**>(&p)),
            CO_E_SERVER_EXEC_FAILURE);
  EXPECT_EQ(p, nullptr);
}

// ---- frames from a peer that does not follow the protocol ------------------------------

class RawPeer {
 public:
  explicit RawPeer(const std::string& path) {
    fd_ = zem::os::ConnectUnix(path, SOCK_STREAM);
    ok_ = fd_ >= 0;
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~RawPeer() { ::close(fd_); }
  void ReceiveTimeout(int seconds) {
    timeval tv{seconds, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  bool ok() const { return ok_; }
  int fd() const { return fd_; }

  void SendFrame(std::uint8_t op, std::uint32_t callId, const std::vector<std::uint8_t>& body,
                 std::uint32_t size = UINT32_MAX, std::uint8_t kind = 1) {
    zem::com::rpc::Writer w;
    w.U32(size == UINT32_MAX ? static_cast<std::uint32_t>(body.size()) : size);
    w.U8(kind);
    w.U8(op);
    w.U16(0);
    w.U32(callId);
    w.Bytes(body.data(), body.size());
    ASSERT_EQ(::send(fd_, w.bytes().data(), w.size(), MSG_NOSIGNAL), static_cast<ssize_t>(w.size()));
  }
  void SendBytes(const std::vector<std::uint8_t>& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
  }
  // True when the other end has closed the connection (within the receive time-out).
  bool Closed() {
    char c;
    return ::recv(fd_, &c, 1, 0) == 0;
  }
  // The HRESULT of the next reply and what follows it; E_ABORT when the connection ended.
  HRESULT Reply(std::uint32_t* callId = nullptr, std::vector<std::uint8_t>* rest = nullptr) {
    std::uint8_t h[zem::com::rpc::kHeaderSize];
    if (!Read(h, sizeof h)) return E_ABORT;
    zem::com::rpc::Header hdr;
    if (!zem::com::rpc::ParseHeader(h, &hdr) || hdr.kind != zem::com::rpc::Kind::Reply) return E_UNEXPECTED;
    std::vector<std::uint8_t> body(hdr.size);
    if (!Read(body.data(), body.size()) || body.size() < 4) return E_ABORT;
    if (callId) *callId = hdr.callId;
    if (rest) rest->assign(body.begin() + 4, body.end());
    zem::com::rpc::Reader r(body);
    return r.I32();
  }

 private:
  bool Read(void* p, std::size_t n) {
    auto* c = static_cast<std::uint8_t*>(p);
    while (n > 0) {
      const ssize_t k = ::recv(fd_, c, n, 0);
      if (k <= 0) return false;
      c += k;
      n -= static_cast<std::size_t>(k);
    }
    return true;
  }
  int fd_ = -1;
  bool ok_ = false;
};

std::vector<std::uint8_t> Body(const std::function<void(zem::com::rpc::Writer&)>& fill) {
  zem::com::rpc::Writer w;
  fill(w);
  return w.bytes();
}

// An Invoke request body of one argument, the value given by fill.
std::vector<std::uint8_t> InvokeWith(std::uint64_t handle, const std::function<void(zem::com::rpc::Writer&)>& fill) {
  return Body([&](auto& w) {
    w.U64(handle);
    w.I32(2);
    w.Guid(IID_NULL);
    w.U32(0);
    w.U16(DISPATCH_METHOD);
    w.U8(1);
    w.U32(1);
    w.U8(0);
    fill(w);
    w.U32(0);
  });
}

TEST_F(RpcLocalServer, MalformedFramesGetErrorAnswersAndTheServerCarriesOn) {
  using zem::com::rpc::Op;
  ComPtr<IRpcThing> t = Create();
  ASSERT_TRUE(t);
  const std::string path = zem::com::RpcClassSocketPath(CLSID_RpcThing);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(std::filesystem::path(path).parent_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  RawPeer peer(path);
  ASSERT_TRUE(peer.ok());
  // A class object through the protocol itself, to have a real handle.
  peer.SendFrame(static_cast<std::uint8_t>(Op::GetClassObject), 1, Body([](auto& w) {
                   w.Guid(CLSID_RpcThing);
                   w.Guid(IID_IClassFactory);
                 }));
  std::vector<std::uint8_t> rest;
  std::uint32_t id = 0;
  ASSERT_EQ(peer.Reply(&id, &rest), S_OK);
  EXPECT_EQ(id, 1u);
  zem::com::rpc::Reader r(rest);
  ASSERT_EQ(r.U8(), 1);
  const std::uint64_t factory = r.U64();

  struct Case {
    const char* what;
    Op op;
    std::vector<std::uint8_t> body;
    HRESULT expected;
  };
  const Case cases[] = {
      {"unknown handle", Op::Invoke, Body([](auto& w) { w.U64(999999); }), RPC_E_INVALID_OBJECT},
      {"truncated class request", Op::GetClassObject, {1, 2, 3, 4, 5}, RPC_E_INVALID_DATAPACKET},
      {"unknown op", static_cast<Op>(77), Body([&](auto& w) { w.U64(factory); }), RPC_E_INVALIDMETHOD},
      {"trailing bytes", Op::QueryInterface, Body([&](auto& w) {
         w.U64(factory);
         w.Guid(IID_IUnknown);
         w.U8(0);
       }),
       RPC_E_INVALID_DATAPACKET},
      {"bad value type", Op::Invoke, InvokeWith(factory, [](auto& w) { w.U16(0x7777); }), RPC_E_INVALID_DATAPACKET},
      {"array larger than the frame", Op::Invoke, InvokeWith(factory, [](auto& w) {
         w.U16(VT_ARRAY | VT_I4);
         w.U16(2);
         w.U32(0x10000);
         w.I32(0);
         w.U32(0x10000);
         w.I32(0);
       }),
       RPC_E_INVALID_DATAPACKET},
      {"names count beyond the body", Op::GetIDsOfNames, Body([&](auto& w) {
         w.U64(factory);
         w.Guid(IID_NULL);
         w.U32(0);
         w.U32(1000000);
       }),
       RPC_E_INVALID_DATAPACKET},
      {"object going home that never left", Op::Advise, Body([&](auto& w) {
         w.U64(factory);
         w.U8(2);
         w.U64(424242);
       }),
       RPC_E_INVALID_OBJECT},
      {"a class object asked for Invoke", Op::Invoke, Body([&](auto& w) {
         w.U64(factory);
         w.I32(1);
         w.Guid(IID_NULL);
         w.U32(0);
         w.U16(DISPATCH_METHOD);
         w.U8(1);
         w.U32(0);
         w.U32(0);
       }),
       E_NOINTERFACE},
  };
  std::uint32_t call = 10;
  for (const Case& c : cases) {
    peer.SendFrame(static_cast<std::uint8_t>(c.op), ++call, c.body);
    EXPECT_EQ(peer.Reply(&id), c.expected) << c.what;
    EXPECT_EQ(id, call) << c.what;
  }

  // An oversized frame: an error answer, then the connection is closed.
  peer.SendFrame(static_cast<std::uint8_t>(Op::Invoke), 50, {}, zem::com::rpc::kMaxFrameBody + 1);
  EXPECT_EQ(peer.Reply(&id), RPC_E_INVALID_HEADER);
  EXPECT_EQ(peer.Reply(), E_ABORT);

  // The server and its other clients carry on.
  std::int32_t sum = 0;
  EXPECT_EQ(t->Add(2, 2, &sum), S_OK);
  EXPECT_EQ(sum, 4);
}

TEST_F(RpcLocalServer, APeerOfAnotherUserCannotConnect) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs to be root to act as another user";
  ComPtr<IRpcThing> t = Create();
  ASSERT_TRUE(t);
  const std::string path = zem::com::RpcClassSocketPath(CLSID_RpcThing);
  const int result = zem::test::RunInChild([&] {
    // Another user: the folder and the socket are closed to it.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 3;
    const int fd = zem::os::ConnectUnix(path, SOCK_STREAM);
    return fd >= 0 ? 1 : errno == EACCES ? 0 : 2;
  });
  EXPECT_EQ(result, 0);
}

// A class this process serves itself reaches other processes, and the process itself
// gets its own object back without the socket.
TEST_F(RpcLocalServer, AClassServedHereIsLocalHereAndRemoteElsewhere) {
  DWORD cookie = 0;
  ASSERT_EQ(CoRegisterClassObject(CLSID_RpcThing, zem::com::ClassFactory<CRpcThing>::Instance(), CLSCTX_LOCAL_SERVER,
                                  REGCLS_MULTIPLEUSE, &cookie),
            S_OK);
  ComPtr<IRpcThing> t;
  ASSERT_EQ(CoCreateInstance(CLSID_RpcThing, nullptr, CLSCTX_LOCAL_SERVER, IRpcThing::kIid, t.put_void()), S_OK);
  std::int32_t pid = 0;
  ASSERT_EQ(t->get_Pid(&pid), S_OK);
  EXPECT_EQ(pid, ::getpid());
  IUnknown* proxyTest = nullptr;
  EXPECT_EQ(t->QueryInterface(zem::com::rpc::IID_RpcProxy, reinterpret_cast<void**>(&proxyTest)),
            E_NOINTERFACE);  // not a proxy

  // Another process reaches it here: the client's sink lands on our shared object.
  ComPtr<IRpcThing> shared;
  ASSERT_EQ(t->get_Shared(shared.put()), S_OK);
  const std::size_t exportedBefore = zem::com::RpcExportedObjectCount();
  {
    zem::test::ChildProcess client("rpc_test_client", {"hold", (root_->path() / "ready").string()});
    WaitReady("ready");
    EXPECT_GT(zem::com::RpcExportedObjectCount(), exportedBefore);
    std::int32_t delivered = 0;
    ASSERT_EQ(shared->Fire("here", &delivered), S_OK);
    EXPECT_EQ(delivered, 1);
    EXPECT_EQ(static_cast<CRpcThing*>(shared.get())->SinkCount(), 1u);
    client.Signal(SIGKILL);
    client.Wait();
  }
  EXPECT_TRUE(zem::test::WaitUntil([&] { return zem::com::RpcExportedObjectCount() == exportedBefore; }, 5s));
  // The dead client's sink is dropped by the next firing, not kept for ever.
  std::int32_t delivered = -1;
  ASSERT_EQ(shared->Fire("gone", &delivered), S_OK);
  EXPECT_EQ(delivered, 0);
  EXPECT_EQ(static_cast<CRpcThing*>(shared.get())->SinkCount(), 0u);

  // A second process cannot serve the class while this one does.
  EXPECT_NE(zem::test::RunProgram(Server(), {"-Embedding"}, 5s), 0);
  ASSERT_EQ(CoRevokeClassObject(cookie), S_OK);
  EXPECT_FALSE(std::filesystem::exists(zem::com::RpcClassSocketPath(CLSID_RpcThing)));
}

// ---- limits ---------------------------------------------------------------------------

void SetRpcSetting(const char* name, DWORD value) {
  zem::os::RegKey k;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, zem::com::rpc::kRpcSettingsKey, k), ERROR_SUCCESS);
  ASSERT_EQ(k.SetDword(name, value), ERROR_SUCCESS);
  zem::os::CloseRegistryStore();
}

std::uint64_t ClassObjectHandle(RawPeer& peer) {
  peer.SendFrame(static_cast<std::uint8_t>(zem::com::rpc::Op::GetClassObject), 1, Body([](auto& w) {
                   w.Guid(CLSID_RpcThing);
                   w.Guid(IID_IClassFactory);
                 }));
  std::vector<std::uint8_t> rest;
  if (peer.Reply(nullptr, &rest) != S_OK) return 0;
  zem::com::rpc::Reader r(rest);
  return r.U8() == 1 ? r.U64() : 0;
}

// A new RpcThing made through the class object over peer: its handle, 0 on failure.
std::uint64_t ThingHandle(RawPeer& peer) {
  const std::uint64_t factory = ClassObjectHandle(peer);
  if (factory == 0) return 0;
  peer.SendFrame(static_cast<std::uint8_t>(zem::com::rpc::Op::CreateInstance), 2, Body([&](auto& w) {
                   w.U64(factory);
                   w.Guid(IRpcThing::kIid);
                 }));
  std::vector<std::uint8_t> rest;
  if (peer.Reply(nullptr, &rest) != S_OK) return 0;
  zem::com::rpc::Reader r(rest);
  return r.U8() == 1 ? r.U64() : 0;
}

// A whole request frame (header and body) added to out, for several sent at once.
void AddRequestFrame(std::vector<std::uint8_t>& out, zem::com::rpc::Op op, std::uint32_t callId,
                     const std::vector<std::uint8_t>& body) {
  zem::com::rpc::Writer w;
  w.U32(static_cast<std::uint32_t>(body.size()));
  w.U8(1);
  w.U8(static_cast<std::uint8_t>(op));
  w.U16(0);
  w.U32(callId);
  w.Bytes(body.data(), body.size());
  out.insert(out.end(), w.bytes().begin(), w.bytes().end());
}

TEST_F(RpcLocalServer, AReplyToGoWithTheNextIsNotHeldBehindARequestThatBlocks) {
  using zem::com::rpc::Op;
  ComPtr<IRpcThing> t = Create();
  ASSERT_TRUE(t);
  RawPeer peer(zem::com::RpcClassSocketPath(CLSID_RpcThing));
  ASSERT_TRUE(peer.ok());
  const std::uint64_t thing = ThingHandle(peer);
  ASSERT_NE(thing, 0u);
  const auto invoke = [&](std::int32_t dispid, std::vector<std::int32_t> args) {
    return Body([&](auto& w) {
      w.U64(thing);
      w.I32(dispid);
      w.Guid(IID_NULL);
      w.U32(0);
      w.U16(DISPATCH_METHOD);
      w.U8(1);
      w.U32(static_cast<std::uint32_t>(args.size()));
      for (auto a = args.rbegin(); a != args.rend(); ++a) {
        w.U8(0);
        w.U16(VT_I4);
        w.I32(*a);
      }
      w.U32(0);
    });
  };
  // Add and then Meet(2) in one send, read together: Meet waits (up to 5 s) for a second
  // Meet, which this test makes only once Add's answer is there.
  std::vector<std::uint8_t> both;
  AddRequestFrame(both, Op::Invoke, 3, invoke(1, {20, 22}));
  AddRequestFrame(both, Op::Invoke, 4, invoke(11, {2}));
  peer.SendBytes(both);
  std::uint32_t id = 0;
  peer.ReceiveTimeout(3);
  ASSERT_EQ(peer.Reply(&id), S_OK);
  EXPECT_EQ(id, 3u);
  bool met = false;
  EXPECT_EQ(t->Meet(2, &met), S_OK);
  EXPECT_TRUE(met);
  ASSERT_EQ(peer.Reply(&id), S_OK);
  EXPECT_EQ(id, 4u);
}

TEST_F(RpcLocalServer, AClientThatStopsReadingDoesNotHoldUpOtherConnectionsTurns) {
  using zem::com::rpc::Op;
  // The server's sends to the silent peer below block (for the whole test).
  ::setenv("ZEM_RPC_TEST_CALLBACK_MS", "60000", 1);
  ComPtr<IRpcThing> t = Create();
  ASSERT_TRUE(t);
  RawPeer peer(zem::com::RpcClassSocketPath(CLSID_RpcThing));
  ASSERT_TRUE(peer.ok());
  const std::uint64_t thing = ThingHandle(peer);
  ASSERT_NE(thing, 0u);
  // Echo requests whose answers are far more than the socket holds, never read: the
  // server thread answering them blocks in its send, with the connection's turn.
  const std::string text(16 * 1024, 'e');
  std::vector<std::uint8_t> many;
  for (std::uint32_t id = 3; id < 51; ++id) {
    const auto body = Body([&](auto& w) {
      w.U64(thing);
      w.I32(2);
      w.Guid(IID_NULL);
      w.U32(0);
      w.U16(DISPATCH_METHOD);
      w.U8(1);
      w.U32(1);
      w.U8(0);
      w.U16(VT_BSTR);
      w.U8(0);
      w.Str(text);
      w.U32(0);
    });
    AddRequestFrame(many, Op::Invoke, id, body);
  }
  std::thread sender([&] { ::send(peer.fd(), many.data(), many.size(), MSG_NOSIGNAL); });
  const auto queued = [&] {
    int n = 0;
    return ::ioctl(peer.fd(), FIONREAD, &n) == 0 ? n : 0;
  };
  EXPECT_TRUE(zem::test::WaitUntil([&] { return queued() >= 100 * 1024; }, 10s));
  // Two calls of one connection that meet: the second is read only once the turn of the
  // first, which waits for it, is handed over.
  bool met1 = false, met2 = false;
  auto first = std::async(std::launch::async, [&] { return t->Meet(2, &met1); });
  EXPECT_EQ(t->Meet(2, &met2), S_OK);
  EXPECT_EQ(first.get(), S_OK);
  EXPECT_TRUE(met1);
  EXPECT_TRUE(met2);
  ::shutdown(peer.fd(), SHUT_RDWR);
  sender.join();
}

TEST_F(RpcLocalServer, TheTurnWatchWakesForAHeldTurnAndSleepsWhileNoneIsHeld) {
  using zem::com::rpc::TurnWatchWakeUps;
  ComPtr<IRpcThing> t = Create();
  ASSERT_TRUE(t);
  // After a call the client's connection is left unwatched for a while: one look at it.
  const std::uint64_t beforeCall = TurnWatchWakeUps();
  std::int32_t pid = 0;
  ASSERT_EQ(t->get_Pid(&pid), S_OK);
  EXPECT_TRUE(zem::test::WaitUntil([&] { return TurnWatchWakeUps() > beforeCall; }, 2s));
  // The look may take a second wake-up on a loaded machine: wait until the watch is quiet
  // (a watch that ticks never is).
  std::uint64_t seen = TurnWatchWakeUps();
  EXPECT_TRUE(zem::test::WaitUntil([&] {
    std::this_thread::sleep_for(50ms);
    const std::uint64_t now = TurnWatchWakeUps();
    return std::exchange(seen, now) == now;
  }, 3s));
  // The connection is still open, but no turn is held: the watch does not wake.
  const std::uint64_t idle = TurnWatchWakeUps();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(TurnWatchWakeUps(), idle);
  ASSERT_EQ(t->get_Pid(&pid), S_OK);
  EXPECT_TRUE(zem::test::WaitUntil([&] { return TurnWatchWakeUps() > idle; }, 2s));
}

TEST_F(RpcLocalServer, HugeOrDeeplyNestedArraysAreRefusedAndTheServerCarriesOn) {
  ComPtr<IRpcThing> t = Create();
  ASSERT_TRUE(t);
  RawPeer peer(zem::com::RpcClassSocketPath(CLSID_RpcThing));
  ASSERT_TRUE(peer.ok());
  const std::uint64_t factory = ClassObjectHandle(peer);
  ASSERT_NE(factory, 0u);
  struct Case {
    const char* what;
    std::function<void(zem::com::rpc::Writer&)> value;
  };
  const Case cases[] = {
      {"4 G elements in one dimension", [](auto& w) {
         w.U16(VT_ARRAY | VT_VARIANT);
         w.U16(1);
         w.U32(0xFFFFFFFFu);
         w.I32(0);
       }},
      {"8 dimensions of 256", [](auto& w) {
         w.U16(VT_ARRAY | VT_I4);
         w.U16(8);
         for (int d = 0; d < 8; ++d) {
           w.U32(256);
           w.I32(0);
         }
       }},
      {"arrays nested deeper than allowed", [](auto& w) {
         for (int d = 0; d <= zem::com::rpc::kMaxDepth; ++d) {
           w.U16(VT_ARRAY | VT_VARIANT);
           w.U16(1);
           w.U32(1);
           w.I32(0);
         }
         w.U16(VT_EMPTY);
       }},
      {"a text longer than the frame", [](auto& w) {
         w.U16(VT_BSTR);
         w.U8(0);
         w.U32(0x7FFFFFFFu);
       }},
  };
  std::uint32_t call = 10;
  for (const Case& c : cases) {
    peer.SendFrame(static_cast<std::uint8_t>(zem::com::rpc::Op::Invoke), ++call, InvokeWith(factory, c.value));
    EXPECT_EQ(peer.Reply(), RPC_E_INVALID_DATAPACKET) << c.what;
  }
  std::int32_t sum = 0;
  EXPECT_EQ(t->Add(2, 3, &sum), S_OK);
  EXPECT_EQ(sum, 5);
}

TEST_F(RpcLocalServer, AStalledPartialFrameIsClosedAfterTheTimeOut) {
  SetRpcSetting("StallTimeoutMs", 300);
  zem::test::LogCollector log;
  ComPtr<IRpcThing> t = Create();
  ASSERT_TRUE(t);
  const std::string path = zem::com::RpcClassSocketPath(CLSID_RpcThing);
  const std::vector<std::uint8_t> partHeader{40, 0, 0, 0, 1, 5};
  std::vector<std::uint8_t> partBody{40, 0, 0, 0, 1, 5, 0, 0, 9, 0, 0, 0, 1, 2, 3};
  for (const auto& bytes : {partHeader, partBody}) {
    RawPeer peer(path);
    ASSERT_TRUE(peer.ok());
    peer.SendBytes(bytes);
    EXPECT_TRUE(peer.Closed()) << bytes.size();
  }
  zem::test::LogLine line;
  EXPECT_TRUE(log.WaitForPrefix("object connection of process " + std::to_string(::getpid()), &line));
  EXPECT_NE(line.text.find("part of a frame"), std::string::npos) << line.text;
  std::int32_t sum = 0;
  EXPECT_EQ(t->Add(1, 1, &sum), S_OK);
}

// A peer whose frames keep coming, each send ending inside the next frame, is not
// stalled: the time-out counts from the start of the frame still incomplete.
TEST_F(RpcLocalServer, FramesThatKeepComingInPiecesAreNotAStall) {
  SetRpcSetting("StallTimeoutMs", 300);
  ComPtr<IRpcThing> t = Create();
  ASSERT_TRUE(t);
  RawPeer peer(zem::com::RpcClassSocketPath(CLSID_RpcThing));
  ASSERT_TRUE(peer.ok());
  // Release frames (no reply) of a handle nobody holds, sent in halves across sends.
  std::vector<std::uint8_t> frame;
  {
    zem::com::rpc::Writer w;
    w.U32(12);
    w.U8(1);
    w.U8(static_cast<std::uint8_t>(zem::com::rpc::Op::Release));
    w.U16(0);
    w.U32(0);
    w.U64(0);
    w.U32(1);
    frame = w.bytes();
  }
  const std::size_t half = frame.size() / 2;
  peer.SendBytes(std::vector<std::uint8_t>(frame.begin(), frame.begin() + half));
  const auto until = std::chrono::steady_clock::now() + 1200ms;
  while (std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(50ms);
    std::vector<std::uint8_t> piece(frame.begin() + half, frame.end());
    piece.insert(piece.end(), frame.begin(), frame.begin() + half);
    peer.SendBytes(piece);
  }
  peer.SendBytes(std::vector<std::uint8_t>(frame.begin() + half, frame.end()));
  EXPECT_NE(ClassObjectHandle(peer), 0u);  // still served
}

int Threads(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return -1;
}

std::size_t OpenFiles(pid_t pid) {
  std::error_code ec;
  std::size_t n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
       !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
    ++n;
  return n;
}

TEST_F(RpcLocalServer, IdleConnectionsHoldNoThreadAndOneBeyondTheLimitIsRefused) {
  constexpr int kIdle = 1500;
  rlimit rl{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &rl), 0);
  if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < kIdle + 200) GTEST_SKIP() << "descriptor limit too low";
  rl.rlim_cur = std::max<rlim_t>(rl.rlim_cur, kIdle + 200);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &rl), 0);
  SetRpcSetting("MaxConnections", kIdle + 1);  // these and the proxy's own
  zem::test::LogCollector log;
  ComPtr<IRpcThing> t = Create();
  ASSERT_TRUE(t);
  std::int32_t pid = 0;
  ASSERT_EQ(t->get_Pid(&pid), S_OK);
  const std::size_t filesBefore = OpenFiles(pid);
  const std::string path = zem::com::RpcClassSocketPath(CLSID_RpcThing);
  std::vector<std::unique_ptr<RawPeer>> idle;
  for (int i = 0; i < kIdle; ++i) {
    idle.push_back(std::make_unique<RawPeer>(path));
    ASSERT_TRUE(idle.back()->ok()) << i;
  }
  ASSERT_TRUE(zem::test::WaitUntil([&] { return OpenFiles(pid) >= filesBefore + kIdle; }, 20s));
  EXPECT_LT(Threads(pid), 40);
  std::int32_t sum = 0;
  EXPECT_EQ(t->Add(20, 22, &sum), S_OK);
  EXPECT_EQ(sum, 42);

  RawPeer extra(path);
  ASSERT_TRUE(extra.ok());
  EXPECT_TRUE(extra.Closed());
  zem::test::LogLine line;
  EXPECT_TRUE(log.WaitForPrefix("object server " + path + ": refused a connection of process " +
                                    std::to_string(::getpid()),
                                &line));
  // Once some have gone, new ones are served again.
  idle.resize(kIdle - 10);
  RawPeer later(path);
  ASSERT_TRUE(later.ok());
  EXPECT_NE(ClassObjectHandle(later), 0u);
}

TEST_F(RpcLocalServer, AMemberLearnsWhichProcessCalledIt) {
  ComPtr<IRpcThing> t = Create();
  ASSERT_TRUE(t);
  const std::string me = std::to_string(::getpid()) + " com_rpc_tests";
  Bstr who;
  ASSERT_EQ(t->get_Caller(&who), S_OK);
  EXPECT_EQ(who.str(), me);  // called from this process, running in the server
  auto local = zem::com::MakeObject<CRpcThing>();
  ASSERT_EQ(local->get_Caller(&who), S_OK);
  EXPECT_EQ(who.str(), me);  // called in process
  const zem::com::CallerIdentity self = zem::com::CurrentCaller();
  EXPECT_EQ(self.pid, ::getpid());
  EXPECT_FALSE(self.remote);

  // The writer rule logs the member with its caller.
  zem::test::LogCollector log;
  zem::LogWriter("put_Name");
  EXPECT_TRUE(log.WaitFor("put_Name called by process " + me.substr(0, me.find(' ')) + " (com_rpc_tests)"));
}

}  // namespace
