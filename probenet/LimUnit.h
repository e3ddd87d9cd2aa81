// CPNetLimUnit: the line interface units P1 to P8, which watch and drive the submersible
// pumps of four product lines. It keeps the unit's registers, sends the control register
// ("P" and its eight bits), takes the state ("S0", 12 positions) and error ("S1", 8
// positions) reports, raises one STP alarm per channel for pump malfunctions and ends it
// when the relay state is consistent again (the restore check, 3100 ms after a report
// with relay positions), and fires onDataLIM whenever the registers change.
//
// Registers (bits of channel ch, 0..3): control 0x80 >> ch enable, 0x08 >> ch relay;
// state and reported 0x800 >> ch line state, 0x80 >> ch enable, 0x08 >> ch relay; error
// 0x80 >> ch STP OFF malfunction, 0x08 >> ch STP ON malfunction.
//
// Lock: lock_ guards the registers and times, which the worker writes from answers and
// COM threads read and change (ILMPeripherial). The control command is built under it
// and sent outside it; events fire and alarms are raised outside it.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/StrictTickDeadline.h"
#include "probenet/IoBaseUnit.h"

namespace zem::pnet {

inline constexpr int kLimChannels = 4;
inline constexpr std::uint32_t kLimRestoreMs = 3100;
// The STP alarm of a channel: Class 10, Type 6, SourceType 18, SourceId the unit's digit,
// SourceChannel the channel.
inline constexpr std::int32_t kStpAlarmClass = 10;
inline constexpr std::int32_t kStpAlarmType = 6;
inline constexpr std::int32_t kStpAlarmSourceType = 18;
// Firmware below 1.07 is too old, 1.07 itself is known to be buggy.
inline constexpr std::uint32_t kLimGoodFirmware = 107;
// The debug channel of the onDataLIM records.
inline constexpr int kLimDebugMask = 0x40;

// "P" and the control bits 0x80 down to 0x01 as '1' or '0', separated by '/'.
std::string LimControlCommand(std::uint32_t control);

struct LimRegisters {
  std::uint32_t control = 0, state = 0, reported = 0, error = 0;
};

class CPNetLimUnit final : public CPNetIoBaseUnit {
 public:
  CPNetLimUnit(const char* address, CPNetInterface* line);

  void ProcessAnswer(const char* answer, std::size_t length) override;
  // A failed frame while the control and state registers differ: the state shows the
  // control bits (logged once per change), then the base.
  void OnError(HRESULT hr) override;
  // The base, state 0, onDataLIM with the lost bit.
  void PostEvent() override;
  // The control command; the restore deadline cleared and the state 0 first.
  HRESULT Configure() override;
  // Not stale: the state file (alarm id, control, state, error); stale: the unit alarm and
  // every STP alarm end.
  void SaveState() override;
  // The base, then each channel's active STP alarm from tb_alarm.
  void LoadState() override;

  // ---- ILMPeripherial (E_INVALIDARG for a channel above 3) ----
  std::uint32_t StateRegister() const;
  std::uint32_t ErrorRegister() const;
  // control = value & 0xFF, then the control command (E_PENDING while lost).
  HRESULT PutStateRegister(std::uint32_t value);
  HRESULT LineState(std::uint32_t id, std::int32_t* out) const;
  HRESULT EnableBit(std::uint32_t id, std::int32_t* out) const;
  HRESULT RelayState(std::uint32_t id, std::int32_t* out) const;
  // The control bit set or cleared; the command only when it changed.
  HRESULT PutEnableBit(std::uint32_t id, bool on);
  HRESULT PutRelayState(std::uint32_t id, bool on);
  HRESULT EventTime(std::uint32_t id, std::int32_t* out) const;
  HRESULT ErrorTime(std::uint32_t id, std::int32_t* out) const;

  LimRegisters Registers() const;
  std::int32_t StpAlarmId(int channel) const { return slots_[static_cast<std::size_t>(channel)].alarmId; }

 protected:
  ~CPNetLimUnit() override = default;
  std::vector<std::uint8_t> StateBody() const override;
  void RestoreState(const std::vector<std::uint8_t>& body) override;

 private:
  struct StpSlot {
    std::int32_t alarmId = 0;
    std::int32_t sourceId = 0;
    std::int32_t sourceChannel = 0;
  };

  // A register report; false when the unit is to be posted lost (a ' ' position while
  // not configured).
  bool ProcessReport(const std::string& text, std::uint32_t* status);
  void AfterAnswer();
  // Error bits e reported: the alerts and the alarms of the channels.
  void Malfunctions(std::uint32_t e);
  void RestoreCheck();
  void BeginStpAlarm(int channel, bool offMalfunction);
  void EndStpAlarm(int channel, std::optional<std::int32_t> endStatus);
  AlarmKey StpKey(int channel) const;
  HRESULT PutControlBit(std::uint32_t id, std::uint32_t bit, bool on);
  HRESULT SendControl();
  void FireLim(std::uint32_t status);
  HRESULT Bit(std::uint32_t id, std::uint32_t bit, std::int32_t* out) const;

  mutable std::mutex lock_;
  std::uint32_t control_ = 0xF0;
  std::uint32_t state_ = 0;
  std::uint32_t reported_ = 0;
  std::uint32_t error_ = 0;
  std::array<std::int32_t, kLimChannels> eventTime_{};
  std::array<std::int32_t, kLimChannels> errorTime_{};
  // The worker's alone (and the load and save at the ends of the unit's life).
  std::array<StpSlot, kLimChannels> slots_{};
  bool justConfigured_ = false;
  bool restoreArmed_ = false;
  StrictTickDeadline restoreDeadline_;
  std::uint32_t lastSynthesised_ = 0xFFFFFFFF;  // the state last logged as synthesised
};

}  // namespace zem::pnet
