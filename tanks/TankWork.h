// TankWork: the module's own per-tank work behind TankCycleHooks, so far the
// configuration load (module settings, tank list) and the publication of the tanks'
// data. The steps of the later parts of the tank inventory join here.
#pragma once

#include "tanks/TankCycleHooks.h"

namespace zem::tanks {

class TankWork : public TankCycleHooks {
 public:
  HRESULT LoadConfiguration(CTankManager& m) override;
  HRESULT LoadTanksConfiguration(CTankManager& m, std::vector<std::int32_t>& ids) override;
  void PublishData(CTank& tank) override;
};

}  // namespace zem::tanks
