// The watchdog service: the two client lists (system list: silence restarts the system;
// group list: silence runs the client's execute group), their expiry scan and the
// execution of a group by the process manager's runner.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/TickDeadline.h"
#include "supervisor/ResetSource.h"

namespace zem::supervisor {

struct WdtClient {
  std::uint32_t cookie = 0;
  std::uint32_t timeoutMs = 0;
  zem::TickDeadline deadline;
  bool removed = false;
  std::string group;  // group list only
};

// One list, guarded by its own lock for each operation.
class WdtClientList {
 public:
  // Replaces a record of that cookie (moving it to the end, logging nothing) or adds one
  // and logs "New WDT client: ..."; true for a new client.
  bool Add(std::uint32_t cookie, std::uint32_t timeoutMs, const std::string* group = nullptr);
  // Marks every record of that cookie removed ("WDT client: %x removed." each); true
  // when there was one.
  bool Remove(std::uint32_t cookie);
  // Restarts the deadline of the first record of that cookie, removed or not.
  void Ping(std::uint32_t cookie);
  // Erases the removed records met; the cookie of the first expired one, if any.
  std::optional<std::uint32_t> FindExpired();
  std::string Group(std::uint32_t cookie) const;
  // Records not marked removed.
  std::size_t LiveCount() const;

 private:
  mutable std::mutex lock_;
  std::vector<WdtClient> clients_;
};

// The execute-group runner of the process manager. Run works on the caller's thread
// and returns the group's exit code (kCannotEndProcess when it failed to end a
// process); it should return soon once stopRequested is set.
class GroupRunner {
 public:
  static constexpr int kCannotEndProcess = -883;
  virtual ~GroupRunner() = default;
  virtual int Run(const std::string& group, const std::atomic<bool>& stopRequested) = 0;
  // Clears the runner's busy marker (ThreadExistingFlag) after a run was given up.
  virtual void ClearBusy() = 0;
};

// The UPS power-down time, so that the supply does not cut the power during a long group.
class PowerDownTimer {
 public:
  virtual ~PowerDownTimer() = default;
  virtual void SetPowerDownTime(int seconds) = 0;
};

class WatchdogService {
 public:
  struct Options {
    GroupRunner* runner = nullptr;           // none: a group cannot be run (result 2)
    PowerDownTimer* power = nullptr;         // none: the power-down time is not set
    std::function<bool(const std::string&)> groupExists;  // none: no group exists
    std::uint32_t stopWaitMs = 10000;        // how long a given-up runner is waited for
  };
  WatchdogService(SupervisorStatus& status, Options options) : status_(status), options_(std::move(options)) {}

  WdtClientList& systemList() { return system_; }
  WdtClientList& groupList() { return groups_; }

  // The COM operations; Resume and Suspend tell whether the list changed (a new client,
  // a record marked), so that the caller is logged once, not on every renewal.
  bool Resume(std::uint32_t cookie, std::uint32_t timeoutMs) { return system_.Add(cookie, timeoutMs); }
  bool Suspend(std::uint32_t cookie) { return system_.Remove(cookie); }
  void Ping(std::uint32_t cookie) { system_.Ping(cookie); }
  // E_POINTER for no group, E_INVALIDARG for a group that does not exist, else S_OK
  // (S_FALSE for the renewal of a known client).
  long ProcWdtResume(std::uint32_t cookie, std::uint32_t timeoutMs, const char* group);
  bool ProcWdtSuspend(std::uint32_t cookie) { return groups_.Remove(cookie); }
  void ProcWdtPing(std::uint32_t cookie) { groups_.Ping(cookie); }

  // One expiry pass: the system list (a silent client sets the watchdog reset code),
  // then the group list (a silent client runs its group once and is removed). True when
  // a system-list client expired.
  bool HandleExpiry();
  // 0 when the group ran; 1 no group, 2 no runner, 3 no exit code, 4 time-out, 5 a
  // process could not be ended (each sets the watchdog reset code).
  int WdtGroupExecute(const char* group);

 private:
  SupervisorStatus& status_;
  Options options_;
  WdtClientList system_;
  WdtClientList groups_;
};

}  // namespace zem::supervisor
