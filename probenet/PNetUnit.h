// CPNetUnit: the base of the PNET units (probe interface, sensor module, input/output and
// line interface units). It polls, takes answers, counts failures, raises its
// lost-connection alarm through the event manager and ends it when the unit answers
// again, and keeps that alarm across a restart in its state file (UnitStateFile.h).
//
// Failures: 0 healthy, 1 to 3 polls without answer, 4 lost (also at construction), -1
// disabled. A no-answer failure, or a transport failure, after the answer deadline ran
// out (no good answer for AnswerDeadline ms, from the registration on) posts the unit
// lost once: unconfigured, its peer forgotten, one alarm raised (a raise that fails is
// retried on later failures). Its next answer ends the alarm. Bad frames only stamp the
// time.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "common/EventAlarm.h"
#include "common/StrictTickDeadline.h"
#include "probenet/PNetUnitCore.h"

namespace zem::pnet {

// The lost-connection alarm of a unit: Class 9, Type 1, SourceType 9, SourceId the type
// letter's code, SourceChannel the digit.
inline constexpr std::int32_t kUnitAlarmClass = 9;
inline constexpr std::int32_t kUnitAlarmType = 1;
inline constexpr std::int32_t kUnitAlarmSourceType = 9;

// The random part of the poll period (0..1023); tests set their own, nullptr restores
// the default.
using PollRandom = std::function<std::uint32_t()>;
void SetPollRandom(PollRandom random);

class CPNetUnit : public CPNetUnitCore {
 public:
  CPNetUnit(const char* address, CPNetInterface* line);

  // 500 ms when the nice value (plus 1 for the only unit of its line after one failure)
  // is not 0; else random 0..1023 plus failures x 5000.
  std::uint32_t PollPeriod(int unitCount) override;
  // Digit, PNetID and alarm source, the answer deadline from now; then LoadState.
  void SetAddress(char digit) override;
  // A poll frame through the interface; E_FAIL without one.
  HRESULT Poll() override;
  void ProcessAnswer(const char* answer, std::size_t length) override;
  void OnError(HRESULT hr) override;
  void PostEvent() override;
  void OnResume() override;
  void Disable() override;
  virtual HRESULT RequestFirmwareUpload(int /*kind*/) { return E_NOTIMPL; }
  virtual void SetConfigured(bool configured) { configured_ = configured; }
  // An answer that began with the unit's own type letter (the rest of it).
  virtual int ProcessStatusAnswer(const char* payload, std::size_t length);
  // Sends the unit's configuration; the base unit has none.
  virtual HRESULT Configure() { return S_OK; }
  // At destruction: a stale unit ends its open alarm (EndStatus 1); another keeps it in
  // the state file.
  virtual void SaveState();
  // From SetAddress: the state file, else the active alarm of the unit's key in tb_alarm.
  virtual void LoadState();

  // After a configuration command: its warning or info record.
  void ConfigurationResult(HRESULT hr);

  bool Configured() const { return configured_; }
  std::int32_t OpenAlarmId() const { return openAlarmId_; }
  AlarmKey Key() const { return {kUnitAlarmType, kUnitAlarmSourceType, sourceId_, sourceChannel_}; }
  std::uint32_t FirmwareVersion() const { return firmwareVersion_; }
  std::uint32_t HardwareVersion() const { return hardwareVersion_; }

 protected:
  ~CPNetUnit() override = default;
  void OnLastRelease() override { SaveState(); }
  // The body of the state file: the open alarm id; classes with more fields extend it.
  virtual std::vector<std::uint8_t> StateBody() const;
  // The fields read from a state file (its first 4 bytes the alarm id).
  virtual void RestoreState(const std::vector<std::uint8_t>& body);
  // Raises the alarm when none is open; an error record when that fails.
  void RaiseLostAlarm();
  // The answer deadline of the unit's line (the default without one).
  std::uint32_t AnswerDeadlineMs() const;

  std::uint32_t firmwareVersion_ = 0;
  std::uint32_t hardwareVersion_ = 0;
  StrictTickDeadline answerDeadline_;
  bool configured_ = false;
  bool posted_ = false;  // lost since the last answer (PostEvent ran)
  std::int32_t openAlarmId_ = 0;
  std::int32_t sourceId_ = 0;
  std::int32_t sourceChannel_ = 0;
};

}  // namespace zem::pnet
