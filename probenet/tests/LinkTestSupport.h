// Test doubles of the probe network link: frame builders, a link clock whose time moves
// only when the link sleeps or a wait runs out, and an in-memory transport.
#pragma once

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/os/Clock.h"
#include "platform/os/Tick.h"
#include "probenet/LinkClock.h"
#include "probenet/PNetFrame.h"
#include "probenet/PNetTransport.h"

namespace zem::pnet::test {

using Bytes = std::vector<std::uint8_t>;

// The host's poll and a data frame (flip spoils the check byte); Cat joins byte runs.
inline Bytes Poll(const std::string& a) {
  Bytes f{EOT, static_cast<std::uint8_t>(a[0]), static_cast<std::uint8_t>(a[1]), ETX};
  f.push_back(FrameCheck(f.data() + 1, 3));
  return f;
}
inline Bytes Data(const std::string& a, const std::string& payload, std::uint8_t flip = 0) {
  Bytes f;
  f.reserve(payload.size() + 5);
  f.push_back(STX);
  f.push_back(static_cast<std::uint8_t>(a[0]));
  f.push_back(static_cast<std::uint8_t>(a[1]));
  for (char ch : payload) f.push_back(static_cast<std::uint8_t>(ch));
  f.push_back(ETX);
  f.push_back(FrameCheck(f.data() + 1, f.size() - 1) ^ flip);
  return f;
}
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The platform's manual clock (platform/os/Clock.h), installed for the object's life, so
// the tick that deadlines read is the one this clock moves. Sleeps take no time and are
// kept; a wait for input polls for real at most realCapMs and, when nothing came, lets
// the whole wait pass on the clock. So a 1000 ms time-out costs realCapMs of real time,
// while bytes that a peer sends promptly still arrive.
class FakeLinkClock final : public LinkClock {
 public:
  explicit FakeLinkClock(std::uint32_t start = 0x10000, int realCapMs = 400) : realCapMs_(realCapMs) {
    manual_.SetTickCount(start);
  }
  std::uint32_t Now() override { return zem::os::GetTickCount(); }
  void Sleep(std::uint32_t ms) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      sleeps_.push_back(ms);
    }
    manual_.AdvanceMs(ms);
  }
  int WaitReadable(int fd, std::uint32_t ms) override {
    {
      std::lock_guard<std::mutex> guard(lock_);
      waitedMs_.push_back(ms);
      waited_.notify_all();
    }
    ++waits_;
    pollfd p{fd, POLLIN, 0};
    const int n = ::poll(&p, 1, std::min<int>(static_cast<int>(ms), realCapMs_.load()));
    if (n < 0) return -1;
    if (n == 0) manual_.AdvanceMs(ms);
    return n == 0 ? 0 : p.revents;
  }
  void Advance(std::uint32_t ms) { manual_.AdvanceMs(ms); }
  void SetRealCap(int ms) { realCapMs_ = ms; }
  std::vector<std::uint32_t> Sleeps() {
    std::lock_guard<std::mutex> guard(lock_);
    return sleeps_;
  }
  void ClearSleeps() {
    std::lock_guard<std::mutex> guard(lock_);
    sleeps_.clear();
  }
  int Waits() const { return waits_.load(); }
  // Waits (for real, 10 s at most) until some wait for input asked for exactly ms.
  bool WaitedFor(std::uint32_t ms) {
    std::unique_lock<std::mutex> guard(lock_);
    return waited_.wait_for(guard, std::chrono::seconds(10), [&] {
      return std::find(waitedMs_.begin(), waitedMs_.end(), ms) != waitedMs_.end();
    });
  }

 private:
  zem::os::ManualClock manual_;
  zem::os::ScopedClockSource installed_{manual_};
  std::atomic<int> realCapMs_;
  std::atomic<int> waits_{0};
  std::mutex lock_;
  std::condition_variable waited_;
  std::vector<std::uint32_t> sleeps_;
  std::vector<std::uint32_t> waitedMs_;
};

// Bytes the test queues come out of Read one call at a time; a Read with nothing queued
// lets the clock run to the wait's end. Writes are kept; a write may queue the peer's
// reply (the unit's ACK, say) through onWrite.
class MemoryTransport final : public IPNetTransport {
 public:
  explicit MemoryTransport(FakeLinkClock& clock) : clock_(clock) {}
  void Queue(const std::vector<std::uint8_t>& bytes) { input_.insert(input_.end(), bytes.begin(), bytes.end()); }
  bool Read(std::uint8_t* buffer, std::size_t wanted, std::size_t* got, std::uint32_t maxWaitMs) override {
    *got = 0;
    ++reads_;
    if (failReads_) return false;
    if (input_.empty()) {
      clock_.Advance(std::max<std::uint32_t>(maxWaitMs, 1));
      return true;
    }
    while (*got < wanted && !input_.empty()) {
      buffer[(*got)++] = input_.front();
      input_.pop_front();
    }
    return true;
  }
  bool Write(const std::uint8_t* buffer, std::size_t count, std::size_t* written) override {
    writes_.emplace_back(buffer, buffer + count);
    if (written) *written = count;
    if (onWrite) onWrite(writes_.back());
    return true;
  }
  HRESULT Open(const char*, std::uint32_t) override { return S_OK; }
  int Close() override { return 0; }
  bool Recover() override { return true; }

  std::function<void(const std::vector<std::uint8_t>&)> onWrite;
  std::vector<std::vector<std::uint8_t>> writes_;
  bool failReads_ = false;
  int reads_ = 0;

 private:
  FakeLinkClock& clock_;
  std::deque<std::uint8_t> input_;
};

}  // namespace zem::pnet::test
