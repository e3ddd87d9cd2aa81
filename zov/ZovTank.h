// CZovTank (coclass ZovTank, IZovTank): one tank of the manager's tank table. It keeps the
// tank's configuration (ZovTankRecord), its four ZOV alarms, its test schedule and a
// borrowed pointer to the manager's engine, and configures the tank in the engine
// (ApplyConfiguration, ConfigureEngine) with one tank configuration record in the log.
//
// The table holds one reference (Destroy lets it go); a client may hold the tank longer,
// and then reaches no manager (ResetAlgorithm answers S_FALSE). Every member but the
// IZovTank ones runs with the manager lock held.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "common/DazTable.h"
#include "common/interfaces/EventManager.h"
#include "common/interfaces/LeakStat.h"
#include "common/interfaces/ZOVUnit.h"
#include "platform/com/Object.h"
#include "zov/LeakTestParams.h"
#include "zov/ZovTankAlarm.h"
#include "zov/ZovTankOwner.h"
#include "zov/ZovTankRecord.h"

namespace zem::zov {

// The dates and tb_leakdetect timing of a tank's compliance tests (dates are OLE dates,
// their day the whole-number part).
struct ZovTestSchedule {
  // overdue false: whether a test that ended at `date` is due for a compliance report;
  // true: whether the compliance test is overdue at `date` (never with noSeldom 0).
  bool IsDue(double date, bool overdue) const;

  double baseDate = 0.0;            // the engine tank's CreationDateUser
  double lastComplianceDate = 0.0;  // end (user) of the test of the last tb_tleakreport, 0.0 none
  double lastDetailDate = 0.0;      // end (user) of the test of the last tb_sleakreport, 0.0 none
  std::uint32_t howOften = 1209600;  // s (14 days)
  std::uint32_t noSeldom = 0;        // s of grace; 0: never overdue
  std::uint32_t timeOfDay = 0;       // s after midnight
  std::uint32_t weekDay = 0;         // 1 Monday .. 7 Sunday, 0 none
};

inline constexpr std::int32_t kNoConclusionYet = 7;
inline constexpr std::int32_t kPumpStatusUnknown = 2;

class CZovTank final : public com::Object<CZovTank, IZovTank>, public CDazItem {
 public:
  enum AlarmIndex { kLeak = 0, kOverdue = 1, kTestResult = 2, kManifold = 3 };

  CZovTank();

  // ---- IZovTank ----
  HRESULT ResetAlgorithm() override;
  HRESULT get_DetectedLCMode(std::int32_t* pVal) override;
  HRESULT get_ConfiguredLCMode(std::int32_t* pVal) override;
  HRESULT get_CurrentZovTest(IDispatch** pVal) override;
  HRESULT get_LastZovTest(IDispatch** pVal) override;
  HRESULT get_MaintenanceMode(std::int32_t* pVal) override;

  // ---- table element ----
  // The table lets go: no owner, no engine, alarms detached; then one Release.
  void Destroy() override;
  // Under the owner's lock: the row values and points from / to a ZovTankRecord; the
  // leak test values are not copied.
  void CopyFrom(CDazRecord& record) override { SetRecord(static_cast<ZovTankRecord&>(record)); }
  void CopyTo(CDazRecord& record) override { GetRecord(static_cast<ZovTankRecord&>(record)); }
  void SetRecord(const ZovTankRecord& record);
  void GetRecord(ZovTankRecord& record);
  void BindManager(CZovTankOwner* owner, std::shared_ptr<ZovManagerLock> lock);

  // ---- configuration (ZovTankConfigure.cpp) ----
  // Attaches the engine the first time outside offline replay, takes the tank's
  // tb_leakdetect values and loads its points and pump lines; outside offline replay it
  // then reads its newest report dates and configures the engine.
  void ApplyConfiguration(LEAKSTATLib::IAlgorithm* engine, bool offline);
  // The tank, its group, configuration, tables and modes into the engine, and the tank
  // configuration record; nothing unless the engine is attached and the tank is visible
  // and tested.
  void ConfigureEngine();
  // The tb_leakdetect values (null: none, nothing changes).
  void SetSchedule(const CLeakTestParams* params);
  // The newest compliance report's end and status and the newest detail report's end.
  void LoadLastReportDates();
  void DetachEngine();
  // The engine tank's CreationDateUser becomes the schedule's base date (no engine tank:
  // nothing changes).
  void TakeBaseDate();
  // Reset of the engine tank (its learned data and statistics).
  void ResetEngineTank();
  // The overdue alarm at 1.0 while the compliance test is overdue, else 0.0; only for a
  // tested tank with the engine attached.
  void CheckOverdue();

  // ---- alarms ----
  void AttachAlarms(IEventManager* events);
  void DetachAlarms();

  // ---- for the manager and the tests ----
  const ZovTankValues& Values() const { return values_; }
  const CZovTankRow& Points() const { return points_; }
  std::int32_t TankId() const { return values_.tankId; }
  std::int32_t GroupId() const { return values_.groupId; }
  bool Tested() const { return values_.visible && values_.zovEnabled; }
  bool EngineAttached() const { return engineAttached_; }
  bool RequireTwoFailures() const { return requireTwoFailures_; }
  std::int32_t LeakDetectFlags() const { return leakDetectFlags_; }
  const ZovTestSchedule& Schedule() const { return schedule_; }
  std::int32_t LastConclusion() const { return lastConclusion_; }
  ZovTankAlarm& Alarm(AlarmIndex index) { return alarms_[index]; }
  std::int32_t PumpStatusOf(int source) const { return pumpStatus_.at(static_cast<std::size_t>(source)); }

 protected:
  ~CZovTank() override;

 private:
  void LogConfigurationRecord();
  com::ComPtr<LEAKSTATLib::ITank> EngineTank();

  ZovTankValues values_;
  CZovTankRow points_;
  bool requireTwoFailures_ = false;
  std::int32_t leakDetectFlags_ = 0;
  std::int32_t lcModeAutoconfigured_ = 0;

  CZovTankOwner* owner_ = nullptr;
  std::shared_ptr<ZovManagerLock> lock_;
  std::array<ZovTankAlarm, 4> alarms_{ZovTankAlarm(kZovLeakAlarm), ZovTankAlarm(kZovOverdueAlarm),
                                      ZovTankAlarm(kZovTestResultEvent), ZovTankAlarm(kZovManifoldAlarm)};
  LEAKSTATLib::IAlgorithm* engine_ = nullptr;  // the manager's; no reference held
  bool engineAttached_ = false;
  ZovTestSchedule schedule_;
  std::int32_t lastConclusion_ = kNoConclusionYet;
  bool maintenanceMode_ = false;
  std::array<std::int32_t, 3> pumpStatus_{kPumpStatusUnknown, kPumpStatusUnknown, kPumpStatusUnknown};
};

}  // namespace zem::zov
