/*
 * Drives the host through its states and works out how much memory the process may still use. Run
 * calls Begin once and then Pass until it returns false. A pass waits on the state event, hands
 * the current state to Act when the event is set or to OnTimeout when the wait runs out, and then
 * pings the watchdog. Act does one step per call, keeps its place in loadStep_ and startStep_, and
 * wakes the event so that the next pass carries on at once. Begin has to succeed before the first
 * Pass, since it loads the time library and starts the watchdog.
 */
#include "host/ServiceThread.h"

#include <dlfcn.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>

#include "host/HostAlarms.h"
#include "platform/com/Activation.h"
#include "platform/log/Log.h"
#include "platform/os/WindowMessages.h"

namespace zem::host {

namespace {

// The time library of this build (the console's "zemtime.dll").
constexpr const char* kTimeLibraryName = "libzem_time.so";

TimeLibrary LoadTimeLibrary() {
  TimeLibrary lib;
  // RTLD_NOW resolves the library's symbols at load, so an unresolved one shows here as a null
  // handle and not later, in the middle of a call.
  lib.handle = dlopen(kTimeLibraryName, RTLD_NOW);
  // A missing export leaves initial null while the handle is set; Begin tells its two error codes
  // apart by this.
  if (lib.handle) lib.initial = reinterpret_cast<TimeLibrary::InitialTimeFn>(dlsym(lib.handle, "GetZemInitialTime"));
  return lib;
}

void FreeTimeLibrary(TimeLibrary& lib) {
  if (lib.handle) dlclose(lib.handle);
  // Clearing the handle keeps the destructor from closing the library again after Pass has freed
  // it in state 0.
  lib = TimeLibrary{};
}

// Gives the first word of a cgroup file as a number. The largest 64-bit value means "no figure":
// the file is missing or empty, says "max", or does not parse, in which case stoull throws.
std::uint64_t ReadNumber(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text) || text == "max") return std::numeric_limits<std::uint64_t>::max();
  try {
    return std::stoull(text);
  } catch (...) {
    return std::numeric_limits<std::uint64_t>::max();
  }
}

}  // namespace

// Starts from the largest value and only lowers it. When neither source gives a figure the result
// stays at that maximum, which Pass takes as no shortage.
std::uint64_t AvailableProcessMemory() {
  std::uint64_t available = std::numeric_limits<std::uint64_t>::max();
  {
    std::ifstream meminfo("/proc/meminfo");
    std::string line;
    while (std::getline(meminfo, line)) {
      if (line.rfind("MemAvailable:", 0) == 0) {
        // "MemAvailable:" has 13 characters, so the rest is the padded number and its unit. The
        // kernel counts in kB: "2048 kB" becomes 2097152 bytes.
        std::istringstream fields(line.substr(13));
        std::uint64_t kb = 0;
        if (fields >> kb) available = kb * 1024;
        break;
      }
    }
  }
  // cgroup v2: "0::/path" names the process's group.
  std::ifstream cgroup("/proc/self/cgroup");
  std::string line;
  while (std::getline(cgroup, line)) {
    // Lines of cgroup v1 hierarchies carry other prefixes and are passed over.
    if (line.rfind("0::", 0) != 0) continue;
    const std::string dir = "/sys/fs/cgroup" + line.substr(3);
    const std::uint64_t limit = ReadNumber(dir + "/memory.max");
    const std::uint64_t used = ReadNumber(dir + "/memory.current");
    if (limit != std::numeric_limits<std::uint64_t>::max() && used != std::numeric_limits<std::uint64_t>::max()) {
      // Usage can stand above the limit, and the unsigned difference would then wrap to a huge
      // value; such a group has 0 left. With a limit of 100 MiB and 95 MiB used, 5 MiB are left,
      // which is below kLowMemoryBytes (8 MiB).
      const std::uint64_t left = limit > used ? limit - used : 0;
      if (left < available) available = left;
    }
    break;
  }
  return available;
}

