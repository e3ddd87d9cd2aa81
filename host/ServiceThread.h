// The host's service thread: the host state machine that loads, starts, runs, stops and
// reloads the modules, pings the supervisor's watchdog and finally ends the process.
//
// The machine runs in passes: each pass waits up to one second for the state event and
// acts on the host state when it is set (see ServiceMachine::Act). Only this thread calls
// the modules' Start and Stop and rebuilds the module arrays.
#pragma once

#include <cstdint>
#include <functional>

#include "common/WatchdogClient.h"
#include "common/interfaces/Watchdog.h"
#include "host/HostContext.h"
#include "platform/com/Com.h"

namespace zem::host {

inline constexpr std::uint32_t kHostWatchdogCookie = 0x00617070;

inline constexpr std::int32_t kErrorTimeLibraryMissing = static_cast<std::int32_t>(0xFFFF6001u);
inline constexpr std::int32_t kErrorTimeLibraryFormat = static_cast<std::int32_t>(0xFFFF6002u);
inline constexpr std::int32_t kErrorWatchdog = static_cast<std::int32_t>(0xFFFF5000u);

// wParam of the memory broadcast: the host's process tag.
inline constexpr std::uintptr_t kHostProcessTag = 0x5A4D0000;
inline constexpr std::uint64_t kLowMemoryBytes = 8388608;

// The supervisor's watchdog, as a client with the host's cookie.
class HostWatchdog {
 public:
  using Factory = zem::WatchdogClient::Factory;
  explicit HostWatchdog(Factory factory = {}) : client_(std::move(factory)) {}

  // StartHostWatchdog: creates the object and resumes the host's client; kErrorWatchdog
  // when it cannot be created.
  HRESULT Start(std::uint32_t timeoutMs);
  void Ping() { client_.Ping(); }
  // StopHostWatchdog.
  void Stop() { client_.Detach(); }

 private:
  zem::WatchdogClient client_;
};

// The time library's initial call, as the thread finds it.
struct TimeLibrary {
  using InitialTimeFn = std::int32_t (*)();
  void* handle = nullptr;        // null: the library could not be loaded
  InitialTimeFn initial = nullptr;  // null: the export is missing
};

// Available memory of the process in bytes: the smaller of the system's MemAvailable and
// what the process's cgroup limit still allows.
std::uint64_t AvailableProcessMemory();

class ServiceMachine {
 public:
  struct Options {
    std::function<TimeLibrary()> loadTimeLibrary;      // default: dlopen of the time library
    std::function<void(TimeLibrary&)> freeTimeLibrary;  // default: dlclose
    HostWatchdog::Factory createWatchdog;               // default: CoCreateInstance(CLSID_Watchdog)
    std::function<std::uint64_t()> availableMemory;     // default: AvailableProcessMemory
    std::uint32_t waitMs = 1000;       // longest wait of a pass for the state event
    std::uint32_t exitDelayMs = 10000;  // pause in state 0 before the thread ends
    int storageLostTimeouts = 20;      // time-outs counted in state 7 before the stop
  };

  ServiceMachine(HostContext& host, Options options);
  ~ServiceMachine();
  ServiceMachine(const ServiceMachine&) = delete;
  ServiceMachine& operator=(const ServiceMachine&) = delete;

  // The start of the thread (log identity, state 1, time library, watchdog). False when
  // the thread ends here; *exitCode is then its exit code and the quit message is posted.
  bool Begin(std::int32_t* exitCode);
  // One pass of the loop; false when the thread ends (state 0).
  bool Pass();
  // Begin, then passes until the end; the thread's exit code.
  std::int32_t Run();

  int LoadStep() const { return loadStep_; }
  int StartStep() const { return startStep_; }
  bool ReloadFlag() const { return reload_; }
  bool ShutdownFlag() const { return shutdown_; }
  int StorageLostCounter() const { return storageLostCounter_; }

 private:
  void Act(std::int32_t state);
  void OnTimeout(std::int32_t state);
  void End();  // the thread ends at its start: the quit message to the main thread

  HostContext& host_;
  Options options_;
  HostWatchdog watchdog_;
  TimeLibrary timeLibrary_;
  PingFn ping_;
  UINT memoryMessage_ = 0;

  int loadStep_ = 0;
  int startStep_ = 0;
  bool reload_ = false;
  bool shutdown_ = false;
  int storageLostCounter_ = 0;
  int passCounter_ = 0;
};

}  // namespace zem::host
