// The objects of the cross-process tests: a dual interface with [out] parameters, a
// child object, an event and a call back into an object the caller passes; the local
// server program, the client program and the tests all use it.
#pragma once

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "platform/com/CallerIdentity.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Dispatch.h"
#include "platform/com/Object.h"
#include "platform/com/Rpc.h"
#include "platform/com/TypeLib.h"
#include "platform/com/Describer.h"

// Defines two interfaces with their run-time descriptions, one class that implements each, and the
// type library entry that ties them to a class id. Calls arrive at CRpcThing directly or by
// dispatch id; its Fire goes out through the connection point to the sinks, and CRpcThingSink
// stores what it gets for a test thread to wait on. The live-object counter, the shared object and
// Meet's arrival count belong to the process, while the name, event number and hang state belong
// to one object. RpcThingSetUp builds the descriptions, and the client calls it before it creates
// anything.
struct IRpcThing : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{5E2A7C10-93B4-4D1F-8E6A-2B7C9D0E1F01}");
  virtual HRESULT Add(std::int32_t a, std::int32_t b, std::int32_t* sum) = 0;
  virtual HRESULT Echo(const zem::com::Variant& in, zem::com::Variant* out) = 0;
  virtual HRESULT Split(const zem::com::Bstr& text, zem::com::Bstr* head, std::int32_t* rest) = 0;
  virtual HRESULT get_Child(IRpcThing** child) = 0;
  virtual HRESULT Fire(const zem::com::Bstr& what, std::int32_t* delivered) = 0;
  // Calls peer's Echo (DISPID 2) with text through Invoke and gives its answer.
  virtual HRESULT CallBack(IDispatch* peer, const zem::com::Bstr& text, zem::com::Bstr* answer) = 0;
  virtual HRESULT get_Pid(std::int32_t* pid) = 0;
  virtual HRESULT get_Alive(std::int32_t* count) = 0;
  virtual HRESULT get_Name(zem::com::Bstr* name) = 0;
  virtual HRESULT put_Name(const zem::com::Bstr& name) = 0;
  // One object shared by every client of the server process.
  virtual HRESULT get_Shared(IRpcThing** shared) = 0;
  // Waits (at most 5 s) until n calls of Meet have arrived since the process started.
  virtual HRESULT Meet(std::int32_t n, bool* met) = 0;
  // "<pid> <program>" of the process this call runs for (CurrentCaller).
  virtual HRESULT get_Caller(zem::com::Bstr* who) = 0;
  // Sinks connected to this object's event source.
  virtual HRESULT get_SinkCount(std::int32_t* n) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// Built on the first call and kept in a static. The ids are a contract with code elsewhere:
// CallBack invokes id 2 and reads its result, so Echo must keep both that id and its return-value
// form. Split has two outputs, so it is described with Method and neither output is the return
// value. Id 9 appears twice because the getter and the putter form one property.
inline const zem::com::InterfaceInfo& IRpcThing::Describe() {
  static const zem::com::InterfaceInfo& info = zem::com::Describer<IRpcThing>("IRpcThing")
                                                   .MethodRetval<&IRpcThing::Add>(1, "Add", {"a", "b", "sum"})
                                                   .MethodRetval<&IRpcThing::Echo>(2, "Echo", {"in", "out"})
                                                   .Method<&IRpcThing::Split>(3, "Split", {"text", "head", "rest"})
                                                   .Get<&IRpcThing::get_Child>(4, "Child")
                                                   .MethodRetval<&IRpcThing::Fire>(5, "Fire", {"what", "delivered"})
                                                   .MethodRetval<&IRpcThing::CallBack>(6, "CallBack", {"peer", "text", "answer"})
                                                   .Get<&IRpcThing::get_Pid>(7, "Pid")
                                                   .Get<&IRpcThing::get_Alive>(8, "Alive")
                                                   .Get<&IRpcThing::get_Name>(9, "Name")
                                                   .Put<&IRpcThing::put_Name>(9, "Name")
                                                   .Get<&IRpcThing::get_Shared>(10, "Shared")
                                                   .MethodRetval<&IRpcThing::Meet>(11, "Meet", {"n", "met"})
                                                   .Get<&IRpcThing::get_Caller>(12, "Caller")
                                                   .Get<&IRpcThing::get_SinkCount>(13, "SinkCount")
                                                   .Done();
  return info;
}

struct IRpcThingEvents : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{5E2A7C10-93B4-4D1F-8E6A-2B7C9D0E1F02}");
  virtual HRESULT Happened(const zem::com::Bstr& what, std::int32_t n) = 0;
  static const zem::com::InterfaceInfo& Describe();
};

// CRpcThing::Fire raises event 1 with the text first and the number second, so this id and the
// parameter order must change together with it.
inline const zem::com::InterfaceInfo& IRpcThingEvents::Describe() {
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<IRpcThingEvents>("IRpcThingEvents", zem::com::InterfaceKind::Dispatch)
          .Method<&IRpcThingEvents::Happened>(1, "Happened", {"what", "n"})
          .Done();
  return info;
}

