// TankWork: the module's own per-tank work behind TankCycleHooks: the configuration load
// (module settings, tank list), the probe processing with its threshold alarms and debug
// record, and the publication of the tanks' data. The steps of the later parts of the
// tank inventory join here.
#pragma once

#include "tanks/TankCycleHooks.h"

namespace zem::tanks {

class TankWork : public TankCycleHooks {
 public:
  HRESULT LoadConfiguration(CTankManager& m) override;
  HRESULT LoadTanksConfiguration(CTankManager& m, std::vector<std::int32_t>& ids) override;
  HRESULT LoadCalculated(CTank& tank) override;
  std::uint32_t ProcessProbeData(CTank& tank, std::uint32_t flags) override;
  void PublishData(CTank& tank) override;
  // Restarts the expired deadline, so that a silent probe is asked once a minute.
  bool DataDeadlineExpired(CTank& tank) override;
  void CheckThresholdAlarms(CTank& tank) override;
  void MinuteStep(CTankManager& m, CTank& tank) override;
};

}  // namespace zem::tanks
