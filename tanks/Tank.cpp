// CTank: construction, the live tank's initialisation and publication, the client copy,
// the default hysteresis and the tank's small parts (meters, pending flags, marks).
#include "tanks/Tank.h"

#include <cmath>

#include "common/interfaces/TankUnit.h"
#include "tanks/TankGroup.h"
#include "tanks/TankManager.h"

namespace zem::tanks {

// Brings a live tank's records to a known start, publishes them as a pair for readers, and builds
// client copies from that pair. Initialize allocates the published copies, then PrepareMeasurement
// fills the live records and ends in PublishData. CopyPublished takes a snapshot under the live
// tank's publish lock; OnLiveTank goes the other way and runs an operation on the live tank under
// the manager's lock. The pending-flag word has its own lock, apart from the records.
const IID kTankInterfaceIid = ITank::kIid;

namespace {
// The first wait for data after a set-up is twice the usual one.
constexpr std::uint32_t kFirstNoDataDeadlineMs = 120000;
constexpr std::uint32_t kFirstSaveDeadlineMs = 780000;
constexpr float kNoSample = std::numeric_limits<float>::quiet_NaN();
}  // namespace

// Members are built in the order the header declares them, so setup_ and chart_ must stay declared
// above conversions_, whose constructor dereferences setup_.
CTank::CTank() : setup_(std::make_unique<TankSetup>()), conversions_(*setup_, chart_) {
  conversions_.SetStoreStrappingChart([this](const StrappingChart& chart) { StoreStrappingChart(chart); });
}

CTank::CTank(std::int32_t id, std::uint32_t probeAddress) : CTank() {
  id_ = id;
  address_ = probeAddress;
}

CTank::~CTank() = default;

HRESULT CTank::InterfaceSupportsErrorInfo(REFIID riid) { return riid == kTankInterfaceIid ? S_OK : S_FALSE; }

void CTank::SetGroup(CTankGroup* group) { group_ = group; }

// ---- the live tank -----------------------------------------------------------------------

void CTank::Initialize(std::int32_t id, CTankManager* manager) {
  id_ = id;
  manager_ = manager;
  // A failed allocation leaves a null pointer instead of throwing; PublishData then returns false
  // and CopyPublished takes nothing. A second Initialize keeps the copies already there.
  if (!publishedMeasurement_) publishedMeasurement_.reset(new (std::nothrow) TankMeasurement());
  if (!publishedCalculated_) publishedCalculated_.reset(new (std::nothrow) TankCalculatedState());
  if (manager_) conversions_.SetTemperatureReference(manager_->Settings().referenceTemperature);
  PrepareMeasurement();
}

// Publishes twice: inside ResetMeasurement and again at the end, since SetupProductDensity writes
// only the live record. That call must stay after the resets here, which would otherwise wipe the
// configured density, linear factor, base temperature and curve it fills in.
void CTank::PrepareMeasurement() {
  TankMeasurement& m = measurement_;
  conversions_.PrepareCorrectionTable();
  m.cylinderPartVolume = conversions_.CylinderPartVolume();

  m.numberOfThermistors = 0;
  m.thermistorPosition.fill(kNoValue);
  m.numberOfFloats = 0;
  m.staticStatus = 1;  // the first probe pass reads everything
  m.productErrCount = m.waterErrCount = m.temperatureErrCount = 1;

  for (double* v : {&m.productLevel, &m.fineProductLevel, &m.waterLevel, &m.productDensity, &m.productBaseDensity,
                    &m.averageTemperature, &m.grossTankVolume, &m.waterVolume, &m.grossProductVolume,
                    &m.netTankVolume, &m.netProductVolume, &m.productWeight, &m.ullage})
    *v = kNoValue;

  // In calibration mode the sales are unknown until their status has been asked for; otherwise
  // they count up from zero.
  if (setup_->calibrationMode) {
    m.sales = m.salesCompensated = kNoValue;
    SetPendingFlags(TANK_DATA_SALES_STATUS);  // the first pass asks the sales status
  } else {
    m.sales = m.salesCompensated = 0.0;
  }

  m.pumpsActive = 0;
  m.snapshotTime = GetClassZEMTime();
  m.snapshot.fill(kNoValue);
  m.snapshotFlags = 0;
  m.configuredBaseDensity = m.measuredDensity = m.linearTemperatureFactor = kNoValue;
  m.levelTrendState = 0;
  m.trendScore = 0;
  // NaN marks an unused history entry, so it cannot pass for a real reading of zero.
  m.history.fill({kNoSample, kNoSample, kNoSample, kNoSample, kNoSample, {}});

  m.lpgCurve = TankConversions::kNoLpgCurve;
  conversions_.ResetLpgCurve();
  m.secondCycle = 0;

  for (DensityMeterReading& d : m.densityMeter) {
    d.value = d.level = d.temperature = kNoValue;
    d.status = 7;
    d.errCount = 0;
    d.checkStatus = kDensityNoReading;
  }
  m.measuredDensity = m.measuredAefDensity = m.aefTemperature = kNoValue;

  m.noDataDeadline.Start(kFirstNoDataDeadlineMs);

  ResetMeasurement();
  if (manager_) manager_->Hooks().SetupReconciliation(*this);

  m.baseTemperature = kNoValue;
  m.lldActivity = 0;
  m.capability = 0x80000000u;
  m.lowestGoodTemperature = kNoValue;

  m.historyDeadline.Start(1);  // the first sample is due at once
  m.stateSaveDeadline.Start(kFirstSaveDeadlineMs);

  SetupProductDensity();
  PublishData();
}

// Narrower than PrepareMeasurement: product density, base density and ullage keep their values, as
// do each meter's level, temperature and status.
void CTank::ResetMeasurement() {
  TankMeasurement& m = measurement_;
  m.rawProductLevel = m.rawFineProductLevel = m.rawWaterLevel = kNoValue;
  m.temperature.fill(kNoValue);
  for (DensityMeterReading& d : m.densityMeter) d.value = kNoValue;
  for (double* v : {&m.productLevel, &m.fineProductLevel, &m.waterLevel, &m.averageTemperature, &m.grossTankVolume,
                    &m.waterVolume, &m.grossProductVolume, &m.netProductVolume, &m.netTankVolume, &m.productWeight})
    *v = kNoValue;
  PublishData();
}

// The fields are copied whatever the result, so a caller that needs a valid density must check the
// return value.
int CTank::SetupProductDensity() {
  const int result = conversions_.SetupProductDensity();
  const TankConversions::ProductDensity& d = conversions_.Density();
  TankMeasurement& m = measurement_;
  m.configuredBaseDensity = d.configuredBaseDensity;
  m.productBaseDensity = d.configuredBaseDensity;
  m.productDensity = kNoValue;  // until a measured density replaces it
  m.linearTemperatureFactor = d.linearCoefficient;
  m.baseTemperature = d.baseTemperature;
  m.lpgCurve = static_cast<std::uint32_t>(conversions_.LpgCurve());
  return result;
}

// Both copies change under one lock, so a reader holding it sees a measurement and a calculated
// state of the same moment.
bool CTank::PublishData() {
  std::lock_guard lock(publishLock_);
  if (!publishedMeasurement_ || !publishedCalculated_) return false;
  // The chart goes into the calculated record before that record is copied, because CopyPublished
  // passes no chart and TakeRecords unpacks it from there.
  calculated_.StoreChart(chart_);
  *publishedMeasurement_ = measurement_;
  *publishedCalculated_ = calculated_;
  return true;
}

void CTank::StoreStrappingChart(const StrappingChart&) {
  // The learned chart is stored by the automatic chart calibration, which fills this in.
}

void CTank::DefaultHysteresis() {
  static constexpr int kClassOfSlot[kAlarmThresholdSlots] = {1, 2, 21, 4, 5, 6, 7, 8, 9, 22};
  for (int slot = 0; slot < kAlarmThresholdSlots; ++slot) {
    TankThreshold& t = setup_->alarmThresholds[static_cast<std::size_t>(slot)];
    // A slot without a threshold value stays unset, and a hysteresis already configured is kept.
    if (std::isnan(t.value) || !std::isnan(t.hysteresis)) continue;
    const int cls = kClassOfSlot[slot];
    if (cls == 1 || cls == 2) {
      t.hysteresis = 0.5;
    } else if (cls == 21 || cls == 22) {
      t.hysteresis = 3.0;
    } else if (t.flags & 0x2) {  // the value is a volume: one length unit of chart volume
      // The width follows the chart at the threshold. For classes 6 and 7 it is measured upward:
      // if 10000 lies at level 1200 and level 1201 holds 10012, the hysteresis is 12. The other
      // classes measure downward, from level 1199.
      const double level = conversions_.Volume2Level(t.value);
      t.hysteresis = (cls == 6 || cls == 7) ? conversions_.Level2Volume(level + 1.0) - t.value
                                            : t.value - conversions_.Level2Volume(level - 1.0);
    } else {
      t.hysteresis = 1.0;
    }
  }
}

// ---- the client copy ---------------------------------------------------------------------

void CTank::TakeRecords(const TankSetup& setup, const TankMeasurement& m, const TankCalculatedState& c,
                        const StrappingChart* chart) {
  *setup_ = setup;
  measurement_ = m;
  calculated_ = c;
  if (chart) chart_ = *chart;
  else calculated_.LoadChart(&chart_);
  // CopyPublished does not run SetupProductDensity, so the copy's conversions get their density
  // factors back from the measurement that carries them.
  TankConversions::ProductDensity& d = conversions_.Density();
  d.configuredBaseDensity = m.configuredBaseDensity;
  d.linearCoefficient = m.linearTemperatureFactor;
  d.baseTemperature = m.baseTemperature;
}

void CTank::TakeHeader(CTank& live) {
  id_ = live.id_;
  address_ = live.address_;
  group_ = live.group_;
  conversions_.SetTemperatureReference(live.conversions_.TemperatureReference());
  // The pending flags: the live tank's data lock, then this one's, never both at once.
  std::uint32_t pending;
  {
    // The flags are copied, not taken: the live tank keeps them for its own TakePendingFlags.
    std::lock_guard lock(live.dataLock_);
    pending = live.pending_;
  }
  std::lock_guard lock(dataLock_);
  pending_ = pending;
}

void CTank::CopyPublished(CTank& live) {
  if (&live == this || publishedMeasurement_ || publishedCalculated_) return;  // a live tank is no copy
  {
    // This lock covers the two published copies only. The set-up read below and the header fields
    // fall under the manager's tank-list lock, which the caller must hold.
    std::lock_guard lock(live.publishLock_);
    // Returning here leaves the object unmarked: clientCopy_ stays 0 and source_ still points to
    // itself.
    if (!live.publishedMeasurement_ || !live.publishedCalculated_) return;
    manager_ = live.manager_;
    TakeRecords(*live.setup_, *live.publishedMeasurement_, *live.publishedCalculated_, nullptr);
  }
  clientCopy_ = 1;
  source_ = &live;
  // The counted reference keeps source_ valid after the manager drops the live tank. A live tank
  // leaves it null, as a reference to itself would keep it alive forever.
  sourceRef_ = &live;
  // Called after the publish lock is released, because TakeHeader takes the live tank's data lock
  // and the two are never held together.
  TakeHeader(live);
}

HRESULT CTank::OnLiveTank(const std::function<HRESULT(CTank&)>& operation) {
  if (source_->Released()) return E_FAIL;  // its manager may be gone with it
  if (!manager_) return operation(*source_);
  CTankManager::TankListLock lock(*manager_);
  // Checked again because the live tank may have been released while this call waited for the list
  // lock.
  if (source_->Released()) return E_FAIL;
  return operation(*source_);
}

// ---- meters, pending flags, marks --------------------------------------------------------

std::uint32_t CTank::MeterAddress(int slot) const {
  // Slots other than 0..4 are not checked: the -1 of DensitySlotOf would become a huge index, so
  // callers must rule it out first.
  if (slot == kReferenceMeterSlot) return setup_->referenceDensityMeter;
  return setup_->densityMeters[static_cast<std::size_t>(slot)];
}

void CTank::SetMeterAddress(int slot, std::uint32_t address) {
  if (slot == kReferenceMeterSlot) setup_->referenceDensityMeter = address;
  else setup_->densityMeters[static_cast<std::size_t>(slot)] = address;
}

void CTank::SetPendingFlags(std::uint32_t flags) {
  std::lock_guard lock(dataLock_);
  pending_ |= flags;
}

// Reading and clearing under one lock means a flag set by another thread is either returned now or
// kept for the next call, never lost.
std::uint32_t CTank::TakePendingFlags() {
  std::lock_guard lock(dataLock_);
  const std::uint32_t flags = pending_;
  pending_ = 0;
  return flags;
}

void CTank::SetLldActivity(bool active) {
  measurement_.lldActivity = active ? 1 : 0;
  // Each call with active set moves the start to now, even if the tank was active already, so
  // repeating it restarts the measured time.
  if (active) calculated_.SetLastActivity(GetClassContinueTime());
}

}  // namespace zem::tanks
