// A client of the supervisor's watchdog service (IWatchdog of the coclass Watchdog): the
// cookie it registers with and the object's reference. The service host and every probe
// network line use it; the reference is none when the object could not be created, and
// then the calls answer E_NOINTERFACE. One thread at a time.
#pragma once

#include <cstdint>
#include <functional>

#include "common/interfaces/Watchdog.h"
#include "platform/com/ComPtr.h"

namespace zem {

class WatchdogClient {
 public:
  // Makes the object; the default creates CLSID_Watchdog in process, locally or remotely.
  using Factory = std::function<HRESULT(zem::com::ComPtr<IWatchdog>*)>;
  explicit WatchdogClient(Factory factory = {});
  ~WatchdogClient() { Detach(); }
  WatchdogClient(const WatchdogClient&) = delete;
  WatchdogClient& operator=(const WatchdogClient&) = delete;

  // Stores the cookie and creates the object (an earlier one is released); the
  // creation's result.
  HRESULT Create(std::uint32_t cookie);
  // Create, with the warning "can not get IWatchdog interface, error: %x" on failure.
  HRESULT Attach(std::uint32_t cookie);
  HRESULT Resume(std::uint32_t timeoutMs);
  HRESULT Suspend();
  HRESULT Ping();
  // When attached: Suspend, then release the reference.
  void Detach();

  bool Attached() const { return static_cast<bool>(watchdog_); }
  std::uint32_t Cookie() const { return cookie_; }

 private:
  Factory factory_;
  std::uint32_t cookie_ = 0;
  zem::com::ComPtr<IWatchdog> watchdog_;
};

}  // namespace zem
