// CChannel: the byte channel of a protocol engine (a TCP listener with one client, or a
// serial port), with its monitor thread that only signals arriving bytes.
//
// Threads: the monitor (StartMonitor .. StopMonitor) waits on the channel's descriptors
// and an eventfd; the engine's worker reads, writes and drops the client. Each descriptor
// has one owner that closes it once, after no other thread can use it any more.
// StopMonitor (and Shutdown) must not run while the worker may still wait on the data
// event or use the channel: the frame stops the worker first.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "platform/com/HResult.h"
#include "platform/os/Event.h"

namespace zem::protocols {

inline constexpr int kChannelTcp = 2;
inline constexpr int kChannelSerial = 32;

class CChannel {
 public:
  explicit CChannel(std::string name);
  virtual ~CChannel();
  CChannel(const CChannel&) = delete;
  CChannel& operator=(const CChannel&) = delete;

  // Up to size bytes that have arrived; false with count 0 when nothing can be read now
  // (no client, nothing waiting on a socket, a failed call).
  virtual bool Read(void* buffer, std::size_t size, std::size_t* count) = 0;
  // All length bytes or none of the rest: false when the write failed or timed out.
  virtual bool Write(const void* bytes, std::size_t length, std::size_t* count) = 0;
  virtual HRESULT Open(const std::string& iface, std::uint16_t port) = 0;
  virtual void Shutdown() = 0;
  virtual int Kind() const = 0;
  virtual void DropClient() {}
  // The peer being served as "address:port"; empty when there is none (or no network peer).
  virtual std::string PeerName() { return {}; }
  // After each turn of the worker: bytes left unread get another turn; a client that hung
  // up once its bytes were read (and so answered) is let go here.
  virtual void AfterTurn() {}
  // The engine's reader tells the channel where the client's requests stand (worker only):
  // a request has begun (its start seen), or the open one ended (complete, or discarded).
  // The TCP channel drops a client whose request stays open too long and counts the time
  // since its last complete request; the serial channel needs neither.
  virtual void RequestBegun() {}
  virtual void RequestEnded(bool complete) { (void)complete; }
  // Changes whenever another client is served (0 without a network peer): a request begun
  // by one client is never completed by the bytes of the next.
  virtual std::uint64_t ClientSerial() { return 0; }

  void SetWriteTimeout(std::uint32_t ms) { writeTimeoutMs_ = ms; }
  // 0 turns a limit off (FrameSettings.h: RequestTimeoutMs, NewcomerYieldMs).
  void SetRequestLimits(std::uint32_t requestTimeoutMs, std::uint32_t newcomerYieldMs) {
    requestTimeoutMs_ = requestTimeoutMs;
    newcomerYieldMs_ = newcomerYieldMs;
  }
  const std::string& Name() const { return name_; }

  // Creates the data event (auto-reset) when there is none and starts the monitor thread;
  // the data event, or nullptr when the monitor cannot start.
  zem::os::Event* StartMonitor();
  // Ends the monitor (CloseHandle wakes it), waits for it and closes the data event.
  void StopMonitor();

 protected:
  virtual void MonitorLoop() = 0;
  // Makes MonitorLoop end: sets the stop flag and wakes the monitor.
  virtual void CloseHandle();
  // Wakes the monitor's wait (the eventfd) and takes the wake back (monitor only).
  void Wake();
  void TakeWake();
  bool Stopping() const { return stopping_; }
  void SignalData() {
    if (dataEvent_) dataEvent_->Set();
  }

  const std::string name_;
  const int wakeFd_;  // an eventfd: wakes the monitor for a drop, a close or the stop
  std::uint32_t writeTimeoutMs_;
  std::uint32_t requestTimeoutMs_ = 0;
  std::uint32_t newcomerYieldMs_ = 0;

 private:
  std::unique_ptr<zem::os::Event> dataEvent_;
  std::thread monitor_;
  std::atomic<bool> stopping_{false};
};

}  // namespace zem::protocols
