// The four alarms of a tested tank (SourceType 1, SourceId the tank, SourceChannel 0),
// each active while the level last given is above 0.1: leak (25), periodic test overdue
// (26, class 6), test result (24, raised only as a momentary event) and manifold broken
// (37), the others class 4. No delays, no hysteresis.
#pragma once

#include <cstdint>

#include "common/AlarmBase.h"

namespace zem::zov {

inline constexpr std::int32_t kZovLeakAlarm = 25;
inline constexpr std::int32_t kZovOverdueAlarm = 26;
inline constexpr std::int32_t kZovTestResultEvent = 24;
inline constexpr std::int32_t kZovManifoldAlarm = 37;
inline constexpr std::int32_t kZovAlarmSourceTank = 1;
inline constexpr double kZovAlarmThreshold = 0.1;

class ZovTankAlarm final : public AlarmBase {
 public:
  explicit ZovTankAlarm(std::int32_t type) : AlarmBase(AlarmBuild::kLinked), type_(type) {}

  void SetTankId(std::int32_t tankId) { tankId_ = tankId; }
  std::int32_t TankId() const { return tankId_; }

  std::int32_t Type() override { return type_; }
  std::int32_t Class() override { return type_ == kZovOverdueAlarm ? 6 : 4; }
  std::int32_t SourceType() override { return kZovAlarmSourceTank; }
  std::int32_t SourceId() override { return tankId_; }
  std::int32_t CompareKind() override { return 2; }  // above
  double Threshold() override { return kZovAlarmThreshold; }

 private:
  std::int32_t type_;
  std::int32_t tankId_ = 0;  // 0 until the alarms are attached
};

}  // namespace zem::zov
