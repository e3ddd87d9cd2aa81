// TankWork: the module's own per-tank work behind TankCycleHooks: the configuration load
// (module settings, tank list), the calculated-state files with the start-up restore,
// the probe processing with its threshold alarms and debug
// record, and the publication of the tanks' data. The steps of the later parts of the
// tank inventory join here.
#pragma once

#include <cstdint>

#include "tanks/TankCycleHooks.h"

namespace zem::tanks {

class TankWork : public TankCycleHooks {
 public:
  HRESULT LoadConfiguration(CTankManager& m) override;
  HRESULT LoadTanksConfiguration(CTankManager& m, std::vector<std::int32_t>& ids) override;
  void ResetCalculated(CTank& tank, int keepHoldBits) override;
  HRESULT LoadCalculated(CTank& tank) override;
  void StartupRestore(CTankManager& m, const std::vector<std::int32_t>& restored) override;
  HRESULT SaveCalculated(CTank& tank) override;
  // The tank's save deadline ((id + 144) x 5000 ms after its last save) expired.
  void SaveIfDue(CTank& tank) override;
  // The end's user time, which the leak alarm's time is compared with.
  bool ReadLatestPassedStatisticalTest(std::int32_t tankId, CZemTime* end) override;
  // EndTimedLeakAlarm when the report ended after the alarm was raised.
  void EndLeakAlarmAfterReport(CTank& tank, CZemTime reportEnd) override;
  std::uint32_t ProcessProbeData(CTank& tank, std::uint32_t flags) override;
  void PublishData(CTank& tank) override;
  // A requesting tank that is not on activity hold runs the store pass of every
  // requesting tank, at most once per acting second.
  void StoreInventoryIfRequested(CTankManager& m, CTank& tank) override;
  // Restarts the expired deadline, so that a silent probe is asked once a minute.
  bool DataDeadlineExpired(CTank& tank) override;
  // The density-update deadline expired: CTank::UpdateDensityFromMeters.
  bool UpdateDensityIfDue(CTank& tank) override;
  void CheckThresholdAlarms(CTank& tank) override;
  // A group leader on its group deadline (5 s with pump data, else 10 s).
  void GroupStep(CTankManager& m, CTank& tank) override;
  // The automatic leak test schedule; then, unless the probe warning or the activity
  // hold is set, the debug record and the timed leak test's request and step.
  void MinuteStep(CTankManager& m, CTank& tank) override;

 private:
  std::uint64_t lastInventorySecond_ = 0;
};

}  // namespace zem::tanks