inline constexpr CLSID CLSID_RpcThing = zem::com::MakeGuid("{5E2A7C10-93B4-4D1F-8E6A-2B7C9D0E1F10}");
inline constexpr GUID LIBID_RpcThingLib = zem::com::MakeGuid("{5E2A7C10-93B4-4D1F-8E6A-2B7C9D0E1F20}");

// Counts the CRpcThing objects of this process, children and the shared one included. Read through
// get_Alive, it gives the count of the process the object lives in, not the caller's.
inline std::atomic<int> g_rpcThingsAlive{0};

// The destructor is protected, so an object ends through its reference count and cannot be placed
// on the stack or deleted directly.
class CRpcThing : public zem::com::Object<CRpcThing, IRpcThing, zem::com::ConnectionPointContainerImpl> {
 public:
  CRpcThing() {
    events_ = &AddConnectionPoint(IRpcThingEvents::kIid);
    ++g_rpcThingsAlive;
  }
  HRESULT Add(std::int32_t a, std::int32_t b, std::int32_t* sum) override {
    if (reenter_) {  // a call back into the caller while its call is under way
      std::int32_t more = 0;
      // The other object gets 1000 in place of b, which shows in the sum that the call went
      // through it. With a plain object there, Add(40, 2) gives 40 + 1000 + 2 = 1042.
      const HRESULT hr = reenter_->Add(a, 1000, &more);
      if (FAILED(hr)) return hr;
      *sum = more + b;
      return S_OK;
    }
    *sum = a + b;
    return S_OK;
  }
  HRESULT Echo(const zem::com::Variant& in, zem::com::Variant* out) override {
    if (hang_) {
      // The lock ends with this block, before any call through reenter_, so a call coming back
      // into this object can take the mutex again.
      std::unique_lock lock(hangMu_);
      ++hanging_;
      // Waiting releases the mutex, so Hanging, get_Name and put_Name still answer while calls are
      // held here.
      hangCv_.wait(lock, [&] { return !hang_; });
      --hanging_;
    }
    if (reenter_) {
      std::int32_t sum = 0;
      // The answer carries proof of the nested call: with a plain object behind reenter_, "x"
      // comes back as "x/42".
      const HRESULT hr = reenter_->Add(40, 2, &sum);
      if (FAILED(hr)) return hr;
      *out = zem::com::Variant(in.ToString() + "/" + std::to_string(sum));
      return S_OK;
    }
    *out = in;
    return S_OK;
  }
  HRESULT Split(const zem::com::Bstr& text, zem::com::Bstr* head, std::int32_t* rest) override {
    // "one two three" gives head "one" and rest 9, the characters after the first space. Without a
    // space, substr takes the whole text and rest is 0; a text ending in its only space also gives
    // 0.
    const auto pos = text.str().find(' ');
    *head = zem::com::Bstr(text.str().substr(0, pos));
    *rest = pos == std::string::npos ? 0 : static_cast<std::int32_t>(text.str().size() - pos - 1);
    return S_OK;
  }
  HRESULT get_Child(IRpcThing** child) override {
    // The child is made on first use and kept in child_, so later calls return the same object,
    // each with a reference of its own for the caller.
    if (!child_) {
      child_ = zem::com::MakeObject<CRpcThing>();
      child_->put_Name("child");
    }
    IRpcThing* p = child_.get();
    p->AddRef();
    *child = p;
    return S_OK;
  }
  // The number grows with every call, even when no sink is connected, so a sink that joins late
  // sees its first event with a number above 1.
  HRESULT Fire(const zem::com::Bstr& what, std::int32_t* delivered) override {
    *delivered = static_cast<std::int32_t>(events_->Fire(1, {zem::com::Variant(what), zem::com::Variant(++fired_)}));
    return S_OK;
  }
  HRESULT CallBack(IDispatch* peer, const zem::com::Bstr& text, zem::com::Bstr* answer) override {
    if (!peer) return E_POINTER;
    zem::com::Variant result;
    const HRESULT hr = zem::com::InvokeMethod(peer, 2, {zem::com::Variant(text)}, &result);
    if (FAILED(hr)) return hr;
    *answer = zem::com::Bstr(result.ToString());
    return S_OK;
  }
  HRESULT get_Shared(IRpcThing** shared) override {
    // The extra reference is never given back, so once this has been called the object keeps
    // counting in g_rpcThingsAlive.
    static IRpcThing* const one = [] {
      IRpcThing* p = new CRpcThing();
      p->AddRef();  // kept for the life of the process
      return p;
    }();
    one->AddRef();
    *shared = one;
    return S_OK;
  }
  HRESULT Meet(std::int32_t n, bool* met) override {
    static std::mutex mu;
    static std::condition_variable cv;
    static int arrived = 0;
    std::unique_lock lock(mu);
    ++arrived;
    cv.notify_all();
    *met = cv.wait_for(lock, std::chrono::seconds(5), [&] { return arrived >= n; });
    return S_OK;
  }
  HRESULT get_Caller(zem::com::Bstr* who) override {
    const zem::com::CallerIdentity c = zem::com::CurrentCaller();
    *who = zem::com::Bstr(std::to_string(c.pid) + " " + c.program);
    return S_OK;
  }
  HRESULT get_SinkCount(std::int32_t* n) override {
    *n = static_cast<std::int32_t>(events_->ConnectionCount());
    return S_OK;
  }
  HRESULT get_Pid(std::int32_t* pid) override {
    *pid = static_cast<std::int32_t>(::getpid());
    return S_OK;
  }
  HRESULT get_Alive(std::int32_t* count) override {
    *count = g_rpcThingsAlive.load();
    return S_OK;
  }
  HRESULT get_Name(zem::com::Bstr* name) override {
    std::lock_guard lock(hangMu_);
    *name = name_;
    return S_OK;
  }
  HRESULT put_Name(const zem::com::Bstr& name) override {
    std::lock_guard lock(hangMu_);
    name_ = name;
    return S_OK;
  }

