/*
 * Runs the worker thread of one line: each cycle chooses a unit or a bare address, polls it,
 * passes the answer on and then waits on one epoll descriptor. The atomic state_ selects the work
 * of a cycle; other threads change it and write to controlFd_ to cut a wait short. units_ is
 * guarded by unitsLock_ and holds one reference per entry, while current_ is the worker's own
 * reference for the running exchange. The destructor ends the thread before it releases units and
 * descriptors, since the worker uses both.
 */
#include "probenet/PNetInterface.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <utility>

#include "platform/log/Log.h"
#include "probenet/LinkClock.h"
#include "probenet/PNetFrame.h"
#include "probenet/PNetLineHost.h"
#include "probenet/PNetUnitCore.h"
#include "probenet/PNetWatchdog.h"

namespace zem::pnet {

// Tells StopThread that the worker has ended, which allows a timed wait where a join has none. The
// worker holds its own shared_ptr, so the lock and condition outlive its last notify even when it
// was detached.
struct CPNetInterface::Finish {
  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
};

namespace {

constexpr std::uint32_t kStopStepMs = 200;

// Ends only on a descriptor that does not block: the first read takes the eventfd's whole count,
// the next one fails. Several writes thus make one wake-up.
void Drain(int fd) {
  std::uint64_t n = 0;
  while (::read(fd, &n, sizeof n) > 0) {
  }
}

// Asks without waiting, because the epoll descriptor shows only that some source is ready, not
// which.
bool Readable(int fd) {
  if (fd < 0) return false;
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
}

}  // namespace

CPNetInterface::CPNetInterface(IPNetLineHost* host, std::uint32_t watchdogTimeoutMs)
    : host_(host), timings_(ReadLineTimings()), watchdogTimeoutMs_(watchdogTimeoutMs) {
  controlFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  waitFd_ = ::epoll_create1(EPOLL_CLOEXEC);
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.fd = controlFd_;
  ::epoll_ctl(waitFd_, EPOLL_CTL_ADD, controlFd_, &e);
}

CPNetInterface::~CPNetInterface() {
  EndThread();
  ReleaseCurrent();
  std::vector<CPNetUnitCore*> units;
  {
    std::lock_guard<std::mutex> guard(unitsLock_);
    units.swap(units_);
  }
  // Released outside unitsLock_, so that whatever a last release does cannot deadlock on the list.
  for (CPNetUnitCore* u : units) u->Release();
  if (waitFd_ >= 0) ::close(waitFd_);
  if (controlFd_ >= 0) ::close(controlFd_);
}

// The worker reads number_ without a lock for its log identity and watchdog cookie, so this
// belongs before StartThread.
void CPNetInterface::SetIdentity(const LineConfig& config) {
  number_ = config.number;
  name_ = config.name;
}

void CPNetInterface::SetSecondWait(std::unique_ptr<ILineWaitSource> source) {
  // The old descriptor leaves the epoll set while its source still exists; the assignment below
  // destroys the source.
  if (second_) ::epoll_ctl(waitFd_, EPOLL_CTL_DEL, second_->Descriptor(), nullptr);
  second_ = std::move(source);
  if (!second_) return;
  epoll_event e{};
  e.events = EPOLLIN;
  e.data.fd = second_->Descriptor();
  ::epoll_ctl(waitFd_, EPOLL_CTL_ADD, second_->Descriptor(), &e);
}

// ---- threads ----

HRESULT CPNetInterface::StartThread() {
  if (thread_.joinable()) return S_OK;
  // A stop that had to abort the transport leaves it to be reopened here, before a new worker uses
  // it.
  if (transportAborted_) {
    transportAborted_ = false;
    ReopenTransport();
  }
  timings_ = ReadLineTimings();
  auto finish = std::make_shared<Finish>();
  try {
    thread_ = std::thread([this, finish] {
      ThreadEntry();
      std::lock_guard<std::mutex> guard(finish->lock);
      finish->done = true;
      finish->ended.notify_all();
    });
  } catch (const std::system_error& e) {
    logMessage(LOG_PRI_ERR, "can not create thread. error %u", static_cast<unsigned>(e.code().value()));
    return E_FAIL;
  }
  finish_ = std::move(finish);
  workerRunning_ = true;
  return S_OK;
}

HRESULT CPNetInterface::StopThread() {
  if (!thread_.joinable()) return S_OK;
  // A worker told to stop ends no more walks.
  workerRunning_ = false;
  // The worker cannot join itself: it is detached and leaves the loop when its current cycle
  // returns.
  if (thread_.get_id() == std::this_thread::get_id()) {
    state_.exchange(kWorkerStop);
    thread_.detach();
    return S_OK;
  }
  std::uint32_t waited = 0;
  bool aborted = false;
  for (;;) {
    // Stop is written again at every step, because a worker just entering discovery may overwrite
    // it with kWorkerDiscovery.
    state_.exchange(kWorkerStop);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(controlFd_, &one, sizeof one);
    std::unique_lock<std::mutex> guard(finish_->lock);
    if (finish_->ended.wait_for(guard, std::chrono::milliseconds(kStopStepMs), [&] { return finish_->done; })) break;
    guard.unlock();
    waited += kStopStepMs;
    // The abort comes no later than the first step at or past half the bound. With a bound of 2000
    // ms and a kStopAbortMs of 3000, say, it falls at 1000 ms, the fifth step.
    if (!aborted && waited >= std::min(kStopAbortMs, stopBoundMs_ / 2)) {
      AbortTransport();
      aborted = transportAborted_ = true;
    }
    if (waited >= stopBoundMs_) {
      logMessage(LOG_PRI_ERR, "line %s: worker did not stop in %u ms", name_.c_str(), static_cast<unsigned>(waited));
      // thread_ and finish_ stay as they are, so a later call can take up the wait again.
      return E_FAIL;
    }
  }
  thread_.join();
  finish_.reset();
  return S_OK;
}

// Waits without a bound when StopThread gives up: destroying a std::thread that is still joinable
// would terminate the process.
void CPNetInterface::EndThread() {
  if (StopThread() != S_OK && thread_.joinable()) {
    thread_.join();
    finish_.reset();
  }
}

void CPNetInterface::RequestDiscovery() {
  if (host_) host_->DiscoveryBegin(0);
  state_.exchange(kWorkerDiscoveryRequested);
  // A suspended worker waits without a timeout, so the new state is noticed only through this
  // write.
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(controlFd_, &one, sizeof one);
}

double CPNetInterface::WorkerCpuMs() const {
  // CPU time used by the worker thread, not time passed: 2 s and 500000000 ns give 2500. Without a
  // thread, or when the clock cannot be read, it is 0.
  if (!thread_.joinable()) return 0;
  clockid_t id{};
  timespec ts{};
  if (pthread_getcpuclockid(const_cast<std::thread&>(thread_).native_handle(), &id) != 0 ||
      clock_gettime(id, &ts) != 0)
    return 0;
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void CPNetInterface::SetPriority() {
  // Priority 1 of the platform: one step below the highest real-time level.
  sched_param p{};
  p.sched_priority = sched_get_priority_max(SCHED_RR) - 1;
  const int error = pthread_setschedparam(pthread_self(), SCHED_RR, &p);
  // Shared by all lines, so a refused priority is logged once per process.
  static std::atomic<bool> logged{false};
  if (error != 0 && !logged.exchange(true))
    logMessage(LOG_PRI_INFO, "real-time priority not permitted (error %d): line threads run at normal priority", error);
}

void CPNetInterface::ThreadEntry() {
  char identity[32];
  std::snprintf(identity, sizeof identity, "zem/pnet%d", number_);
  logOpen(identity, kLogOptions, LOG_FAC_PNET);
  SetPriority();
  watchdog_ = std::make_unique<zem::WatchdogClient>(watchdogFactory_);
  watchdog_->Attach(LineWatchdogCookie(number_));
  if (Start()) {
    logMessage(LOG_PRI_INFO, "getting up");
    watchdog_->Resume(watchdogTimeoutMs_);
  }
  // Kept across cycles: the discovery and probe steps write it, ExchangeOnce reads it.
  char address[2] = {0, 0};
  while (state_.load() != kWorkerStop) RunCycle(address);
  if (IsStale()) {
    std::lock_guard<std::mutex> guard(unitsLock_);
    for (CPNetUnitCore* u : units_) u->PostEvent();
  }
  logMessage(LOG_PRI_INFO, "shutting down");
  watchdog_->Detach();
  watchdog_.reset();
  logClose();
}

// ---- the loop ----

bool CPNetInterface::Start() {
  // A discovery requested before the thread ran is kept.
  int expected = kWorkerStop;
  state_.compare_exchange_strong(expected, kWorkerPoll);
  return true;
}

void CPNetInterface::BeginDiscovery(char*) {
  ReleaseCurrent();
  hadCurrent_ = false;
}

void CPNetInterface::ReleaseCurrent() {
  if (current_) current_->Release();
  current_ = nullptr;
}

// Returns a mask: 1 for control, 2 for the second source, 3 for both, 0 for a timeout, -1 for a
// failure. Control is drained here; the second source is left to the caller, and undrained it
// would end the next wait at once.
int CPNetInterface::Wait(std::uint32_t ms) {
  const int revents = GetLinkClock().WaitReadable(waitFd_, ms);
  if (revents < 0) return -1;
  if (revents == 0) return 0;
  int which = 0;
  if (Readable(controlFd_)) {
    Drain(controlFd_);
    which |= 1;
  }
  if (second_ && Readable(second_->Descriptor())) which |= 2;
  return which;
}

void CPNetInterface::WaitInSuspend() {
  logMessage(LOG_PRI_INFO, "going to suspend due to no device");
  // The wait below has no time limit and sends no pings, so the watchdog must be suspended first.
  watchdog_->Suspend();
  for (;;) {
    // poll ignores a descriptor of -1, so a missing second source needs no case of its own. Only
    // the control event ends the wait; second events are handled and waiting goes on.
    pollfd p[2] = {{controlFd_, POLLIN, 0}, {second_ ? second_->Descriptor() : -1, POLLIN, 0}};
    if (::poll(p, 2, -1) < 0 && errno != EINTR) break;
    if (p[1].revents & POLLIN) {
      second_->Drain();
      OnSecondEvent();
    }
    if (p[0].revents & POLLIN) {
      Drain(controlFd_);
      break;
    }
  }
  watchdog_->Resume(watchdogTimeoutMs_);
  logMessage(LOG_PRI_INFO, "wake up from suspend");
}

void CPNetInterface::RunCycle(char* address) {
  // The cycle works on this copy, while other threads may change state_ meanwhile.
  int state = state_.load();
  std::uint32_t quietMs = 1;
  switch (state) {
    case kWorkerSuspend:
      WaitInSuspend();
      sentinel_ = 0;
      return;
    case kWorkerDiscoveryRequested:
      BeginDiscovery(address);
      state_.exchange(kWorkerDiscovery);
      state = kWorkerDiscovery;
      logMessage(LOG_PRI_INFO, "enter to DEVICE DISCOVERY");
      [[fallthrough]];
    case kWorkerDiscovery:
      DiscoveryStep(address);
      break;
    case kWorkerSingleProbe:
      CommandStep(address);
      break;
    default:
      current_ = PickOverdueUnit(UnitCount(), &quietMs);
      break;
  }
  // Discovery and probe steps exchange even without a unit, by polling the bare address.
  const bool exchanged = state == kWorkerDiscovery || state == kWorkerSingleProbe || current_;
  if (exchanged) {
    ExchangeOnce(address, state);
  } else {
    hadCurrent_ = false;
  }

  std::uint32_t delay = CycleDelay();
  bool idle = false;
  if (!exchanged) {
    // A cycle that found nothing to do never spins: it waits at least one tick, and while
    // no unit can be due (lost units waiting out their reconnect interval, disabled ones)
    // until the first one can, at most kIdleWaitCapMs, unless a unit comes meanwhile.
    delay = std::max<std::uint32_t>(delay, 1);
    const std::uint32_t quiet = std::min(quietMs, kIdleWaitCapMs);
    // A quiet time of 1, from a unit merely inside its poll period, never exceeds the delay, so
    // such a line keeps its normal cycle.
    if (quiet > delay && BeginIdleWait()) {
      delay = quiet;
      idle = true;
    }
  }
  const int which = Wait(delay);
  if (idle) EndIdleWait();
  if (which > 0 && (which & 2)) {
    second_->Drain();
    OnSecondEvent();
  }
  watchdog_->Ping();
  if (UnitCount() == 0) {
    // Only a polling worker is suspended: a stop or discovery requested during the cycle stays in
    // force.
    int expected = kWorkerPoll;
    state_.compare_exchange_strong(expected, kWorkerSuspend);
  }
  sentinel_ = 0;
}

void CPNetInterface::ExchangeOnce(char* address, int state) {
  // The unit of the exchange is held (its exchange lock) until the exchange ends: a unit
  // that another line's worker moves to its line meanwhile waits there for this one. A
  // unit moved away before it was held is left to its new line.
  std::unique_lock<std::mutex> unitHold;
  const auto drop = [&] {
    // Unlocked before the release, because the mutex belongs to the unit and the release may drop
    // its last reference.
    if (unitHold.owns_lock()) unitHold.unlock();
    ReleaseCurrent();
  };
  const auto take = [&](CPNetUnitCore* unit) {
    // The old hold goes first: RegisterUnit may return the very unit held, and locking its mutex
    // twice would deadlock. The reference that comes with the new unit is taken over, not added
    // to.
    drop();
    current_ = unit;
    if (current_) unitHold = std::unique_lock<std::mutex>(current_->ExchangeLock());
  };
  // current_ is emptied first, otherwise the drop inside take would release the unit being taken.
  take(std::exchange(current_, nullptr));
  if (CPNetInterface* on = current_ ? current_->Line() : nullptr; on && on != this) drop();
  char answer[kAnswerBufferSize];
  std::size_t length = 0;
  char from[2] = {0, 0};
  HRESULT hr;
  {
    // Holds the link lock from the request to the end of its answer, on every path.
    struct Hold {
      explicit Hold(CPNetInterface& l) : line(l) { line.LockLink(); }
      ~Hold() { line.UnlockLink(); }
      CPNetInterface& line;
    } hold(*this);
    hr = current_ ? current_->Poll() : Poll(address);
    // A result of 1 from the unit's Poll means no answer is read, and the cycle then counts
    // neither as success nor as failure.
    if (hr != 1) hr = Receive(answer, sizeof answer, &length, from);
  }
  const char polled[2] = {current_ ? current_->Letter() : address[0], current_ ? current_->Digit() : address[1]};
  // An empty answer carries no address, so from stays zero and it counts for the polled unit. A
  // frame from B2 after a poll of A1 reaches no unit.
  if (hr == S_OK && (from[0] || from[1]) && (from[0] != polled[0] || from[1] != polled[1])) {
    // An answer from another address than the poll's counts for no unit: taken for the
    // polled one it would register (or keep alive) a unit that never answered.
    logMessage(LOG_PRI_WARNING, "frame order - poll %c%c answ %c%c", polled[0], polled[1], from[0], from[1]);
    failuresInRow_ = 0;
  } else if (hr == S_OK) {
    const char* who = address;
    if (!current_) {
      if (IsNewUnit(who, answer, length)) {
        logMessage(LOG_PRI_INFO, "new unit: %c%c", who[0], who[1]);
        // The new unit becomes current_, so the answer that revealed it is also the first it
        // processes.
        if (host_) take(host_->RegisterUnit(who, this));
      }
    } else if (state == kWorkerDiscovery && current_->IsStale()) {
      const char known[2] = {current_->Letter(), current_->Digit()};
      CPNetUnitCore* again = host_ ? host_->RegisterUnit(known, this) : nullptr;
      logMessage(LOG_PRI_INFO, "%s unit: %c%c", again ? "keep" : "remove", known[0], known[1]);
      // A null result drops the stale unit, and its answer is then not processed.
      take(again);
    }
    if (current_) current_->ProcessAnswer(answer, length);
    failuresInRow_ = 0;
  } else if (hr != 1 && current_) {
    // Silence at an address without a unit is not counted, so a walk over empty addresses does not
    // lead to Recover.
    current_->OnError(hr);
    ++failuresInRow_;
  }
  // Must be read before drop clears current_; LocateNextUnit decides by it at the next step.
  hadCurrent_ = current_ != nullptr;
  drop();
  if (failuresInRow_ > kFailuresBeforeRecover && Recover()) failuresInRow_ = 0;
  if (state == kWorkerSingleProbe) {
    int expected = kWorkerSingleProbe;
    state_.compare_exchange_strong(expected, kWorkerPoll);
  }
  if (state == kWorkerDiscovery && DiscoveryComplete(address)) {
    int expected = kWorkerDiscovery;
    state_.compare_exchange_strong(expected, kWorkerPoll);
    if (host_) host_->DiscoveryEnd(0, 1);
    logMessage(LOG_PRI_INFO, "DEVICE DISCOVERY complete");
  }
}

// ---- units ----

void CPNetInterface::AddUnit(CPNetUnitCore* unit) {
  if (!unit) return;
  unit->AddRef();
  bool wake;
  {
    std::lock_guard<std::mutex> guard(unitsLock_);
    units_.push_back(unit);
    ++unitsAdded_;
    // Read under the lock that BeginIdleWait takes: a new unit either shows in unitsAdded_ and
    // prevents the long wait, or finds idleWait_ set and wakes it.
    wake = idleWait_;
  }
  if (wake) {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(controlFd_, &one, sizeof one);
  }
}

bool CPNetInterface::BeginIdleWait() {
  std::lock_guard<std::mutex> guard(unitsLock_);
  // A unit added since the pick may be due: the cycle delay only.
  if (unitsAdded_ != addedAtPick_) return false;
  idleWait_ = true;
  return true;
}

void CPNetInterface::EndIdleWait() {
  std::lock_guard<std::mutex> guard(unitsLock_);
  idleWait_ = false;
}

void CPNetInterface::RemoveUnit(CPNetUnitCore* unit) {
  std::vector<CPNetUnitCore*> gone;
  {
    std::lock_guard<std::mutex> guard(unitsLock_);
    // AddUnit does not check for duplicates, so every matching entry is removed, each with its own
    // reference to release.
    for (auto it = units_.begin(); it != units_.end();) {
      if (*it == unit) {
        gone.push_back(*it);
        it = units_.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (CPNetUnitCore* u : gone) u->Release();
}

// The caller gets a reference and must release it. With any set, the first unit is returned and
// address is not read.
CPNetUnitCore* CPNetInterface::FindUnit(const char* address, bool any) {
  std::lock_guard<std::mutex> guard(unitsLock_);
  for (CPNetUnitCore* u : units_) {
    if (any || (u->Letter() == address[0] && u->Digit() == address[1])) {
      u->AddRef();
      return u;
    }
  }
  return nullptr;
}

int CPNetInterface::UnitCount() const {
  std::lock_guard<std::mutex> guard(unitsLock_);
  return static_cast<int>(units_.size());
}

// Picks the unit furthest past its poll period, the earlier one in the list on a tie, or null when
// none is past it. The caller owns the returned reference.
CPNetUnitCore* CPNetInterface::PickOverdueUnit(int unitCount, std::uint32_t* quietMs) {
  std::lock_guard<std::mutex> guard(unitsLock_);
  const std::uint32_t now = GetLinkClock().Now();
  CPNetUnitCore* best = nullptr;
  std::uint32_t bestOverdue = 0;
  // UINT32_MAX remains when all units are disabled, and RunCycle then cuts it to kIdleWaitCapMs.
  std::uint32_t quiet = units_.empty() ? 1 : UINT32_MAX;
  addedAtPick_ = unitsAdded_;
  for (CPNetUnitCore* u : units_) {
    // Unsigned subtraction survives a wrap of the clock: from 4294967290 to 10 is 16 ms.
    const std::uint32_t elapsed = now - u->LastExchange();
    const std::int32_t failures = u->Failures();
    std::uint32_t overdue = 0;
    if (failures == kUnitDisabled) {
      overdue = 0;
    } else if (failures >= kUnitLost && elapsed < timings_.reconnectMs) {
      overdue = 0;
      // With a reconnect interval of 5000 ms and 2000 elapsed, say, this unit allows 3000 ms of
      // quiet.
      quiet = std::min(quiet, timings_.reconnectMs - elapsed);
    } else {
      // The min prevents an unsigned wrap: with a period of 500, 700 ms elapsed give 200 overdue
      // and 300 ms give 0.
      overdue = elapsed - std::min(u->PollPeriod(unitCount), elapsed);
      quiet = 1;
    }
    if (overdue > bestOverdue) {
      best = u;
      bestOverdue = overdue;
    }
  }
  if (quietMs) *quietMs = quiet;
  if (!best) return nullptr;
  // Taken while the lock is held, before RemoveUnit could give up the list's reference.
  best->AddRef();
  if (best->Failures() >= kUnitLost)
    debugMessage(kLinkDebugMask, "try reconnect unit %c%c", best->Letter(), best->Digit());
  return best;
}

}  // namespace zem::pnet
