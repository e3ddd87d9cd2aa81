// The per-tank work of the manager's cycle, behind one interface so that the order of the
// cycle (CTankManager) is fixed in one place. Every hook runs with the tank-list lock
// held, on the thread that runs the cycle (the worker; CMD_INIT and the state saves on
// the command's thread), except ReadLatestPassedStatisticalTest, which runs without it.
// A hook may abandon its operation through the abandoning ComErrorHook; the manager
// catches that per hook call. The base class does nothing: each hook is filled by the
// part of the tank inventory that owns the step.
#pragma once

#include <cstdint>
#include <vector>

#include "common/interfaces/TankUnit.h"
#include "platform/com/HResult.h"
#include "platform/time/ZemTime.h"
#include "tanks/Tank.h"

namespace zem::tanks {

class CTankManager;

// The flags of the pass that an expired no-data deadline runs: the probe is read back as
// after a probe event (connection, static data and every value), so that a tank whose
// probe never answers goes down.
inline constexpr std::uint32_t kDataDeadlinePass =
    TANK_DATA_NO_PROBE_DATA | TANK_DATA_PROBE_EVENT | TANK_DATA_PRODUCT | TANK_DATA_WATER | TANK_DATA_TEMPERATURE;

class TankCycleHooks {
 public:
  virtual ~TankCycleHooks() = default;

  // ---- CMD_INIT, in this order ----
  // The module settings; the result is ignored.
  virtual HRESULT LoadConfiguration(CTankManager&) { return S_OK; }
  // Builds the tank list (CTankManager::AddTank) and fills ids with every tank row's id;
  // a failure ends CMD_INIT with it.
  virtual HRESULT LoadTanksConfiguration(CTankManager&, std::vector<std::int32_t>&) { return S_OK; }
  virtual void ResetCalculated(CTank&, int) {}
  // A failure drops the tank's id from the restored ones.
  virtual HRESULT LoadCalculated(CTank&) { return S_OK; }
  virtual void StartupRestore(CTankManager&, const std::vector<std::int32_t>&) {}
  // A tank's reconciliation set-up, at the end of its initialisation.
  virtual void SetupReconciliation(CTank&) {}

  // The tank's state file; a failure counts the tank as not saved.
  virtual HRESULT SaveCalculated(CTank&) { return S_OK; }

  // ---- the end of a leak test report event ----
  // The end time of the tank's newest passed statistical test, when there is one.
  virtual bool ReadLatestPassedStatisticalTest(std::int32_t, CZemTime*) { return false; }
  // Ends the tank's leak-detected alarm when the report ended after it was raised.
  virtual void EndLeakAlarmAfterReport(CTank&, CZemTime) {}

  // ---- worker pass ----
  // The result is the Status of NewData (0: nothing to announce).
  virtual std::uint32_t ProcessProbeData(CTank&, std::uint32_t) { return 0; }
  virtual void PublishData(CTank&) {}

  // ---- acting second ----
  virtual void CheckPeriodEnds(CTankManager&) {}
  // Per tank, in this order (steps 4 and 5 are the manager's own):
  virtual void StoreInventoryIfRequested(CTankManager&, CTank&) {}
  virtual bool DataDeadlineExpired(CTank&) { return false; }  // then ProcessProbeData(kDataDeadlinePass)
  virtual bool UpdateDensityIfDue(CTank&) { return false; }   // true when the update ran
  virtual void CheckThresholdAlarms(CTank&) {}
  virtual void GroupStep(CTankManager&, CTank&) {}
  virtual void SaveIfDue(CTank&) {}
  // The minute work of one tank (one tank per acting second).
  virtual void MinuteStep(CTankManager&, CTank&) {}
};

}  // namespace zem::tanks
