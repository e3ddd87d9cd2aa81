// Probe processing: a tank's probe, meter and sales readings become its levels, volumes,
// temperature, net volume and history, with the thermistor-broken and tank-down events,
// and the detectors run after it in a fixed order. The result is a TankDataFlags word
// (the Status of NewData).
//
// A property call that fails after the probe or meter was fetched (a unit that lost its
// device) writes nothing: the field keeps its previous value.
#pragma once

#include <cstdint>

#include "common/interfaces/Pnethub.h"
#include "common/interfaces/SalesUnit.h"
#include "tanks/TankUnitSettings.h"

namespace zem::tanks {

class CTank;

// What probe processing reaches besides the tank: the probe network host (null: nothing
// is processed), the sales manager (may be null), the module settings and the site state.
struct ProbeLinks {
  IPNetHost* pnet = nullptr;
  ISalesManager* sales = nullptr;
  const TankUnitSettings* settings = nullptr;
  bool siteOpen = true;
};

// The later detectors and stores that probe processing calls, in its order; each does
// nothing until its part of the tank inventory fills it.
class ProbeSteps {
 public:
  virtual ~ProbeSteps() = default;
  virtual void EvaluateReferenceMeter(CTank&) {}
  virtual void EvaluateDensityMeters(CTank&) {}
  virtual void UpdateProductDensity(CTank&) {}
  virtual void SetSalesTotals(CTank&, double /*totalizer*/, double /*compensated*/, std::int32_t /*dataType*/) {}
  virtual void SetPumpActivity(CTank&, std::int32_t /*status*/) {}
  virtual bool IsGroupLeader(CTank&) { return true; }
  virtual void TakeGroupSnapshot(CTank&) {}
  virtual void CheckLevelDelivery(CTank&) {}
  virtual void CheckTheft(CTank&, bool /*siteOpen*/) {}
  virtual void CheckUnexpectedSale(CTank&) {}
  virtual void EndUnexpectedSale(CTank&) {}
  // The tank's state file.
  virtual void SaveCalculated(CTank&) {}
};

std::uint32_t ProcessProbeData(CTank& tank, const ProbeLinks& links, ProbeSteps& steps, std::uint32_t flags);

// The computing steps (the tank-list lock held).
void ApplyLevelOffsets(CTank& tank);
void ComputeVolumes(CTank& tank);
void EvaluateThermistors(CTank& tank, const TankUnitSettings& settings);
void ComputeNetVolumes(CTank& tank);
// True when a sample was taken.
bool SampleHistory(CTank& tank);
void UpdateLevelTrend(CTank& tank, const TankUnitSettings& settings, bool siteOpen);
// The index (0..9) of the history's lowest (mode 0) or highest (mode 1) volume.
std::int32_t HistoryExtremeIndex(CTank& tank, int mode);
// Debug record 6: the tank's levels, volumes, temperature and sales.
void WriteTankDebugRecord(CTank& tank);

}  // namespace zem::tanks
