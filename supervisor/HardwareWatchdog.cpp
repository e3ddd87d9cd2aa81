/*
 * Arms, reloads and disarms the hardware watchdog, through Super-I/O ports or a kernel watchdog
 * device. CreateWdtSelector picks the driver once, and the Wdt calls reach it through the
 * CWdtSelector it returns. The port drivers remember the count of the last Start, and Ping writes
 * it again to reload the timer. The kernel driver keeps the device's descriptor instead, so its
 * Ping does nothing until a Start has opened the device. Methods ending in Locked expect the
 * caller to hold lock_.
 */
#include "supervisor/HardwareWatchdog.h"

#include <fcntl.h>
#include <linux/watchdog.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/log/Log.h"
#include "platform/os/Registry.h"
#include "supervisor/SupervisorLog.h"

namespace zem::supervisor {
namespace {

constexpr std::uint16_t kSchPinFunction = 0x847;
constexpr std::uint16_t kSchTimeout = 0x865;
constexpr std::uint16_t kSchValue = 0x866;
constexpr std::uint16_t kW83Index = 0x2E;
constexpr std::uint16_t kW83Data = 0x2F;
constexpr std::uint16_t kFpgaVersion = 0x570;
constexpr std::uint16_t kFpgaShadow = 0x569;

}  // namespace

// Bit 7 of the time-out register chooses the unit, set for seconds and clear for minutes. It is
// written before PingLocked loads the count, so the count starts in the right unit.
void Sch3114Driver::Start(std::uint8_t value, bool inSeconds) {
  std::lock_guard guard(lock_);
  value_ = value;
  inSeconds_ = inSeconds;
  ports_.Write(kSchPinFunction, static_cast<std::uint8_t>(ports_.Read(kSchPinFunction) | 0x0C));
  std::uint8_t timeout = ports_.Read(kSchTimeout);
  timeout = inSeconds ? static_cast<std::uint8_t>(timeout | 0x80) : static_cast<std::uint8_t>(timeout & 0x7F);
  ports_.Write(kSchTimeout, timeout);
  PingLocked();
}

void Sch3114Driver::Ping() {
  std::lock_guard guard(lock_);
  PingLocked();
}

// Start calls this rather than Ping because lock_ is not recursive. Before the first Start it
// writes 0.
void Sch3114Driver::PingLocked() { ports_.Write(kSchValue, value_); }

W83627Driver::W83627Driver(zem::board::PortIo& ports) : ports_(ports) {
  const int version = ports_.Read(kFpgaVersion);
  // Versions 20 to 49 get the shadow register; below 20 or from 50 on, shadow_ stays false and the
  // port is left unwritten.
  if (version >= 20) {
    Log(LOG_PRI_INFO, "Shadow WDT value %d  [ver. %d]", ports_.Read(kFpgaShadow), version);
    if (version < 50) {
      shadow_ = true;
    } else {
      Log(LOG_PRI_WARNING, "Developing FPGA ver. %d. Shadow WDT DISABLED !", version);
    }
  } else {
    Log(LOG_PRI_INFO, "FPGA ver. %d doesn't support Shadow DWT", version);
  }
}

// Two port writes make one access, index first, so the caller must hold lock_ to keep another
// thread from moving the index in between.
void W83627Driver::WriteRegister(std::uint8_t reg, std::uint8_t value) {
  ports_.Write(kW83Index, reg);
  ports_.Write(kW83Data, value);
}

std::uint8_t W83627Driver::ReadRegister(std::uint8_t reg) {
  ports_.Write(kW83Index, reg);
  return ports_.Read(kW83Data);
}

// Opens the register access that LeaveConfiguration ends. Chip id 0x82 clears bit 3 and sets bit 2
// of register 0x2B, ids 0x88 and 0xA0 clear bit 0 of 0x2D, and other ids leave both alone.
void W83627Driver::EnterConfiguration() {
  ports_.Write(kW83Index, 0x87);
  ports_.Write(kW83Index, 0x87);
  const std::uint8_t id = ReadRegister(0x20);
  if (id == 0x82) {
    WriteRegister(0x2B, static_cast<std::uint8_t>((ReadRegister(0x2B) & 0xF7) | 0x04));
  } else if (id == 0x88 || id == 0xA0) {
    WriteRegister(0x2D, static_cast<std::uint8_t>(ReadRegister(0x2D) & 0xFE));
  }
  WriteRegister(0x07, 0x08);
  WriteRegister(0x30, 0x01);
}

void W83627Driver::LeaveConfiguration() { ports_.Write(kW83Index, 0xAA); }

void W83627Driver::Start(std::uint8_t value, bool inSeconds) {
  std::lock_guard guard(lock_);
  value_ = value;
  inSeconds_ = inSeconds;
  EnterConfiguration();
  WriteRegister(0xF6, value);
  std::uint8_t mode = ReadRegister(0xF5);
  // Seconds clear bits 2 and 3, minutes clear bit 2 and set bit 3, and bit 1 is set for both: from
  // 0x04, seconds give 0x02 and minutes 0x0A.
  mode = inSeconds ? static_cast<std::uint8_t>(mode & ~0x0C) : static_cast<std::uint8_t>((mode & ~0x04) | 0x08);
  WriteRegister(0xF5, static_cast<std::uint8_t>(mode | 0x02));
  WriteRegister(0xF7, static_cast<std::uint8_t>(ReadRegister(0xF7) & 0x3F));
  // Writes the count once more, now that the unit bits are in place.
  PingLocked();
  LeaveConfiguration();
  if (shadow_) ports_.Write(kFpgaShadow, value);
}

void W83627Driver::Ping() {
  std::lock_guard guard(lock_);
  PingLocked();
}

void W83627Driver::PingLocked() {
  EnterConfiguration();
  WriteRegister(0xF6, value_);
  LeaveConfiguration();
  if (shadow_) ports_.Write(kFpgaShadow, value_);
}

WatchdogFileOps WatchdogFileOps::System() {
  WatchdogFileOps ops;
  // O_CLOEXEC keeps started programs from inheriting the descriptor, which would hold the device
  // open after this process closes it.
  ops.open = [](const char* path) { return ::open(path, O_WRONLY | O_CLOEXEC); };
  ops.ioctl = [](int fd, unsigned long request, int* arg) { return ::ioctl(fd, request, arg); };
  ops.write = [](int fd, const void* data, unsigned long size) { return static_cast<long>(::write(fd, data, size)); };
  ops.close = [](int fd) { return ::close(fd); };
  return ops;
}

KernelWatchdogDriver::KernelWatchdogDriver(std::string device, WatchdogFileOps ops)
    : device_(std::move(device)), ops_(std::move(ops)) {}

KernelWatchdogDriver::~KernelWatchdogDriver() { Stop(); }

void KernelWatchdogDriver::Start(std::uint8_t value, bool inSeconds) {
  std::lock_guard guard(lock_);
  if (value == 0) {  // a time-out of 0 disarms, as on the chips
    CloseLocked();
    return;
  }
  // A later Start reuses the open descriptor and just changes the time-out. After a failed open
  // fd_ stays negative, so the next Start tries again.
  if (fd_ < 0) {
    fd_ = ops_.open(device_.c_str());
    if (fd_ < 0) {
      Log(LOG_PRI_ERR, "Can not open watchdog device %s.", device_.c_str());
      return;
    }
  }
  // The device counts in seconds: 2 minutes become 120, and the largest byte value, 255 minutes,
  // 15300.
  int seconds = inSeconds ? value : value * 60;
  if (ops_.ioctl(fd_, WDIOC_SETTIMEOUT, &seconds) != 0) Log(LOG_PRI_ERR, "Watchdog device %s refused time-out %d s.", device_.c_str(), seconds);
  int unused = 0;
  // Sent even when the time-out was refused, so the device is still reloaded.
  ops_.ioctl(fd_, WDIOC_KEEPALIVE, &unused);
}

void KernelWatchdogDriver::Ping() {
  std::lock_guard guard(lock_);
  if (fd_ < 0) return;
  int unused = 0;
  ops_.ioctl(fd_, WDIOC_KEEPALIVE, &unused);
}

void KernelWatchdogDriver::Stop() {
  std::lock_guard guard(lock_);
  CloseLocked();
}

void KernelWatchdogDriver::CloseLocked() {
  // Makes a second Stop, or the destructor after a Stop, harmless.
  if (fd_ < 0) return;
  ops_.write(fd_, "V", 1);  // the magic close: the device is disarmed when it closes
  ops_.close(fd_);
  fd_ = -1;
}

std::shared_ptr<CWdtSelector> CreateWdtSelector(int boardType, zem::board::PortIo& ports, WatchdogFileOps ops) {
  const CWdtSelector::Kind kind = boardType != 0 ? CWdtSelector::kW83627 : CWdtSelector::kSch3114;
  std::string device;
  zem::os::RegKey key;
  // A key that cannot be opened leaves device empty, which selects a port driver below. Those
  // drivers keep a reference to ports, so it must outlive the selector.
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kWatchdogSettingsKey, key) == ERROR_SUCCESS)
    key.GetString(kWatchdogDeviceValue, device);
  if (!device.empty()) {
    Log(LOG_PRI_INFO, "Start with kernel watchdog %s.", device.c_str());
    debugMessage(1, "Start with kernel watchdog %s.\n\r", device.c_str());
    return std::make_shared<CWdtSelector>(kind, std::make_unique<KernelWatchdogDriver>(device, std::move(ops)));
  }
  const char* line = kind == CWdtSelector::kW83627 ? "Start with W83627 instead of JIDA WDT." : "Start with SCH3114 WDT.";
  Log(LOG_PRI_INFO, "%s", line);
  debugMessage(1, "%s\n\r", line);
  if (kind == CWdtSelector::kW83627) return std::make_shared<CWdtSelector>(kind, std::make_unique<W83627Driver>(ports));
  return std::make_shared<CWdtSelector>(kind, std::make_unique<Sch3114Driver>(ports));
}

// A byte holds at most 255 seconds; longer times need WdtSetMinutes.
void WdtSetSeconds(CWdtSelector* wdt, std::uint8_t seconds) {
  if (wdt == nullptr) {
    Log(LOG_PRI_ERR, "Called un-created WDT object WDTSETS(%d).", seconds);
    return;
  }
  wdt->Start(seconds, true);
}

void WdtSetMinutes(CWdtSelector* wdt, std::uint8_t minutes) {
  if (wdt == nullptr) {
    Log(LOG_PRI_ERR, "Called un-created WDT object WDTSETM(%d).", minutes);
    return;
  }
  wdt->Start(minutes, false);
}

void WdtPing(CWdtSelector* wdt) {
  if (wdt == nullptr) {
    Log(LOG_PRI_ERR, "Called un-created WDT object WDTPING().");
    return;
  }
  wdt->Ping();
}

}  // namespace zem::supervisor
