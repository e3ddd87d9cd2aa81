#include "tanks/TankWork.h"

#include "tanks/ProbeProcessing.h"
#include "tanks/TankManager.h"
#include "tanks/ThresholdAlarms.h"

namespace zem::tanks {
namespace {

constexpr std::uint32_t kActivityHold = 0x400000;

// The later steps of probe processing as far as the tank inventory has them.
class ManagerProbeSteps final : public ProbeSteps {
 public:
  explicit ManagerProbeSteps(CTankManager& m) : m_(m) {}
  void SaveCalculated(CTank& tank) override { m_.Hooks().SaveCalculated(tank); }

 private:
  CTankManager& m_;
};

}  // namespace

HRESULT TankWork::LoadConfiguration(CTankManager& m) { return m.LoadConfiguration(); }

HRESULT TankWork::LoadTanksConfiguration(CTankManager& m, std::vector<std::int32_t>& ids) {
  return m.LoadTanksConfiguration(ids);
}

// No state file is read yet: a tank starts as one whose state files are both missing, in
// probe warning until its probe's first good reading, so that levels it never had are not
// taken as zero by its volumes and threshold alarms.
HRESULT TankWork::LoadCalculated(CTank& tank) {
  TankCalculatedState& c = tank.Calculated();
  c.SetDataStatus(c.DataStatus() | 0x2u);
  return S_OK;
}

std::uint32_t TankWork::ProcessProbeData(CTank& tank, std::uint32_t flags) {
  CTankManager* m = tank.Manager();
  if (!m) return 0;
  ProbeLinks links;
  links.pnet = m->PNetHostPeer();
  links.sales = m->SalesPeer();
  links.settings = &m->Settings();
  links.siteOpen = m->SiteOpen();
  ManagerProbeSteps steps(*m);
  return tanks::ProcessProbeData(tank, links, steps, flags);
}

void TankWork::PublishData(CTank& tank) { tank.PublishData(); }

void TankWork::StoreInventoryIfRequested(CTankManager& m, CTank& tank) {
  if (!tank.Calculated().InventoryRequest() || (tank.DataStatus() & kActivityHold)) return;
  // A pass serves every requesting tank; one that failed is tried again next second.
  const std::uint64_t second = GetClassZEMTime().user.Value() / 10000000u;
  if (second == lastInventorySecond_) return;
  lastInventorySecond_ = second;
  m.StoreInventories();
}

bool TankWork::DataDeadlineExpired(CTank& tank) {
  WindowTickDeadline& deadline = tank.Measurement().noDataDeadline;
  if (!deadline.Expired()) return false;
  deadline.Start(kNoDataDeadlineMs);
  return true;
}

void TankWork::CheckThresholdAlarms(CTank& tank) {
  if (!(tank.DataStatus() & kActivityHold)) tanks::CheckThresholdAlarms(tank);
}

void TankWork::MinuteStep(CTankManager&, CTank& tank) {
  if (!(tank.DataStatus() & (0x2 | kActivityHold))) WriteTankDebugRecord(tank);
}

}  // namespace zem::tanks
