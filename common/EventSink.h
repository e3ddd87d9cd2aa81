// A module's sink of one event (source) interface I of a peer. The module names the events
// it follows, each with a handler that takes the event's own parameters:
//
//   auto sink = com::MakeObject<EventSink<_IPNetHostEvents>>();
//   sink->On<&_IPNetHostEvents::onDataLIM>([this](std::int32_t id, std::int32_t status) { OnLim(id, status); });
//   link_.Advise(host, sink->Identity(), sink->Events());
//
// I's description gives the DISPIDs and the argument conversions of an Invoke (DispInvoke's
// rules: DISP_E_BADPARAMCOUNT for a wrong count, DISP_E_TYPEMISMATCH for an argument that
// does not convert). A handler returns its HRESULT, which the firing peer sees, or nothing
// for S_OK; an operation it abandons (ComErrorHook) answers with the abandoning HRESULT.
// An event without a handler, a DISPID that I does not describe and every event after
// Detach are answered S_OK and dropped.
//
// The sink answers QueryInterface for IDispatch and for `events`: I's IID, or the IID that
// the peer's type library gives the interface when that is found at run time by name
// (LookupInterfaceIid); the DISPIDs are I's either way.
//
// Handlers run on the firing threads, several at once. Detach drops them and waits for
// those under way, so the owner is not reached once Detach returns; a handler must not
// Detach its own sink.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/ComErrorHook.h"
#include "platform/com/Object.h"

namespace zem {

template <class I>
class EventSink final : public com::Object<EventSink<I>, IDispatch> {
 public:
  explicit EventSink(const IID& events = com::IidOf<I>()) : events_(events) {}

  // Follows the event `Event` (a member of I) with `handler`, in place of an earlier one.
  template <auto Event, class Handler>
  EventSink& On(Handler handler) {
    const com::MemberInfo* member = com::detail::FindByKey(I::Describe(), com::detail::MemberKey<Event>());
    if (!member) {
      std::fprintf(stderr, "fatal: EventSink<%s>::On names a member its description does not list\n",
                   I::Describe().name.c_str());
      std::abort();
    }
    Call call = Wrap(Event, std::move(handler));
    std::unique_lock lock(mu_);
    for (Handled& h : handlers_)
      if (h.dispid == member->dispid) {
        h.call = std::move(call);
        return *this;
      }
    handlers_.push_back(Handled{member->dispid, std::move(call)});
    return *this;
  }

  void Detach() {
    std::vector<Handled> gone;
    {
      std::unique_lock lock(mu_);
      gone.swap(handlers_);
    }
  }

  // The IID to advise on.
  const IID& Events() const noexcept { return events_; }

  HRESULT QueryInterfaceHook(REFIID iid, void** ppv) {
    if (iid == IID_NULL || iid != events_) return E_NOINTERFACE;
    *ppv = static_cast<IDispatch*>(this);
    this->AddRef();
    return S_OK;
  }

  HRESULT GetTypeInfoCount(UINT* count) override {
    if (!count) return E_POINTER;
    *count = 1;
    return S_OK;
  }
  HRESULT GetTypeInfo(UINT index, LCID, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    if (index != 0) return DISP_E_BADINDEX;
    return com::CreateTypeInfo(I::Describe(), info);
  }
  HRESULT GetIDsOfNames(REFIID, const char* const* names, UINT count, LCID, DISPID* ids) override {
    return com::DispGetIDsOfNames(I::Describe(), names, count, ids);
  }
  HRESULT Invoke(DISPID dispid, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* argErr) override {
    if (riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    std::shared_lock lock(mu_);
    for (Handled& h : handlers_)
      if (h.dispid == dispid)
        return com::DispInvokeWith(I::Describe(), &CallHandler, &h.call, dispid, flags, params, result, excep,
                                   argErr);
    if (result) result->Clear();
    return S_OK;
  }

 protected:
  ~EventSink() override = default;

 private:
  using Call = std::function<HRESULT(com::Variant* params)>;
  struct Handled {
    DISPID dispid;
    Call call;
  };

  template <class C, class... A, class Handler>
  static Call Wrap(HRESULT (C::*)(A...), Handler handler) {
    static_assert(std::is_base_of_v<C, I>, "an event of another interface");
    static_assert(std::is_invocable_v<const Handler&, A...>, "the handler takes the event's parameters");
    using Result = std::invoke_result_t<const Handler&, A...>;
    static_assert(std::is_void_v<Result> || std::is_same_v<Result, HRESULT>,
                  "the handler returns an HRESULT or nothing");
    return [handler = std::move(handler)](com::Variant* params) {
      return com::detail::TypedCall<A...>::Run(params, [&handler](auto&&... args) -> HRESULT {
        if constexpr (std::is_void_v<Result>) {
          handler(std::forward<decltype(args)>(args)...);
          return S_OK;
        } else {
          return handler(std::forward<decltype(args)>(args)...);
        }
      });
    };
  }

  static HRESULT CallHandler(void* call, const com::MemberInfo&, com::Variant* params) {
    return RunAbandonable([&] { return (*static_cast<Call*>(call))(params); });
  }

  const IID events_;
  std::shared_mutex mu_;
  std::vector<Handled> handlers_;
};

}  // namespace zem
