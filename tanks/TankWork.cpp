/*
 * Carries out the steps the tank cycle asks for, mostly by passing them to the tank, the manager
 * or the free functions of the probe, delivery, alarm and leak test modules. What it adds is the
 * gating: deadlines decide when a step is due, and data status bits hold steps back. Probe
 * processing gets its links from the manager and calls back through a small adapter. The only
 * state kept here is the second of the last inventory pass, shared by all tanks served by the same
 * object.
 */
#include "tanks/TankWork.h"

#include "tanks/ProbeProcessing.h"
#include "tanks/TankCalcFile.h"
#include "tanks/TankDelivery.h"
#include "tanks/TankManager.h"
#include "tanks/TankStartupRestore.h"
#include "tanks/ThresholdAlarms.h"
#include "tanks/TimedLeakTest.h"

namespace zem::tanks {
namespace {

// Data status bit that holds back inventory storing, group sales steps, threshold alarms and the
// timed leak test.
constexpr std::uint32_t kActivityHold = 0x400000;
constexpr std::uint32_t kProbeWarning = 0x2;
constexpr std::uint32_t kMinuteStepTestCapability = 0x1;
// A leader's group deadline: with pump data, and stepped on its levels only.
constexpr std::uint32_t kGroupStepPumpDataMs = 5000;
constexpr std::uint32_t kGroupStepLevelsMs = 10000;

// The later steps of probe processing as far as the tank inventory has them.
class ManagerProbeSteps final : public ProbeSteps {
 public:
  // Keeps only a reference, so an instance must not outlive the manager; the code here creates one
  // per call.
  explicit ManagerProbeSteps(CTankManager& m) : m_(m) {}
  void EvaluateReferenceMeter(CTank& tank) override {
    tank.EvaluateReferenceMeter(m_.Settings().maxTemperatureDifference);
  }
  void EvaluateDensityMeters(CTank& tank) override { tank.EvaluateDensityMeters(); }
  void UpdateProductDensity(CTank& tank) override { tank.UpdateProductDensity(); }
  void SetSalesTotals(CTank& tank, double totalizer, double compensated, std::int32_t dataType) override {
    m_.SetSalesTotals(tank.Id(), totalizer, compensated, dataType);
  }
  void SetPumpActivity(CTank& tank, std::int32_t status) override { m_.SetPumpActivity(tank.Id(), status); }
  bool IsGroupLeader(CTank& tank) override { return m_.IsGroupLeader(tank); }
  void TakeGroupSnapshot(CTank& tank) override { m_.TakeGroupSnapshot(tank); }
  void CheckLevelDelivery(CTank& tank) override { tanks::CheckLevelDelivery(m_, tank); }
  // Goes through the manager's hooks, so a replaced hooks object also takes over these saves.
  void SaveCalculated(CTank& tank) override { m_.Hooks().SaveCalculated(tank); }

 private:
  CTankManager& m_;
};

}  // namespace

HRESULT TankWork::LoadConfiguration(CTankManager& m) { return m.LoadConfiguration(); }

HRESULT TankWork::LoadTanksConfiguration(CTankManager& m, std::vector<std::int32_t>& ids) {
  return m.LoadTanksConfiguration(ids);
}

void TankWork::ResetCalculated(CTank& tank, int keepHoldBits) { tank.ResetCalculated(keepHoldBits != 0); }

// Only negative results count as failure; any other outcome of the load is S_OK.
HRESULT TankWork::LoadCalculated(CTank& tank) { return tank.LoadCalculated() < 0 ? E_FAIL : S_OK; }

void TankWork::StartupRestore(CTankManager& m, const std::vector<std::int32_t>& restored) {
  tanks::StartupRestore(m, restored);
}

HRESULT TankWork::SaveCalculated(CTank& tank) { return tank.SaveCalculated() == kCalcWritten ? S_OK : E_FAIL; }

// With (id + 144) x 5000 ms, tank 6 is due after 750 s and tank 7 after 755 s, which spreads the
// file writes.
void TankWork::SaveIfDue(CTank& tank) {
  if (tank.Measurement().stateSaveDeadline.Expired()) SaveCalculated(tank);
}

// On false, end is left untouched.
bool TankWork::ReadLatestPassedStatisticalTest(std::int32_t tankId, CZemTime* end) {
  LeakTestReportEnd report;
  if (!tanks::ReadLatestPassedStatisticalTest(tankId, &report)) return false;
  *end = report.ends.user;
  return true;
}

// A tank without a manager is not processed and yields 0. The links point into the manager's own
// settings, so they hold for this call only.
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
  // Noted before the pass, so several requesting tanks in one second cause a single pass. Time
  // counts in 100 ns units: 25000000 and 29999999 both fall in second 2.
  lastInventorySecond_ = second;
  m.StoreInventories();
}

bool TankWork::DataDeadlineExpired(CTank& tank) {
  WindowTickDeadline& deadline = tank.Measurement().noDataDeadline;
  if (!deadline.Expired()) return false;
  deadline.Start(kNoDataDeadlineMs);
  return true;
}

// True means the deadline had expired, not that the density changed.
bool TankWork::UpdateDensityIfDue(CTank& tank) {
  if (!tank.Calculated().DensityUpdateDeadline().Expired()) return false;
  if (tank.UpdateDensityFromMeters() && tank.Manager()) ManagerProbeSteps(*tank.Manager()).EndUnexpectedSale(tank);
  return true;
}

void TankWork::GroupStep(CTankManager& m, CTank& tank) {
  if (!m.IsGroupLeader(tank)) return;
  // This is a copy; without the write-back below, the restart would be lost and the step would run
  // on every call. Restarting before the data check makes incomplete group data wait a whole
  // period.
  WindowTickDeadline due = tank.Calculated().GroupStepDeadline();
  if (!due.Expired()) return;
  const bool usePumpData = tank.Setup().calibrationMode != 0;
  due.Start(usePumpData ? kGroupStepPumpDataMs : kGroupStepLevelsMs);
  tank.Calculated().SetGroupStepDeadline(due);
  // The group's reports and activity hold join here; a leader with pump data steps them
  // only while m.GroupDataComplete(tank).
  if (usePumpData && m.GroupDataComplete(tank) && !(tank.DataStatus() & kActivityHold))
    StepSalesDelivery(m, tank);
}

void TankWork::CheckThresholdAlarms(CTank& tank) {
  if (!(tank.DataStatus() & kActivityHold)) tanks::CheckThresholdAlarms(tank);
}

void TankWork::MinuteStep(CTankManager& m, CTank& tank) {
  // Runs even under a probe warning or activity hold, so it must stay above the return.
  StepLeakTestSchedule(m, tank);
  if (tank.DataStatus() & (kProbeWarning | kActivityHold)) return;
  WriteTankDebugRecord(tank);
  if (tank.Measurement().capability & kMinuteStepTestCapability) RequestAutoTimedLeakTest(m, tank);
  StepTimedLeakTest(m, tank);
}

void TankWork::EndLeakAlarmAfterReport(CTank& tank, CZemTime reportEnd) {
  const TankCalculatedState& c = tank.Calculated();
  // Strictly later: a report ending at the very time of the alarm leaves it standing, as does an
  // alarm origin of 0.
  if (reportEnd.Value() > c.LeakAlarmTime().Value() && c.LeakAlarmOrigin() != 0) EndTimedLeakAlarm(tank);
}

}  // namespace zem::tanks
