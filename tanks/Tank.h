// CTank: the object of one tank, in one of two roles.
//
//  - Live tank: made by the tank list load, owned by the manager's list. It holds the
//    set-up (TankSetup), the live measurement (TankMeasurement), the calculated state
//    (TankCalculatedState) and two published copies of the last two, which readers take
//    under the publish lock without touching the live records.
//  - Client copy: made for a client from the live tank's publication (CopyPublished). It
//    holds a counted reference to its live tank and reads nothing more of it except on
//    DataUpdate and the live operations, which fail with E_FAIL once the manager has
//    taken the live tank out of its list (released).
//
// Locks: the data lock guards the pending-flag word only; the publish lock guards the
// published copies only; the two are never held together. Everything else of a live
// tank is read and written with the manager's tank-list lock held.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "common/interfaces/ErrorInfo.h"
#include "platform/com/Object.h"
#include "tanks/TankCalculatedState.h"
#include "tanks/TankConversions.h"
#include "tanks/TankMeasurement.h"
#include "tanks/TankSetup.h"

struct IROWKX;

namespace zem::tanks {

class CTankManager;
class CTankGroup;

// Meter slots as the sinks and the readings number them: 0..3 the further meters, then
// the reference meter.
inline constexpr int kReferenceMeterSlot = 4;
// An unused meter address.
inline constexpr std::uint32_t kNoMeter = 0;

// The IID of ITank (the tank's dispatch interface), for its error-info answer.
extern const IID kTankInterfaceIid;

class CTank final : public com::Object<CTank, ISupportErrorInfo> {
 public:
  CTank();
  // A tank with its identity set (the set-up sets it when it loads the row).
  CTank(std::int32_t id, std::uint32_t probeAddress);

  // ISupportErrorInfo: S_OK for ITank only.
  HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;

  // ---- header ----
  std::int32_t Id() const { return id_; }
  std::uint32_t ProbeAddress() const { return address_; }
  bool IsClientCopy() const { return clientCopy_ != 0; }
  // The live tank: the object itself for a live tank.
  CTank* Source() const { return source_; }
  CTankManager* Manager() const { return manager_; }
  CTankGroup* Group() const { return group_.get(); }
  void SetGroup(CTankGroup* group);
  // Set by the manager when it takes the live tank out of its list.
  void MarkReleased() { released_ = true; }
  bool Released() const { return released_.load(); }

  // ---- records ----
  TankSetup& Setup() { return *setup_; }
  const TankSetup& Setup() const { return *setup_; }
  TankMeasurement& Measurement() { return measurement_; }
  const TankMeasurement& Measurement() const { return measurement_; }
  TankCalculatedState& Calculated() { return calculated_; }
  const TankCalculatedState& Calculated() const { return calculated_; }
  StrappingChart& Chart() { return chart_; }
  TankConversions& Conversions() { return conversions_; }

  // ---- set-up (the tank list load calls it with the manager's lock held) ----
  // Loads the set-up from the tank's row of the tank query and its rows in the further
  // tables: 0, or -1 after logging the set-up error. A failing DataAccess call ends it
  // through the abandoning error hook.
  int LoadSetup(IROWKX* row);
  bool CheckShapeData() const;
  // The configured base density and its factors (measurement and conversions); 0 or -1.
  int SetupProductDensity();

  // ---- life cycle of a live tank ----
  void Initialize(std::int32_t id, CTankManager* manager);
  void PrepareMeasurement();
  void ResetMeasurement();
  // False when a published copy is missing.
  bool PublishData();
  // Missing hysteresis values of the alarm thresholds.
  void DefaultHysteresis();
  // The conversions' store hook: the learned chart of the calibration mode.
  void StoreStrappingChart(const StrappingChart& chart);

  // ---- client copy ----
  // Takes the live tank's publication; nothing happens when it has none, or when this
  // object is a live tank itself.
  void CopyPublished(CTank& live);
  // Refreshes the copy from the live records: S_OK (nothing on a live tank); E_FAIL once
  // the live tank is released.
  HRESULT DataUpdate();
  // Runs a live operation on the live tank under the manager's tank-list lock: the
  // operation's result, E_FAIL once the live tank is released.
  HRESULT OnLiveTank(const std::function<HRESULT(CTank&)>& operation);

  // ---- meters ----
  // Slot 0..3: further meters; kReferenceMeterSlot: the reference meter.
  std::uint32_t MeterAddress(int slot) const;
  void SetMeterAddress(int slot, std::uint32_t address);
  // The meter slot with this address (further meters first, then the reference), or -1.
  int MeterSlotOf(std::uint32_t address) const;

  // ---- the sinks' side and the worker's side of the pending-flag word ----
  void SetPendingFlags(std::uint32_t flags);
  std::uint32_t TakePendingFlags();

  // ---- the spine's per-tank marks ----
  bool LldActivity() const { return measurement_.lldActivity != 0; }
  // The continuous time the lines last became active.
  CZemTime LldActivityStart() const { return calculated_.LastActivity(); }
  // Active: flag set and its start is now (the continuous clock); idle: flag cleared,
  // the start kept.
  void SetLldActivity(bool active);
  void ClearLldActivity() { measurement_.lldActivity = 0; }
  bool NewMinute() const { return newMinute_; }
  void SetNewMinute(bool on) { newMinute_ = on; }
  std::uint8_t RunningMark() const { return calculated_.RunningMark(); }
  void SetRunningMark(std::uint8_t mark) { calculated_.SetRunningMark(mark); }

  std::uint32_t DataStatus() const { return calculated_.DataStatus(); }
  // The published copies (null until Initialize; always null on a client copy). Read
  // them under PublishLock.
  const TankMeasurement* PublishedMeasurement() const { return publishedMeasurement_.get(); }
  const TankCalculatedState* PublishedCalculated() const { return publishedCalculated_.get(); }
  std::mutex& PublishLock() const { return publishLock_; }

 protected:
  ~CTank() override;

 private:
  // The copy's own records from a set-up, a measurement and a calculated state; the
  // chart from the record's section unless given.
  void TakeRecords(const TankSetup& setup, const TankMeasurement& m, const TankCalculatedState& c,
                   const StrappingChart* chart);
  // Id, address, group link, temperature setting and pending flags of the live tank.
  void TakeHeader(CTank& live);

  std::int32_t id_ = 0;
  std::uint32_t address_ = 0;
  std::mutex dataLock_;
  std::uint32_t pending_ = 0;
  std::uint8_t clientCopy_ = 0;
  CTank* source_ = this;
  com::ComPtr<CTank> sourceRef_;  // a client copy's reference to its live tank
  CTankManager* manager_ = nullptr;
  com::ComPtr<CTankGroup> group_;
  std::atomic<bool> released_{false};
  bool newMinute_ = false;

  std::unique_ptr<TankSetup> setup_;
  TankMeasurement measurement_;
  TankCalculatedState calculated_;
  StrappingChart chart_;
  TankConversions conversions_;

  mutable std::mutex publishLock_;
  std::unique_ptr<TankMeasurement> publishedMeasurement_;
  std::unique_ptr<TankCalculatedState> publishedCalculated_;
};

}  // namespace zem::tanks
