// CPNetInterface: one probe network line and its worker thread. The thread polls the
// most overdue unit of the line, walks the discovery addresses when a discovery is
// requested, registers units that answer for the first time (through the host,
// PNetLineHost.h), suspends while the line has no unit, and keeps its watchdog client
// alive (cookie "PNE0" + line number). It logs on the channel "zem/pnet<n>".
//
// The worker waits on its control event (an eventfd) and, where the line has one, a
// second wait object (the UDP line's address-change watcher); the cycle's wait goes
// through the link clock (LinkClock.h), so tests drive it with a fake tick.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/WatchdogClient.h"
#include "probenet/PNetNode.h"
#include "probenet/PNetSettings.h"

namespace zem::pnet {

class CPNetUnitCore;
class IPNetLineHost;

enum WorkerState : int {
  kWorkerStop = 0,
  kWorkerPoll = 1,
  kWorkerSuspend = 2,
  kWorkerDiscoveryRequested = 3,
  kWorkerDiscovery = 4,
  kWorkerSingleProbe = 5,
};

// A line's configuration row: its 0-based number and its name (the COM device name, or
// the Ethernet name).
struct LineConfig {
  int number = 0;
  std::string name;
};

// The second wait object of a line: readable when it has something to report.
class ILineWaitSource {
 public:
  virtual ~ILineWaitSource() = default;
  virtual int Descriptor() const = 0;
  // Takes what made it readable.
  virtual void Drain() = 0;
};

inline constexpr std::size_t kAnswerBufferSize = 512;
// After this many failed exchanges in a row the line is set up again.
inline constexpr int kFailuresBeforeRecover = 5;
// The longest wait of a cycle that found no unit due (the watchdog is pinged every cycle).
inline constexpr std::uint32_t kIdleWaitCapMs = 1000;
// How long StopThread waits for the worker before it gives up with an error record.
inline constexpr std::uint32_t kStopBoundMs = 5000;
// A worker still running after this long is stuck in its transport (an exchange's own
// waits, an answer wait restarted by STX, end sooner): StopThread closes it under it.
inline constexpr std::uint32_t kStopAbortMs = 2400;

class CPNetInterface : public CPNetNode {
 public:
  CPNetInterface(IPNetLineHost* host, std::uint32_t watchdogTimeoutMs);
  ~CPNetInterface() override;

  virtual int Kind() const = 0;
  virtual HRESULT Open(const LineConfig& config) = 0;
  virtual void Close() = 0;
  virtual bool Recover() = 0;
  // A poll frame to the address (the framed line keeps its link lock for the answer).
  virtual HRESULT Poll(const char* address) = 0;
  virtual HRESULT Send(const void* payload, std::size_t length, const char* address) = 0;
  virtual HRESULT Receive(char* buffer, std::size_t capacity, std::size_t* length, char* address) = 0;
  virtual HRESULT TimeSync(std::uint32_t /*value*/, std::uint32_t /*tick*/) { return 0; }
  virtual void ForgetPeers(const char* /*address*/) {}

  HRESULT StartThread();
  // Stops the worker: the state 0 and the control event; a worker that does not end
  // within kStopAbortMs (half the bound when that is less) has its transport closed
  // under it, and the next StartThread opens it again; past the bound (kStopBoundMs) the
  // error "line <name>: worker did not stop in <n> ms" and E_FAIL, the thread still
  // counted as running (the destructors wait for it: it uses the object).
  HRESULT StopThread();
  void SetStopBoundMs(std::uint32_t ms) { stopBoundMs_ = ms; }
  // DiscoveryBegin(0) at the host, then the state 3 for the worker.
  void RequestDiscovery();

  // The unit list (counted references, in the order added). A unit added while the
  // worker waits with no unit due ends that wait.
  void AddUnit(CPNetUnitCore* unit);
  void RemoveUnit(CPNetUnitCore* unit);
  // The first unit with the address (any: the first of the list), with a reference.
  CPNetUnitCore* FindUnit(const char* address, bool any = false);
  int UnitCount() const;
  // The most overdue unit (with a reference), or nullptr. quietMs (when given) receives
  // how long no unit can become due for certain: the rest of a lost unit's reconnect
  // interval, no bound for a disabled one (UINT32_MAX), one tick while any other unit is
  // on the line (its period is drawn again at every pick) or the list is empty.
  CPNetUnitCore* PickOverdueUnit(int unitCount, std::uint32_t* quietMs = nullptr);

