// The five alarms of a line (AlarmBase, linked build): class 4, source type 3 (line),
// the line id as source, above 0.5, no hysteresis or delays. Each keeps the test kind that
// raised it and a malfunction code, stored with every value it is fed.
#pragma once

#include <cstdint>

#include "common/AlarmBase.h"

namespace zem::lld {

// Alarm types.
inline constexpr std::int32_t kAlarmNoTest01 = 43;
inline constexpr std::int32_t kAlarmNoTest02 = 26;
inline constexpr std::int32_t kAlarmTestResult = 24;
inline constexpr std::int32_t kAlarmMalfunction = 16;
inline constexpr std::int32_t kAlarmLeak = 25;

inline constexpr std::int32_t kLineSourceType = 3;

class CLldAlarm final : public AlarmBase {
 public:
  explicit CLldAlarm(std::int32_t type) : AlarmBase(AlarmBuild::kLinked), type_(type) {}

  std::int32_t Type() override { return type_; }
  std::int32_t Class() override { return 4; }
  std::int32_t SourceType() override { return kLineSourceType; }
  std::int32_t SourceId() override { return sourceId_; }
  std::int32_t CompareKind() override { return 2; }
  double Threshold() override { return 0.5; }
  void Reset() override;

  // Feeds the value with the malfunction code kept beside it.
  void Process(double value, int code = 0);
  void SetSourceId(std::int32_t id) { sourceId_ = id; }
  bool Active() const { return State() != kNormal; }
  int Kind() const { return kind_; }
  void SetKind(int kind) { kind_ = kind; }
  int Code() const { return code_; }
  void SetCode(int code) { code_ = code; }

 private:
  std::int32_t type_;
  std::int32_t sourceId_ = 0;
  int kind_ = 0;
  int code_ = 0;
};

}  // namespace zem::lld
