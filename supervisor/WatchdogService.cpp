/*
 * Watches clients that have to ping within their timeout and reacts when one falls silent.
 * Resuming puts a client on a list, a ping restarts its deadline, and HandleExpiry must be called
 * again and again to find the late ones. A late system client only sets the reset source and the
 * return value, while a late group client has its group run on a separate thread that the pass
 * waits for. Suspended clients are merely marked; a later FindExpired scan erases them.
 */
#include "supervisor/WatchdogService.h"

#include <condition_variable>
#include <memory>
#include <system_error>
#include <thread>

#include "platform/com/HResult.h"
#include "platform/log/Log.h"
#include "platform/os/Clock.h"
#include "supervisor/SupervisorLog.h"

namespace zem::supervisor {

// Erasing the old record before appending the new one keeps at most one record for a cookie. A
// renewal also takes the new timeout and group and drops a removed mark; a suspended record not
// yet erased still counts as known.
bool WdtClientList::Add(std::uint32_t cookie, std::uint32_t timeoutMs, const std::string* group) {
  std::lock_guard guard(lock_);
  bool known = false;
  for (auto it = clients_.begin(); it != clients_.end(); ++it) {
    if (it->cookie == cookie) {
      clients_.erase(it);
      known = true;
      break;
    }
  }
  WdtClient client;
  client.cookie = cookie;
  client.timeoutMs = timeoutMs;
  // The cut keeps the log text whole in its 400 bytes: 16 + 8 hex digits + 14 + at most 11 for the
  // number + 14 + 258 + 1 make 322 characters.
  if (group != nullptr) client.group = group->substr(0, 258);
  client.deadline.Start(timeoutMs);
  clients_.push_back(client);
  if (known) return false;
  char text[400];
  if (group != nullptr) {
    std::snprintf(text, sizeof text, "New WDT client: %x with timeout %d ms and group %s.", cookie,
                  static_cast<int>(timeoutMs), client.group.c_str());
  } else {
    std::snprintf(text, sizeof text, "New WDT client: %x with timeout %d ms", cookie, static_cast<int>(timeoutMs));
  }
  Log(LOG_PRI_INFO, "%s", text);
  debugMessage(1, "%s\n\r", text);
  return true;
}

bool WdtClientList::Remove(std::uint32_t cookie) {
  std::lock_guard guard(lock_);
  bool marked = false;
  for (WdtClient& client : clients_) {
    if (client.cookie != cookie) continue;
    client.removed = true;
    marked = true;
    Log(LOG_PRI_INFO, "WDT client: %x removed.", cookie);
  }
  return marked;
}

void WdtClientList::Ping(std::uint32_t cookie) {
  std::lock_guard guard(lock_);
  for (WdtClient& client : clients_) {
    if (client.cookie == cookie) {
      // Uses the timeout stored by Add, so a ping needs only the cookie. It does not revive a
      // removed record, since FindExpired tests the mark before the deadline.
      client.deadline.Start(client.timeoutMs);
      return;
    }
  }
}

// Stops at the first expired record, so removed records behind it stay until a later scan, and two
// clients that expire together need two passes. The expired record itself is left in the list.
std::optional<std::uint32_t> WdtClientList::FindExpired() {
  std::lock_guard guard(lock_);
  for (auto it = clients_.begin(); it != clients_.end();) {
    if (it->removed) {
      it = clients_.erase(it);
    } else if (it->deadline.Expired()) {
      return it->cookie;
    } else {
      ++it;
    }
  }
  return std::nullopt;
}

std::string WdtClientList::Group(std::uint32_t cookie) const {
  std::lock_guard guard(lock_);
  for (const WdtClient& client : clients_) {
    if (client.cookie == cookie) return client.group;
  }
  return {};
}

std::size_t WdtClientList::LiveCount() const {
  std::lock_guard guard(lock_);
  std::size_t n = 0;
  for (const WdtClient& client : clients_) n += client.removed ? 0 : 1;
  return n;
}

long WatchdogService::ProcWdtResume(std::uint32_t cookie, std::uint32_t timeoutMs, const char* group) {
  if (group == nullptr) return E_POINTER;
  // Cut before the check, so that the name tested is the very name stored. An empty groupExists is
  // tested first because calling an empty std::function throws.
  const std::string name = std::string(group).substr(0, 255);
  if (!options_.groupExists || !options_.groupExists(name)) return E_INVALIDARG;
  return groups_.Add(cookie, timeoutMs, &name) ? S_OK : S_FALSE;
}

bool WatchdogService::HandleExpiry() {
  bool systemExpired = false;
  // The client is not removed here: unless it pings, resumes or is suspended, each following pass
  // reports it again.
  if (const auto cookie = system_.FindExpired()) {
    Log(0, "Watchdog timeout for client %x. System will be restart", *cookie);
    status_.SetResetSource(kWatchdogTimeout);
    systemExpired = true;
  }
  if (const auto cookie = groups_.FindExpired()) {
    const std::string group = groups_.Group(*cookie);
    Log(0, "Watchdog timeout for client %x. Execute group %s", *cookie, group.c_str());
    WdtGroupExecute(group.c_str());
    // The mark keeps later passes from running the group again for this silence.
    groups_.Remove(*cookie);
  }
  return systemExpired;
}

namespace {

// What the runner's thread and the waiting side share; the thread keeps it alive, so a
// run that was given up may end later without harm.
struct GroupRun {
  // Guards done and exitCode; stop is atomic because the runner reads it without this lock.
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  int exitCode = 0;
  std::atomic<bool> stop{false};
};

}  // namespace

int WatchdogService::WdtGroupExecute(const char* group) {
  if (group == nullptr) {
    Log(0, "Wrong parameter for WdtGroupExecute(NULL) error.");
    status_.SetResetSource(kWatchdogTimeout);
    return 1;
  }
  auto run = std::make_shared<GroupRun>();
  GroupRunner* runner = options_.runner;
  bool started = false;
  if (runner != nullptr) {
    try {
      // The thread is detached and may outlive this call, so it holds its own copy of the name and
      // a share of the run. The runner is a bare pointer and has to outlive the thread.
      std::thread([run, runner, name = std::string(group)] {
        const int code = runner->Run(name, run->stop);
        std::lock_guard guard(run->lock);
        run->exitCode = code;
        run->done = true;
        run->ended.notify_all();
      }).detach();
      started = true;
    } catch (const std::system_error&) {
    }
  }
  if (!started) {
    Log(0, "Can not create thread for execute group %s", group);
    status_.SetResetSource(kWatchdogTimeout);
    return 2;
  }
  const auto done = [&run] {
    std::lock_guard guard(run->lock);
    return run->done;
  };
  // At most 120 waits of one second. The power-down time is set at waits 16, 32 and so on up to
  // 112, seven times; each 25 seconds outlast the 16 to the next setting.
  for (int wait = 1; wait <= 120 && !done(); ++wait) {
    zem::os::SleepMs(1000);
    if (wait % 16 == 0 && options_.power != nullptr) options_.power->SetPowerDownTime(25);
  }
  if (!done()) {
    Log(0, "Execute group %s thread timeout", group);
    // Asked to stop and waited for a bounded time; never killed.
    run->stop.store(true);
    {
      std::unique_lock guard(run->lock);
      // Waiting releases the lock, which the runner's thread needs to report its end. The result
      // is 4 even when the run ends within this time.
      run->ended.wait_for(guard, std::chrono::milliseconds(options_.stopWaitMs), [&run] { return run->done; });
    }
    runner->ClearBusy();
    status_.SetResetSource(kWatchdogTimeout);
    return 4;
  }
  // Readable without the lock: done() saw the flag under it, and the thread writes exitCode before
  // done.
  if (run->exitCode == GroupRunner::kCannotEndProcess) {
    Log(0, "Can not terminate process in group %s", group);
    status_.SetResetSource(kWatchdogTimeout);
    return 5;
  }
  return 0;
}

}  // namespace zem::supervisor