  // Test hooks (local only).
  std::size_t SinkCount() const { return events_->ConnectionCount(); }
  // The object is kept until the next call here, and null restores plain answers. It must not be
  // this object itself, or Add would call itself without end.
  void ReenterThrough(IRpcThing* other) { reenter_ = other; }
  // Calls of Echo held by Hang(true) right now.
  int Hanging() {
    std::lock_guard lock(hangMu_);
    return hanging_;
  }
  // Turning it off wakes every held Echo, since all of them wait on the same condition.
  void Hang(bool on) {
    {
      std::lock_guard lock(hangMu_);
      hang_ = on;
    }
    hangCv_.notify_all();
  }

 protected:
  ~CRpcThing() override {
    // Runs while the base classes still exist, so events_ is still usable here.
    events_->UnadviseAll();
    --g_rpcThingsAlive;
  }

 private:
  zem::com::ConnectionPoint* events_ = nullptr;
  zem::com::ComPtr<CRpcThing> child_;
  zem::com::ComPtr<IRpcThing> reenter_;
  // Atomic so that Fire calls running at once on one object get different numbers.
  std::atomic<std::int32_t> fired_{0};
  std::mutex hangMu_;
  std::condition_variable hangCv_;
  bool hang_ = false;
  int hanging_ = 0;
  zem::com::Bstr name_{"thing"};
};

// An event sink that records what arrives (and may hang, for the time-out test).
class CRpcThingSink : public zem::com::Object<CRpcThingSink, IRpcThingEvents> {
 public:
  HRESULT Happened(const zem::com::Bstr& what, std::int32_t n) override {
    // Sleeps before taking the lock, so Seen and WaitFor keep working while an event hangs. The
    // client sets hang_ before it subscribes the sink.
    if (hang_) std::this_thread::sleep_for(std::chrono::hours(1));
    std::lock_guard lock(mu_);
    // Events are appended in order of arrival, for example "go:1;stop:2;".
    seen_ += what.str() + ":" + std::to_string(n) + ";";
    cv_.notify_all();
    return S_OK;
  }
  std::string Seen() {
    std::lock_guard lock(mu_);
    return seen_;
  }
  // Searches everything recorded so far, so an event that came before the call counts too. The
  // match is by substring: "go:1" is also found in "go:12;", while "go:1;" is exact at its end.
  // Returns false after 5 seconds without a match.
  bool WaitFor(const std::string& text) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, std::chrono::seconds(5), [&] { return seen_.find(text) != std::string::npos; });
  }
  bool hang_ = false;

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::string seen_;
};

// The first call also builds both interface descriptions, because the initializer calls their
// Describe functions. The class object is given as a function, so no factory is asked for here.
inline const zem::com::TypeLibInfo& RpcThingTypeLibrary() {
  static const zem::com::TypeLibInfo lib{
      .libid = LIBID_RpcThingLib,
      .name = "RPCTHINGLib",
      .helpString = "RpcThing 1.0 Type Library",
      .interfaces = {&IRpcThing::Describe(), &IRpcThingEvents::Describe()},
      .coclasses = {{.clsid = CLSID_RpcThing,
                     .name = "RpcThing",
                     .description = "RpcThing Class",
                     .progId = "ZemTest.RpcThing.1",
                     .versionIndependentProgId = "ZemTest.RpcThing",
                     .interfaces = {&IRpcThing::Describe()},
                     .sources = {&IRpcThingEvents::Describe()},
                     .classObject = &zem::com::ClassFactory<CRpcThing>::Instance}}};
  return lib;
}

// Every process of the tests knows the descriptions.
inline void RpcThingSetUp() { (void)RpcThingTypeLibrary(); }
