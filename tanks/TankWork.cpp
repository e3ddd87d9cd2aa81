#include "tanks/TankWork.h"

#include "tanks/TankManager.h"

namespace zem::tanks {

HRESULT TankWork::LoadConfiguration(CTankManager& m) { return m.LoadConfiguration(); }

HRESULT TankWork::LoadTanksConfiguration(CTankManager& m, std::vector<std::int32_t>& ids) {
  return m.LoadTanksConfiguration(ids);
}

void TankWork::PublishData(CTank& tank) { tank.PublishData(); }

}  // namespace zem::tanks
