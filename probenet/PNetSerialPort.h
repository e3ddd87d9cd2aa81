// CPNetSerialPort: the COM port transport. The interface name ("COM2:") selects the
// tb_serial row and, through the "COMn:" mapping of the settings, the tty device; any
// other name is refused. The line runs raw with the row's settings; the settings found
// at Open come back at Close.
#pragma once

#include <termios.h>

#include <atomic>
#include <chrono>
#include <string>

#include "probenet/LinkClock.h"
#include "probenet/PNetTransport.h"

namespace zem::pnet {

// Result of an Open whose device could not be opened or set up.
inline constexpr HRESULT PNET_E_OPENPORT = zem::com::Hr(0x8007006Eu);  // open failed

class CPNetSerialPort final : public IPNetTransport {
 public:
  explicit CPNetSerialPort(LinkClock* clock = nullptr) : clock_(clock) {}
  ~CPNetSerialPort() override { Close(); }
  CPNetSerialPort(const CPNetSerialPort&) = delete;
  CPNetSerialPort& operator=(const CPNetSerialPort&) = delete;

  // S_OK; E_FAIL without a tb_serial row; PNET_E_OPENPORT when the name is not mapped,
  // the device does not open, or its settings are not taken.
  HRESULT Open(const char* name, std::uint32_t readTimeoutMs) override;
  int Close() override;
  bool Recover() override;
  // Drops stale input, then writes everything.
  bool Write(const std::uint8_t* buffer, std::size_t count, std::size_t* written) override;
  // Serves the bytes of the last arrival first; otherwise sleeps through the announced
  // bytes' wire time and takes them, or waits in poll() at most min(read time-out,
  // maxWaitMs) and takes what came. A hung-up or vanished device is a failure.
  bool Read(std::uint8_t* buffer, std::size_t wanted, std::size_t* got, std::uint32_t maxWaitMs) override;
  void ReadAhead(std::size_t bytes, std::size_t silence16 = 0) override {
    readAhead_ = bytes;
    silenceAhead16_ = silence16;
  }
  std::optional<std::size_t> GapAfterWrite() const override { return gap_; }

  bool IsOpen() const { return fd_.load() >= 0; }
  int Descriptor() const { return fd_.load(); }
  const termios& LineSettings() const { return settings_; }

 private:
  LinkClock& Clock() const { return clock_ ? *clock_ : GetLinkClock(); }

  // Waits for the wire time of the bytes announced by ReadAhead; false when it did not.
  bool WaitForAnnounced(std::uint32_t maxWaitMs);

  LinkClock* clock_;
  // Closed from another thread to unblock a stopping worker.
  std::atomic<int> fd_{-1};
  std::uint32_t readTimeoutMs_ = 0;
  termios settings_{};
  termios found_{};
  std::uint8_t rx_[1024] = {};
  std::size_t rxPos_ = 0;
  std::size_t rxEnd_ = 0;
  std::size_t readAhead_ = 0;
  std::size_t silenceAhead16_ = 0;
  std::chrono::nanoseconds charTime_{0};  // one character at the line's settings
  std::chrono::steady_clock::time_point lastArrival_{};
  bool firstAfterWrite_ = false;  // no byte read since the last write
  std::optional<std::size_t> gap_;
};

}  // namespace zem::pnet
