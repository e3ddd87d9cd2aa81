// Doubles for the line worker: the recording host (RecordingLineHost.h), a framed line
// over the in-memory transport, a transport whose read blocks until it is closed, and an
// address-change source the test triggers.
#pragma once

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "probenet/PNetFrameInterface.h"
#include "probenet/PNetLineHost.h"
#include "probenet/PNetUnit.h"
#include "probenet/tests/LinkTestSupport.h"
#include "probenet/tests/RecordingLineHost.h"

namespace zem::pnet::test {

// A framed line over any transport, with the worker's hooks open to the test.
class TestLine final : public CPNetFrameInterface {
 public:
  TestLine(IPNetLineHost* host, IPNetTransport* transport) : CPNetFrameInterface(host, transport), transport_(transport) {}
  ~TestLine() override { EndThread(); }
  HRESULT Open(const LineConfig& config) override {
    SetIdentity(config);
    return S_OK;
  }
  void Close() override { StopThread(); }
  using CPNetFrameInterface::LocateNextUnit;

 protected:
  void AbortTransport() override { transport_->Close(); }

 private:
  IPNetTransport* transport_;
};

// Read blocks (for real) until Close.
class BlockingTransport final : public IPNetTransport {
 public:
  bool Read(std::uint8_t*, std::size_t, std::size_t* got, std::uint32_t) override {
    *got = 0;
    std::unique_lock<std::mutex> guard(lock_);
    ++reads_;
    entered_.notify_all();
    closed_.wait(guard, [&] { return closed; });
    return false;
  }
  bool Write(const std::uint8_t*, std::size_t count, std::size_t* written) override {
    if (written) *written = count;
    return true;
  }
  HRESULT Open(const char*, std::uint32_t) override { return S_OK; }
  int Close() override {
    if (!stubborn) Release();
    return 0;
  }
  // Lets the read return (what Close does unless the transport is stubborn).
  void Release() {
    std::lock_guard<std::mutex> guard(lock_);
    closed = true;
    closed_.notify_all();
  }
  bool Recover() override { return true; }
  bool WaitForRead() {
    std::unique_lock<std::mutex> guard(lock_);
    return entered_.wait_for(guard, std::chrono::seconds(10), [&] { return reads_ > 0; });
  }
  bool closed = false;
  std::atomic<bool> stubborn{false};

 private:
  std::mutex lock_;
  std::condition_variable closed_, entered_;
  int reads_ = 0;
};

// The address-change source of a UDP line, triggered by the test.
class ManualAddressChange final : public ILineWaitSource {
 public:
  ManualAddressChange() : fd_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~ManualAddressChange() override { ::close(fd_); }
  int Descriptor() const override { return fd_; }
  void Drain() override {
    std::uint64_t n = 0;
    [[maybe_unused]] const ssize_t r = ::read(fd_, &n, sizeof n);
  }
  void Trigger() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t r = ::write(fd_, &one, sizeof one);
  }

 private:
  int fd_;
};

// The addresses of the polls among the host's bytes, in order.
inline std::vector<std::string> PolledAddresses(const Bytes& host) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i + 4 < host.size(); ++i)
    if (host[i] == EOT && host[i + 3] == ETX && host[i + 4] == FrameCheck(host.data() + i + 1, 3)) {
      out.emplace_back(reinterpret_cast<const char*>(host.data() + i + 1), 2);
      i += 4;
    }
  return out;
}

}  // namespace zem::pnet::test