// ---- Watchdog ---------------------------------------------------------------------------

HRESULT HostWatchdog::Start(std::uint32_t timeoutMs) {
  // Whatever the cause of a failed creation, the caller gets the one code kErrorWatchdog, which
  // Begin logs and returns as the exit code.
  if (FAILED(client_.Create(kHostWatchdogCookie))) return kErrorWatchdog;
  client_.Resume(timeoutMs);
  return S_OK;
}

// ---- State machine ------------------------------------------------------------------------

ServiceMachine::ServiceMachine(HostContext& host, Options options)
    : host_(host), options_(std::move(options)), watchdog_(options_.createWatchdog) {
  // Hooks left empty get their defaults here, so the later calls need no test; calling an empty
  // std::function would throw.
  if (!options_.loadTimeLibrary) options_.loadTimeLibrary = LoadTimeLibrary;
  if (!options_.freeTimeLibrary) options_.freeTimeLibrary = FreeTimeLibrary;
  if (!options_.availableMemory) options_.availableMemory = AvailableProcessMemory;
  // The lambda holds this object's address, which stays valid because the class cannot be copied.
  // It is handed to the service list functions, whose work on the modules takes place inside a
  // single pass.
  ping_ = [this] { watchdog_.Ping(); };
}

ServiceMachine::~ServiceMachine() {
  // Covers the ends in Begin after a successful load, such as a missing export. After a normal end
  // the default free function has already cleared the handle.
  if (timeLibrary_.handle) options_.freeTimeLibrary(timeLibrary_);
}

void ServiceMachine::End() { host_.PostQuit(); }

bool ServiceMachine::Begin(std::int32_t* exitCode) {
  *exitCode = 0;
  logOpen("zem/sys", kLogOptions, LOG_FAC_USER);
  logMessage(LOG_PRI_INFO, "running.");
  // Processes that register the same name get the same message number. Zero means the registration
  // failed, and Pass then sends no broadcast.
  memoryMessage_ = RegisterWindowMessage("WM_PROCESSMEMORY_STATUS");

  host_.SetState(kStateLoad);
  // The state is read back after the set: if it is the shutdown state, the thread ends with exit
  // code 0 before anything is loaded.
  if (host_.State() == kStateShutdown) {
    End();
    return false;
  }

  timeLibrary_ = options_.loadTimeLibrary();
  if (!timeLibrary_.handle) {
    logMessage(LOG_PRI_ERR, "ZEM Time DLL file not found. Error %x", static_cast<unsigned>(kErrorTimeLibraryMissing));
    *exitCode = kErrorTimeLibraryMissing;
    End();
    return false;
  }
  if (!timeLibrary_.initial) {
    logMessage(LOG_PRI_ERR, "ZEM Time DLL file format error. Error %x", static_cast<unsigned>(kErrorTimeLibraryFormat));
    *exitCode = kErrorTimeLibraryFormat;
    End();
    return false;
  }
  const std::int32_t timeResult = timeLibrary_.initial();
  if (timeResult < 0) {
    logMessage(LOG_PRI_ERR, "Init ZEM Time error. Error %x", static_cast<unsigned>(timeResult));
    *exitCode = timeResult;
    End();
    return false;
  }
  logMessage(LOG_PRI_INFO, "Time initialized.");

  // The watchdog comes last, so an error of the time library ends the thread before a client is
  // waiting for pings.
  const HRESULT wdt = watchdog_.Start(host_.WatchdogTimeoutMs());
  if (FAILED(wdt)) {
    logMessage(LOG_PRI_ERR, "Init watchdog error. Error %x", static_cast<unsigned>(wdt));
    *exitCode = wdt;
    End();
    return false;
  }
  logMessage(LOG_PRI_INFO, "start with WDT timeout = %ld ms.", static_cast<long>(host_.WatchdogTimeoutMs()));
  logMessage(LOG_PRI_INFO, "Watchdog initialized.");
  // Act runs only when the event is set, so this wake is what gets the first load step going.
  host_.Wake();
  return true;
}

