// The pending system-down request (ResetSourceCode), the reset-source flags it leaves
// behind, and the supervisor's status values, shared by the window procedure, the
// supervisor thread, the COM objects and the watchdog threads.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace zem::supervisor {

// Reset-source codes.
inline constexpr std::int32_t kDownMessage = 0xE000;     // "ZEMInitDownMessage" 'DOWN'
inline constexpr std::int32_t kDownByClose = 0xE001;     // WM_CLOSE, key Q, Reset(6)
inline constexpr std::int32_t kDownForUpdate = 0xE002;
inline constexpr std::int32_t kStopMessage = 0xE003;     // "ZEMInitDownMessage" 'STOP'
inline constexpr std::int32_t kDownColdStart = 0xE004;
inline constexpr std::int32_t kDownArchive = 0xE005;
inline constexpr std::int32_t kRestartByPos = 0xE006;
inline constexpr std::int32_t kDownRestore = 0xE007;
inline constexpr std::int32_t kPowerOffByPos = 0xE021;
inline constexpr std::int32_t kPowerOffByUser = 0xE022;
inline constexpr std::int32_t kDiskFailure = static_cast<std::int32_t>(0xFFFF1FFF);
inline constexpr std::int32_t kWatchdogTimeout = static_cast<std::int32_t>(0xFFFFEFFF);
inline constexpr std::int32_t kPowerFailTimeout = static_cast<std::int32_t>(0xFFFFEFFE);
inline constexpr std::int32_t kUpsCommError = static_cast<std::int32_t>(0xFFFFEFFD);
inline constexpr std::int32_t kBatteryError = static_cast<std::int32_t>(0xFFFFEFFC);
inline constexpr std::int32_t kInternalError = static_cast<std::int32_t>(0xFFFFF0FC);

// Reset-source flags.
inline constexpr std::uint32_t RESET_SOURCE_UNKNOW = 0;
inline constexpr std::uint32_t RESET_SOURCE_USER = 0x1;
inline constexpr std::uint32_t RESET_SOURCE_POWER = 0x2;
inline constexpr std::uint32_t RESET_SOURCE_UPDATE = 0x4;
inline constexpr std::uint32_t RESET_SOURCE_COPY_DB = 0x8;
inline constexpr std::uint32_t RESET_SOURCE_WDT = 0x10;
inline constexpr std::uint32_t RESET_SOURCE_BATTERY = 0x20;
inline constexpr std::uint32_t RESET_SOURCE_UPS_ERR = 0x40;
inline constexpr std::uint32_t RESET_SOURCE_ERROR = 0x80;
inline constexpr std::uint32_t RESET_SOURCE_POS = 0x100;
inline constexpr std::uint32_t RESET_SOURCE_DISK_FAILURE = 0x1000;

inline constexpr std::uint32_t EXT_PWR_OK = 0;
inline constexpr std::uint32_t EXT_PWR_BROKEN = 1;
inline constexpr std::uint32_t UPS_BATTERY_OK = 0;
inline constexpr std::uint32_t UPS_NO_BATTERY = 2;

// The flag a code leaves in the reset source when the system goes down (0 for others).
std::uint32_t ResetSourceFlagFor(std::int32_t code);

// A value with a changed flag: Force stores and flags, Set flags only a new value, Take
// clears the flag and gives the value, Read only gives it.
class StatusValue {
 public:
  void Force(std::uint32_t value);
  void Set(std::uint32_t value);
  std::uint32_t Take();
  std::uint32_t Read() const { return value_.load(); }
  bool Changed() const { return changed_.load(); }

 private:
  std::atomic<std::uint32_t> value_{0};
  std::atomic<bool> changed_{false};
};

// The last 32 characters typed (low bytes of WM_CHAR), written by the main thread only.
class KeyboardRing {
 public:
  void Clear();
  void Put(std::uint8_t c);
  std::array<std::uint8_t, 32> Bytes() const;
  unsigned Index() const { return index_.load(); }

 private:
  std::array<std::atomic<std::uint8_t>, 32> bytes_{};
  std::atomic<unsigned> index_{0};
};

class SupervisorStatus {
 public:
  // The three status values start forced to 0 (changed flags set).
  SupervisorStatus();

  // Stores the code unless a disk failure is pending (it is never overwritten).
  void SetResetSource(std::int32_t code);
  std::int32_t ResetSourceCode() const { return resetSourceCode_.load(); }

  StatusValue resetSource;
  StatusValue externalPower;
  StatusValue upsStatus;
  KeyboardRing keyboard;

 private:
  std::atomic<std::int32_t> resetSourceCode_{0};
};

}  // namespace zem::supervisor
