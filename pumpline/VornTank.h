// CVORNTank: a tank as the pump line control sees it. It mirrors the tank inventory's
// data (from tank messages), keeps the off flag that takes its pumps out of service and
// its pump state (1 not selected, 2 selected, 3 pumping), which it publishes with OnTank.
//
// The segments that use the tank hold references on it; the last Release takes it out
// of the manager's tank table and destroys it (the count follows
// platform/com/ReferenceCount.h: pinned from then on, a Release past zero aborts). The
// manager destroys (delete) a tank that no segment took (count 0). The data fields change on the worker; pump state, off flag and the
// configuration cache are read from other threads too.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/com/ReferenceCount.h"
#include "pumpline/VornMessage.h"
#include "pumpline/VornOwner.h"

namespace zem::vorn {

// Inputs of the pump state machine.
enum TankInput : int {
  kTankDeselected = 1,  // a segment was deselected
  kTankSelected = 2,    // a segment was selected, or a pump stopped
  kTankPumpOn = 3,      // a pump started, or a segment was selected while pumping
};

class CVORNTank {
 public:
  CVORNTank(IVornOwner& owner, std::int32_t id);
  ~CVORNTank() = default;
  CVORNTank(const CVORNTank&) = delete;
  CVORNTank& operator=(const CVORNTank&) = delete;

  void AddRef() { refs_.AddRef(); }
  void Release();
  std::uint32_t RefCount() const { return refs_.Load(); }

  std::int32_t Id() const { return id_; }
  int PumpState() const { return pumpState_.load(); }
  bool Off() const { return off_.load() != 0; }
  std::uint32_t DataStatus() const { return dataStatus_.load(); }
  double ProductLevel() const { return productLevel_; }
  double GrossTankVolume() const { return grossVolume_; }
  double WaterLevel() const { return waterLevel_; }
  double WaterVolume() const { return waterVolume_; }

  // The pump state machine; fires OnTank when the state changes. Returns the new state.
  int OnTank(int input);
  // A tank message for this tank: data and off flag (other tanks' messages change nothing).
  void OnData(const VornMessage& message);

  // Configuration read through the tank inventory, cached until ResetCache.
  double MaxCapacity();
  double LevelAtVolume(double volume);
  // 1 when the tank's inventory uses pump data, 0 when not, -1 when not known.
  int IsReconciliated();
  void ResetCache();

 private:
  IVornOwner& owner_;
  const std::int32_t id_;
  com::ReferenceCount refs_;
  std::atomic<int> pumpState_{1};
  int runningCount_ = 0;
  std::atomic<int> off_{0};
  std::atomic<double> maxCapacity_;
  std::atomic<int> usesPumpData_{-1};
  std::atomic<std::uint32_t> dataStatus_{0};
  double productLevel_, grossVolume_, waterLevel_, waterVolume_;
};

}  // namespace zem::vorn
