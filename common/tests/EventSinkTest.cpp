// EventSink<I>: an Invoke reaches the typed handler of its event with the arguments
// converted by I's description; what the sink does not follow is answered S_OK; the sink
// follows an IID found at run time; Detach waits for the handlers under way.
#include "common/EventSink.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "platform/com/ConnectionPoint.h"
#include "platform/com/Describer.h"

namespace {

using zem::EventSink;
using zem::com::Bstr;
using zem::com::ComPtr;
using zem::com::Variant;

// Nothing in these tests implements this interface. Its methods serve as member pointers: the
// description ties each one to a DISPID and parameter names, and On uses the same pointer to pick
// the event that a handler is for.
struct _ITestGaugeEvents : IDispatch {
  static constexpr IID kIid = zem::com::MakeGuid("{3A8F0E21-6C4D-4B7E-9F12-5D6E7A8B9C01}");
  virtual HRESULT Reading(std::int32_t id, double level, std::int32_t status) = 0;
  virtual HRESULT Renamed(const Bstr& name, bool primary) = 0;
  virtual HRESULT Cleared() = 0;
  static const zem::com::InterfaceInfo& Describe();
};

const zem::com::InterfaceInfo& _ITestGaugeEvents::Describe() {
  // The local static is set on the first call only, so the description is built once. The numbers
  // 1, 2 and 3 are the DISPIDs that the tests fire; a change here must be carried over to them.
  static const zem::com::InterfaceInfo& info =
      zem::com::Describer<_ITestGaugeEvents>("_ITestGaugeEvents", zem::com::InterfaceKind::Dispatch)
          .Method<&_ITestGaugeEvents::Reading>(1, "Reading", {"id", "level", "status"})
          .Method<&_ITestGaugeEvents::Renamed>(2, "Renamed", {"name", "primary"})
          .Method<&_ITestGaugeEvents::Cleared>(3, "Cleared")
          .Done();
  return info;
}

// Ids that make the Reading handler fail in two ways: 99 returns E_FAIL, 98 throws. Other ids give
// S_OK.
constexpr std::int32_t kRefusedId = 99;
constexpr std::int32_t kAbandonedId = 98;

// A sink following Reading and Renamed (not Cleared), writing what its handlers got.
ComPtr<EventSink<_ITestGaugeEvents>> RecordingSink(std::vector<std::string>* seen,
                                                   const IID& events = _ITestGaugeEvents::kIid) {
  auto sink = zem::com::MakeObject<EventSink<_ITestGaugeEvents>>(events);
  // The handlers keep the bare pointer, so the vector must outlive the sink. The tests declare it
  // first, which destroys it last.
  sink->On<&_ITestGaugeEvents::Reading>([seen](std::int32_t id, double level, std::int32_t status) {
        // Noted before the throw and the return, so a failing event still shows that its handler
        // was reached with converted arguments.
        seen->push_back("Reading " + std::to_string(id) + " " + Variant(level).ToString() + " " +
                        std::to_string(status));
        if (id == kAbandonedId) throw zem::ComOperationAbandoned(E_ABORT);
        return id == kRefusedId ? E_FAIL : S_OK;
      })
      .On<&_ITestGaugeEvents::Renamed>([seen](const Bstr& name, bool primary) {
        // This handler returns nothing, and the sink answers S_OK for it, whereas the HRESULT of
        // Reading's handler is passed on.
        seen->push_back("Renamed " + name.str() + (primary ? " 1" : " 0"));
      });
  return sink;
}

// Invoke as a connection point fires: a method call, the arguments last first.
HRESULT Fire(IDispatch* sink, DISPID dispid, std::vector<Variant> args, REFIID riid = IID_NULL,
             UINT* argErr = nullptr, Variant* result = nullptr) {
  // Callers write the arguments in declaration order. Reading's 7, 2.5, -1 goes into rgvarg as -1,
  // 2.5, 7.
  std::vector<Variant> reversed(args.rbegin(), args.rend());
  DISPPARAMS dp;
  dp.rgvarg = reversed.empty() ? nullptr : reversed.data();
  dp.cArgs = static_cast<UINT>(reversed.size());
  Variant ignored;
  return sink->Invoke(dispid, riid, 0x400, DISPATCH_METHOD, &dp, result ? result : &ignored, nullptr, argErr);
}

TEST(EventSinkTest, EventsReachTheirTypedHandlersOrAreAnsweredAsBefore) {
  const struct Case {
    const char* what;
    DISPID dispid;
    std::vector<Variant> args;
    IID riid;
    HRESULT hr;
    std::vector<std::string> seen;
  } cases[] = {
      {"the event's own types", 1, {Variant::I4(7), Variant::R8(2.5), Variant::I4(-1)}, IID_NULL, S_OK,
       {"Reading 7 2.5 -1"}},
      {"converted: text, a short and a float", 1, {Variant("12"), Variant::I2(3), Variant::R4(4.0f)}, IID_NULL, S_OK,
       {"Reading 12 3 4"}},
      {"a text and a bool", 2, {Variant("north"), Variant::Bool(true)}, IID_NULL, S_OK, {"Renamed north 1"}},
      {"the handler's failure goes to the firer", 1, {Variant::I4(kRefusedId), Variant::R8(0), Variant::I4(0)},
       IID_NULL, E_FAIL, {"Reading 99 0 0"}},
      {"an abandoned operation answers its HRESULT", 1,
       {Variant::I4(kAbandonedId), Variant::R8(0), Variant::I4(0)}, IID_NULL, E_ABORT, {"Reading 98 0 0"}},
      {"an event without a handler", 3, {}, IID_NULL, S_OK, {}},
      {"a DISPID the interface does not describe", 9, {Variant::I4(1)}, IID_NULL, S_OK, {}},
      {"an argument that does not convert", 1, {Variant("seven"), Variant::R8(1), Variant::I4(0)}, IID_NULL,
       DISP_E_TYPEMISMATCH, {}},
      {"a wrong argument count", 1, {Variant::I4(1)}, IID_NULL, DISP_E_BADPARAMCOUNT, {}},
      {"a named interface", 1, {Variant::I4(1), Variant::R8(1), Variant::I4(0)}, _ITestGaugeEvents::kIid,
       DISP_E_UNKNOWNINTERFACE, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> seen;
    // A new sink and vector for each case, so events noted by one case cannot show up in the next.
    auto sink = RecordingSink(&seen);
    // Starts as 5, so that finding VT_EMPTY after a successful call proves that Invoke cleared the
    // result and did not merely leave it alone.
    Variant result = Variant::I4(5);
    EXPECT_EQ(Fire(sink.get(), c.dispid, c.args, c.riid, nullptr, &result), c.hr);
    EXPECT_EQ(seen, c.seen);
    if (SUCCEEDED(c.hr)) {
      EXPECT_EQ(result.vt(), VT_EMPTY);
    }
  }
  // The argument that does not convert is named by its index in rgvarg (the first of three).
  std::vector<std::string> seen;
  auto sink = RecordingSink(&seen);
  // 77 is no index into three arguments, so it would show that Invoke wrote nothing. "seven" is
  // written first and therefore lies last in the reversed array, at index 2.
  UINT argErr = 77;
  EXPECT_EQ(Fire(sink.get(), 1, {Variant("seven"), Variant::R8(1), Variant::I4(0)}, IID_NULL, &argErr),
            DISP_E_TYPEMISMATCH);
  EXPECT_EQ(argErr, 2u);
}

// The source's own connection point: an event interface whose IID the subscriber learns at
// run time (a peer's type library), with the DISPIDs of the description.
class CGaugeSource final : public zem::com::Object<CGaugeSource, zem::com::ConnectionPointContainerImpl> {
 public:
  // AddConnectionPoint returns a reference, and its address is kept so that the test can fire
  // events directly. This class does not free the point.
  explicit CGaugeSource(const IID& events) { point_ = &AddConnectionPoint(events); }
  zem::com::ConnectionPoint& Point() { return *point_; }

 protected:
  // Not public, so code outside cannot delete the source or put it on the stack; its life is left
  // to reference counting.
  ~CGaugeSource() override = default;

 private:
  zem::com::ConnectionPoint* point_;
};

TEST(EventSinkTest, FollowsAnEventInterfaceWhoseIidIsFoundAtRunTime) {
  const IID found = zem::com::MakeGuid("{3A8F0E21-6C4D-4B7E-9F12-5D6E7A8B9C99}");
  std::vector<std::string> seen;
  auto sink = RecordingSink(&seen, found);
  EXPECT_EQ(sink->Events(), found);
  ComPtr<IUnknown> asked;
  EXPECT_EQ(sink->QueryInterface(found, asked.put_void()), S_OK);
  // The run-time IID takes the place of the compiled one: the sink no longer answers for kIid,
  // though handlers and DISPIDs still come from that interface's description.
  EXPECT_EQ(sink->QueryInterface(_ITestGaugeEvents::kIid, asked.put_void()), E_NOINTERFACE);
  EXPECT_EQ(sink->QueryInterface(IID_IDispatch, asked.put_void()), S_OK);
  auto nowhere = RecordingSink(&seen, IID_NULL);  // the name was not found
  // Even though IID_NULL is what this sink was given to follow, it must not pass as an interface
  // it supports.
  EXPECT_EQ(nowhere->QueryInterface(IID_NULL, asked.put_void()), E_NOINTERFACE);

  auto source = zem::com::MakeObject<CGaugeSource>(found);
  DWORD cookie = 0;
  ASSERT_EQ(zem::com::AdviseSink(source->Identity(), sink->Identity(), found, &cookie), S_OK);
  EXPECT_EQ(source->Point().Fire(1, {Variant::I4(4), Variant::R8(1250.5), Variant::I4(0x20)}), 1u);
  EXPECT_EQ(source->Point().Fire(2, {Variant("south"), Variant::Bool(false)}), 1u);
  // Fire counts the sinks that succeeded. The handler returns E_FAIL for id 99, so the count is 0,
  // yet the event was delivered and appears in the list below.
  EXPECT_EQ(source->Point().Fire(1, {Variant::I4(kRefusedId), Variant::R8(0), Variant::I4(0)}), 0u);
  EXPECT_EQ(seen, (std::vector<std::string>{"Reading 4 1250.5 32", "Renamed south 0", "Reading 99 0 0"}));
  EXPECT_EQ(zem::com::UnadviseSink(source->Identity(), found, cookie), S_OK);
}

TEST(EventSinkTest, DetachWaitsForTheHandlersUnderWayAndDropsLaterEvents) {
  std::atomic<int> inside{0}, calls{0};
  std::promise<void> release;
  // A shared future lets both handler calls wait for the one release.
  std::shared_future<void> released = release.get_future().share();
  auto sink = zem::com::MakeObject<EventSink<_ITestGaugeEvents>>();
  sink->On<&_ITestGaugeEvents::Cleared>([&] {
    // calls only grows and counts every entry, while inside falls again on leaving and tells how
    // many handlers are running now.
    ++calls;
    ++inside;
    released.wait();
    --inside;
  });
  // Two firings at once: both are in the handler together.
  auto first = std::async(std::launch::async, [&] { return Fire(sink.get(), 3, {}); });
  auto second = std::async(std::launch::async, [&] { return Fire(sink.get(), 3, {}); });
  // The wait is bounded, so firings that never overlap end in a failed check and not in an endless
  // loop.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (inside.load() < 2 && std::chrono::steady_clock::now() < until) std::this_thread::yield();
  ASSERT_EQ(inside.load(), 2);

  std::atomic<bool> detached{false};
  auto detach = std::async(std::launch::async, [&] {
    sink->Detach();
    detached = true;
  });
  // Both handlers are still held at the gate, so Detach must not have returned after 200 ms.
  EXPECT_EQ(detach.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
  EXPECT_FALSE(detached.load());
  // The gate has to open before the get calls below; the other way round, the test would wait for
  // handlers that wait for it.
  release.set_value();
  EXPECT_EQ(first.get(), S_OK);
  EXPECT_EQ(second.get(), S_OK);
  detach.get();
  // Read after Detach has returned: by then both handlers must have left.
  EXPECT_EQ(inside.load(), 0);

  // A late event is still answered S_OK, so the source sees no error, but calls stays at 2 because
  // the handler is not run.
  EXPECT_EQ(Fire(sink.get(), 3, {}), S_OK);
  EXPECT_EQ(calls.load(), 2);
}

}  // namespace
