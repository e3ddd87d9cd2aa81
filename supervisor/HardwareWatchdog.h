// The hardware watchdog: the Super-I/O chip's (SCH3114 on board type 0, W83627 on the
// others, the latter mirrored into the board logic's shadow register) programmed through
// byte I/O ports, or the kernel's watchdog device when a setting names one.
//
// Every chip operation runs under the driver's lock, so reloads from several threads never
// interleave their port sequences.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/board/PortIo.h"

namespace zem::supervisor {

class WdtDriver {
 public:
  virtual ~WdtDriver() = default;
  virtual void Start(std::uint8_t value, bool inSeconds) = 0;
  virtual void Ping() = 0;
  virtual void Stop() = 0;
  virtual int IsPresent() = 0;
};

class Sch3114Driver final : public WdtDriver {
 public:
  explicit Sch3114Driver(zem::board::PortIo& ports) : ports_(ports) {}
  void Start(std::uint8_t value, bool inSeconds) override;
  void Ping() override;
  void Stop() override { Start(0, true); }
  int IsPresent() override { return 1; }

 private:
  void PingLocked();
  zem::board::PortIo& ports_;
  std::mutex lock_;
  bool inSeconds_ = true;
  std::uint8_t value_ = 0;
};

class W83627Driver final : public WdtDriver {
 public:
  // Reads the FPGA version and decides on the shadow register (logged).
  explicit W83627Driver(zem::board::PortIo& ports);
  void Start(std::uint8_t value, bool inSeconds) override;
  void Ping() override;
  void Stop() override { Start(0, true); }
  int IsPresent() override { return 1; }
  bool UsesShadow() const { return shadow_; }

 private:
  void EnterConfiguration();
  void LeaveConfiguration();
  void WriteRegister(std::uint8_t reg, std::uint8_t value);
  std::uint8_t ReadRegister(std::uint8_t reg);
  void PingLocked();

  zem::board::PortIo& ports_;
  std::mutex lock_;
  bool inSeconds_ = true;
  std::uint8_t value_ = 0;
  bool shadow_ = false;
};

// The file operations of the kernel watchdog device (a seam for tests).
struct WatchdogFileOps {
  std::function<int(const char* path)> open;                 // fd or -1
  std::function<int(int fd, unsigned long request, int* arg)> ioctl;  // 0 or -1
  std::function<long(int fd, const void* data, unsigned long size)> write;
  std::function<int(int fd)> close;
  static WatchdogFileOps System();
};

// The kernel watchdog device: opened (which arms it) at the first Start, so an instance
// that never starts never touches it; Start sets the time-out (minutes as 60 s each),
// Ping is a keep-alive and Stop (or a time-out of 0) the magic close that disarms it.
class KernelWatchdogDriver final : public WdtDriver {
 public:
  KernelWatchdogDriver(std::string device, WatchdogFileOps ops);
  ~KernelWatchdogDriver() override;
  void Start(std::uint8_t value, bool inSeconds) override;
  void Ping() override;
  void Stop() override;
  int IsPresent() override { return 1; }

 private:
  void CloseLocked();
  std::string device_;
  WatchdogFileOps ops_;
  std::mutex lock_;
  int fd_ = -1;
};

class CWdtSelector {
 public:
  enum Kind { kNone = 0, kSch3114 = 1, kW83627 = 2 };
  CWdtSelector(Kind kind, std::unique_ptr<WdtDriver> driver) : kind_(kind), driver_(std::move(driver)) {}

  Kind kind() const { return kind_; }
  WdtDriver* driver() const { return driver_.get(); }
  void Start(std::uint8_t value, bool inSeconds) {
    if (driver_) driver_->Start(value, inSeconds);
  }
  void Ping() {
    if (driver_) driver_->Ping();
  }
  void Stop() {
    if (driver_) driver_->Stop();
  }
  int IsPresent() { return driver_ ? driver_->IsPresent() : 0; }

 private:
  Kind kind_;
  std::unique_ptr<WdtDriver> driver_;
};

// The registry key and value naming a kernel watchdog device ("/dev/watchdog0").
inline constexpr const char* kWatchdogSettingsKey = "Software\\Brevik\\ZEM\\Watchdog";
inline constexpr const char* kWatchdogDeviceValue = "Device";

// The driver for the board type (0: SCH3114, others: W83627; logged), or, when the
// setting names a device, the kernel driver on it (kind as the board type gives it).
std::shared_ptr<CWdtSelector> CreateWdtSelector(int boardType, zem::board::PortIo& ports,
                                                WatchdogFileOps ops = WatchdogFileOps::System());

// The call forms of the supervisor: with no object they log "Called un-created WDT
// object WDTSETS(n).", "... WDTSETM(n)." or "... WDTPING()." at priority 3.
void WdtSetSeconds(CWdtSelector* wdt, std::uint8_t seconds);
void WdtSetMinutes(CWdtSelector* wdt, std::uint8_t minutes);
void WdtPing(CWdtSelector* wdt);

}  // namespace zem::supervisor
