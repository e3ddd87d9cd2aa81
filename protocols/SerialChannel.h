// CSerialChannel: a serial port named "COMn:", set up from its tb_serial row, optionally
// taken from the dial-up server and driven through a modem.
//
// The port opens through the platform's one "COMn:" mapping, exclusively, raw, without
// flow control. Reads return at once with what has arrived; a write may take its time-out
// (the WriteTimeoutMs setting plus 1 ms a byte). The monitor signals received bytes and,
// on a line that has modem status (a pty has none), hangs up when the carrier goes.
//
// Read, Write, DropClient and closing the port take one lock, so the monitor's hang-up
// and the worker never use the descriptor at once, and it is closed once.
#pragma once

#include <termios.h>

#include <cstdint>
#include <mutex>
#include <string>

#include "platform/devices/RasLines.h"
#include "protocols/Channel.h"

namespace zem::protocols {

// The port's open failed: the platform's code 6 as a failure.
inline constexpr HRESULT kSerialOpenFailed = zem::com::Hr(0x80070006u);

// The registry key of the modem's init commands, values "1" and "2".
inline constexpr const char* kModemInitKey = "Drivers\\Unimodem\\Init";
// What DropClient sends to a modem.
inline constexpr const char kModemHangUp[] = "~+++~~ATH0\r";

// Each "<cr>" of a modem command becomes one carriage return.
std::string ExpandModemCommand(const std::string& command);

class CSerialChannel : public CChannel {
 public:
  explicit CSerialChannel(std::string name);
  ~CSerialChannel() override;

  bool Read(void* buffer, std::size_t size, std::size_t* count) override;
  bool Write(const void* bytes, std::size_t length, std::size_t* count) override;
  HRESULT Open(const std::string& iface, std::uint16_t port) override;
  void Shutdown() override;
  int Kind() const override { return kChannelSerial; }
  void DropClient() override;
  void AfterTurn() override;

  bool TakeRasLine(const std::string& iface);
  bool ReturnRasLine();
  bool InitModem();
  bool ModemMode() const { return modem_; }
  // The line settings applied at Open (a pty keeps no parity bits to read back).
  termios WorkingSettings() {
    std::lock_guard lock(ioLock_);
    return working_;
  }

 protected:
  void MonitorLoop() override;

 private:
  bool ApplySettings();
  bool WriteLocked(const void* bytes, std::size_t length, std::size_t* count);
  std::string ReadReplyLocked();
  void ClosePort();

  std::mutex ioLock_;  // guards fd_ and the line settings
  int fd_ = -1;
  bool modem_ = false;
  bool rasOwed_ = false;              // a line was taken from the dial-up server
  zem::devices::RasLine rasLine_;     // its record, given back by ReturnRasLine
  termios found_{};                   // the settings the port had
  termios working_{};                 // the settings applied
  std::uint8_t rx_[512];
  std::size_t rxPos_ = 0, rxEnd_ = 0;
};

}  // namespace zem::protocols