bool ServiceMachine::Pass() {
  // Tested ahead of the wait, so the move to state 0 made by the last pass ends the loop without
  // another wait.
  if (host_.State() == kStateExit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(options_.exitDelayMs));
    options_.freeTimeLibrary(timeLibrary_);
    host_.PostQuit();
    watchdog_.Stop();
    logMessage(LOG_PRI_INFO, "Sayonara.");
    return false;
  }

  // Counts passes, not seconds: ten idle passes take about 10 s at the default wait, while passes
  // that are woken go by faster.
  if (++passCounter_ >= 10) {
    passCounter_ = 0;
    const std::uint64_t available = options_.availableMemory();
    if (available < kLowMemoryBytes && memoryMessage_ != 0)
      PostMessage(HWND_BROADCAST, memoryMessage_, kHostProcessTag, static_cast<LPARAM>(available));
  }

  // The state is read after the wait, so Act sees the newest one even if it changed again since
  // the event was set. A result other than these two leads straight to the ping.
  const DWORD wait = host_.StateEvent().Wait(options_.waitMs);
  if (wait == WAIT_OBJECT_0) Act(host_.State());
  else if (wait == WAIT_TIMEOUT) OnTimeout(host_.State());

  watchdog_.Ping();
  return true;
}

std::int32_t ServiceMachine::Run() {
  std::int32_t code = 0;
  if (!Begin(&code)) return code;
  while (Pass()) {
  }
  return 0;
}

void ServiceMachine::OnTimeout(std::int32_t state) {
  if (state == kStateStorageLost) {
    // With the default of 20, twenty time-outs bring the counter to 0 and the next one moves to
    // the stop, about 21 s after the loss. A wake in this state runs Act, which sets the counter
    // back to 20.
    if (storageLostCounter_ == 0) {
      host_.Advance(kStateStorageLost, kStateStop);
      host_.Wake();
    } else {
      --storageLostCounter_;
    }
    return;
  }
  // Only a stop needs the wake: in other states it would just repeat their action (in
  // state 6 "SYSTEM suspended." once a second).
  if (host_.Storage().CheckSpace() == 0 && host_.ChangeState(kStateRunning, kStateStop)) host_.Wake();
}