  int State() const { return state_.load(); }
  // The worker thread was started and not yet told to stop (any thread may ask).
  bool WorkerRunning() const { return workerRunning_.load(); }
  int Number() const { return number_; }
  const std::string& Name() const { return name_; }
  std::uint32_t WatchdogTimeoutMs() const { return watchdogTimeoutMs_; }
  // Progress count of the current cycle (0 between cycles).
  std::uint32_t Sentinel() const { return sentinel_.load(); }
  const LineTimings& Timings() const { return timings_; }
  // The worker's CPU time in ms (0 without a thread).
  double WorkerCpuMs() const;

  // Tests: the watchdog object the worker's client makes (default: the supervisor's).
  void SetWatchdogFactory(zem::WatchdogClient::Factory factory) { watchdogFactory_ = std::move(factory); }

 protected:
  // Hooks of the worker loop (framed lines: PNetFrameInterface.h).
  virtual bool Start();
  virtual void OnSecondEvent() {}
  virtual void BeginDiscovery(char* address);
  virtual void DiscoveryStep(char* /*address*/) {}
  virtual void CommandStep(char* /*address*/) {}
  virtual std::uint32_t CycleDelay() = 0;
  virtual bool IsNewUnit(const char*, const char*, std::size_t) { return true; }
  virtual bool DiscoveryComplete(const char*) { return true; }
  // The link lock, held by one exchange from Poll to the end of Receive.
  virtual void LockLink() {}
  virtual void UnlockLink() {}
  // Closes the transport so that a worker blocked in it returns (StopThread).
  virtual void AbortTransport() {}
  // Opens the transport again after an AbortTransport (StartThread).
  virtual void ReopenTransport() {}

  // The second wait object (before StartThread).
  void SetSecondWait(std::unique_ptr<ILineWaitSource> source);
  void SetIdentity(const LineConfig& config);
  // StopThread, then a wait without bound for a worker that outlived it: for the
  // destructors, before the transport goes.
  void EndThread();
  void ReleaseCurrent();

  std::atomic<int> state_{kWorkerStop};
  IPNetLineHost* host_;
  CPNetUnitCore* current_ = nullptr;
  // The cycle before ended with a current unit (the discovery walk's alternation).
  bool hadCurrent_ = false;
  int failuresInRow_ = 0;
  std::atomic<std::uint32_t> sentinel_{0};
  LineTimings timings_;

 private:
  void ThreadEntry();
  void RunCycle(char* address);
  void ExchangeOnce(char* address, int state);
  // 0 time-out, 1 control event, 2 second object, -1 failure.
  int Wait(std::uint32_t ms);
  void WaitInSuspend();
  void SetPriority();

  int number_ = 0;
  std::string name_;
  std::uint32_t watchdogTimeoutMs_;
  std::uint32_t stopBoundMs_ = kStopBoundMs;
  bool transportAborted_ = false;
  int controlFd_ = -1;
  int waitFd_ = -1;  // epoll over the control event and the second object
  std::unique_ptr<ILineWaitSource> second_;
  zem::WatchdogClient::Factory watchdogFactory_;
  std::unique_ptr<zem::WatchdogClient> watchdog_;
  std::thread thread_;
  std::atomic<bool> workerRunning_{false};
  struct Finish;
  std::shared_ptr<Finish> finish_;
  // True while the worker waits past its cycle delay because no unit could be due: a
  // unit added then ends the wait (AddUnit). Guarded by unitsLock_ like the counts.
  bool BeginIdleWait();
  void EndIdleWait();
  mutable std::mutex unitsLock_;
  std::vector<CPNetUnitCore*> units_;
  std::uint32_t unitsAdded_ = 0;
  std::uint32_t addedAtPick_ = 0;  // unitsAdded_ at the last PickOverdueUnit
  bool idleWait_ = false;
};

}  // namespace zem::pnet
