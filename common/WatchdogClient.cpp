/*
 * Holds one watchdog reference together with the cookie that goes with each call. Create or Attach
 * must succeed before Resume, Suspend and Ping reach the object.
 */
#include "common/WatchdogClient.h"

#include "platform/com/Activation.h"
#include "platform/log/Log.h"

namespace zem {

WatchdogClient::WatchdogClient(Factory factory) : factory_(std::move(factory)) {
  if (!factory_) {
    factory_ = [](zem::com::ComPtr<IWatchdog>* out) {
      // A proxy gives out the typed form only when this process knows its description.
      IWatchdog::Describe();
      return CoCreateInstance(CLSID_Watchdog, nullptr, CLSCTX_SERVER, IWatchdog::kIid, out->put_void());
    };
  }
}

HRESULT WatchdogClient::Create(std::uint32_t cookie) {
  cookie_ = cookie;
  // The earlier reference goes before the factory runs, so a failed creation leaves the client
  // detached, though with the new cookie stored.
  watchdog_ = nullptr;
  HRESULT hr = factory_(&watchdog_);
  // A factory that reports success without an object is treated as a failure, so success implies
  // Attached().
  if (SUCCEEDED(hr) && !watchdog_) hr = E_NOINTERFACE;
  if (FAILED(hr)) watchdog_ = nullptr;
  return hr;
}

HRESULT WatchdogClient::Attach(std::uint32_t cookie) {
  const HRESULT hr = Create(cookie);
  if (FAILED(hr)) logMessage(LOG_PRI_WARNING, "can not get IWatchdog interface, error: %x", static_cast<unsigned>(hr));
  return hr;
}

HRESULT WatchdogClient::Resume(std::uint32_t timeoutMs) {
  return watchdog_ ? watchdog_->Resume(static_cast<std::int32_t>(cookie_), static_cast<std::int32_t>(timeoutMs))
                   : E_NOINTERFACE;
}

HRESULT WatchdogClient::Suspend() {
  return watchdog_ ? watchdog_->Suspend(static_cast<std::int32_t>(cookie_)) : E_NOINTERFACE;
}

HRESULT WatchdogClient::Ping() { return watchdog_ ? watchdog_->Ping(static_cast<std::int32_t>(cookie_)) : E_NOINTERFACE; }

void WatchdogClient::Detach() {
  if (!watchdog_) return;
  // The result is ignored because the reference is dropped either way; a second Detach, such as
  // the destructor's, finds none and does nothing.
  watchdog_->Suspend(static_cast<std::int32_t>(cookie_));
  watchdog_ = nullptr;
}

}  // namespace zem