void ServiceMachine::Act(std::int32_t state) {
  std::mutex* lock = &host_.ArraysLock();
  switch (state) {
    case kStateLoad: {
      // Step 0 reads the Run list, step 1 the Stop list, and the last step creates the modules.
      // loadStep_ then stays at 2 until a reload sets it back.
      if (loadStep_ == 0) {
        const std::int32_t n = ReadServiceList(host_.Run(), kRunListKey, lock);
        if (n < 0) {
          logMessage(LOG_PRI_ERR, "Read COM server(s) to run list error. Error %x", static_cast<unsigned>(n));
          host_.Advance(kStateLoad, kStateError);
        } else {
          logMessage(LOG_PRI_INFO, "%d COM server(s) to run.", n);
          loadStep_ = 1;
        }
      } else if (loadStep_ == 1) {
        const std::int32_t n = ReadServiceList(host_.Stop(), kStopListKey, lock);
        if (n < 0) {
          logMessage(LOG_PRI_ERR, "Read COM server(s) to close list error. Error %x", static_cast<unsigned>(n));
          host_.Advance(kStateLoad, kStateError);
        } else {
          logMessage(LOG_PRI_INFO, "%d COM server(s) to close.", n);
          loadStep_ = 2;
        }
      } else {
        const std::int32_t n = CreateServices(host_.Run(), ping_, lock);
        if (n < 0) {
          logMessage(LOG_PRI_ERR, "Create COM server(s) instance error. Error %x", static_cast<unsigned>(n));
          host_.Advance(kStateLoad, kStateError);
        } else {
          watchdog_.Ping();
          logMessage(LOG_PRI_INFO, "%d COM server(s) running.", n);
          std::int32_t matched = 0;
          {
            // MatchCloseList takes no lock argument, unlike the other list calls here, so the lock
            // is held around it.
            std::lock_guard<std::mutex> guard(*lock);
            matched = MatchCloseList(host_.Run(), host_.Stop());
          }
          logMessage(LOG_PRI_INFO, "%d COM server(s) copy to close list.", matched);
          // Nothing has been initialised yet, so a stop from here goes straight to the release.
          startStep_ = 0;
          // The storage lost while loading was in order: its return resumes with the start.
          host_.Advance(kStateLoad, host_.Storage().State() == 0 ? kStateStart : kStateSuspended, kStateStart);
        }
      }
      host_.Wake();
      break;
    }
    case kStateStart: {
      // startStep_ records how far the modules have come: 1 after CMD_INIT, 2 after CMD_START. The
      // stop counts it back down, so modules that were only initialised get CMD_FINI without
      // CMD_STOP.
      if (startStep_ == 0) {
        StartServices(host_.Run(), CMD_INIT, ping_, &host_.ArraysLock());
        startStep_ = 1;
      } else if (startStep_ == 1) {
        StartServices(host_.Run(), CMD_START, ping_, &host_.ArraysLock());
        startStep_ = 2;
      } else {
        WriteStartSummary(host_.Run());
        host_.Advance(kStateStart, kStateRunning);
        host_.Alarms().OnRunning();
        host_.Storage().EndStorageRemovedAlarm();
      }
      host_.Wake();
      break;
    }
    case kStateStop: {
      if (startStep_ == 2) {
        StopServices(host_.Stop(), CMD_STOP, ping_);
        startStep_ = 1;
      } else if (startStep_ == 1) {
        StopServices(host_.Stop(), CMD_FINI, ping_);
        startStep_ = 0;
      } else {
        const std::int32_t n = ReleaseServices(host_.Stop(), &host_.Run(), ping_, lock);
        logMessage(LOG_PRI_INFO, "%d COM server(s) release.", n);
        if (n > 0) WriteStopSummary(host_.Stop());
        // After a loss of the storage meanwhile, its return resumes as if it had stayed.
        const std::int32_t inOrder = shutdown_ ? kStateExit : reload_ ? kStateLoad : kStateExit;
        // A shutdown leads to the exit whatever the storage says. Otherwise a lost storage
        // suspends the host and inOrder goes along as the state to resume with: a reload without
        // storage waits in kStateSuspended and goes on to kStateLoad.
        const std::int32_t next = !shutdown_ && host_.Storage().State() != 0 ? kStateSuspended : inOrder;
        host_.Advance(kStateStop, next, inOrder);
        // Used up here; left set, a later stop would load the modules again instead of ending.
        reload_ = false;
      }
      host_.Wake();
      break;
    }
    case kStateError:
      // Drops a pending reload, so that a failed load does not lead from the stop back into
      // another load.
      reload_ = false;
      host_.Advance(kStateError, kStateStop);
      host_.Wake();
      break;
    case kStateRunning:
      break;
    case kStateSuspended:
      logMessage(LOG_PRI_WARNING, "SYSTEM suspended.");
      break;
    case kStateStorageLost:
      storageLostCounter_ = options_.storageLostTimeouts;
      break;
    case kStateShutdown:
      // Stays set for the rest of the run. The way through the error state also clears reload_,
      // and the stop then undoes only the start steps that were done.
      shutdown_ = true;
      logMessage(LOG_PRI_WARNING, "SYSTEM shutdown");
      host_.Advance(kStateShutdown, kStateError);
      host_.Wake();
      break;
    case kStateReload:
      // Makes the load read both lists again instead of going directly to the creation.
      loadStep_ = 0;
      reload_ = true;
      host_.Advance(kStateReload, kStateStop);
      host_.Wake();
      break;
    default:
      break;
  }
}

}  // namespace zem::host
