/*
 * Turns one tank's probe, density meter and sales readings into levels, volumes, temperature and
 * history, then runs the alarm and detection steps on them. ProcessProbeData drives the pass: the
 * read helpers fill the tank's TankMeasurement, and TankDownAndUp turns error counts and status
 * codes into DataStatus bits. The computing steps run only while the low two of those bits are
 * clear. Each builds on values that earlier ones stored in the measurement, so their order
 * matters: offsets, volumes, thermistor choice, net volumes, then history and trend.
 */
#include "tanks/ProbeProcessing.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/ComErrorHook.h"
#include "common/interfaces/TankUnit.h"
#include "platform/log/Log.h"
#include "tanks/Tank.h"
#include "tanks/TankDebugRecord.h"
#include "tanks/TankEvents.h"
#include "tanks/ThresholdAlarms.h"

namespace zem::tanks {
namespace {

constexpr std::uint32_t kHistoryPeriodMs = 60000;
constexpr std::uint32_t kIdleHistoryPeriodMs = 3000;
constexpr double kBadPosition = 1e-05;
constexpr std::uint32_t kTimedLeakTestRunning = 0x20;
constexpr std::uint32_t kLeakTestProbeFailed = 0x8008;

// A property read that writes the field only when the call succeeds. The value is taken
// by reference: it is read after the call has filled it.
template <class Value, class Field>
void Take(HRESULT hr, const Value& value, Field* field) {
  if (SUCCEEDED(hr)) *field = static_cast<Field>(value);
}

template <class Device>
void ReadMeter(Device* meter, DensityMeterReading& d) {
  // One v and one i serve all the reads, because Take stores a value only after its own call has
  // succeeded.
  double v = 0.0;
  std::int32_t i = 0;
  Take(meter->get_Density(&v), v, &d.value);
  Take(meter->get_DensityLevel(&v), v, &d.level);
  Take(meter->get_DensityTemperature(&v), v, &d.temperature);
  Take(meter->get_DensityStatusCode(&i), i, &d.status);
  Take(meter->get_DensityErrCounter(&i), i, &d.errCount);
  Take(meter->get_DensityMeasureTime(&i), i, &d.measureTime);
}

// Reads what describes the probe rather than its current readings. Clearing staticStatus at the
// end keeps later passes from repeating this until the probe is lost or new static data is
// flagged.
void ReadStaticData(CTank& tank, IRegularProbe* probe) {
  TankMeasurement& m = tank.Measurement();
  std::int32_t c = 0;
  if (SUCCEEDED(probe->get_Capability(&c))) {
    // Bits 0 and 1 are rebuilt from the probe's bits 1 and 2, so a probe value of 6 gives 3 here.
    // The top bit is cleared and the remaining bits are kept.
    std::uint32_t cap = m.capability & ~0x80000003u;
    if (c & 0x2) cap |= 0x1;
    if (c & 0x4) cap |= 0x2;
    m.capability = cap;
  }
  std::int32_t n = 0;
  // If the probe does not answer, the count from the previous read is used; the clamp then keeps
  // the index inside the position array.
  if (FAILED(probe->get_NumberOfThermistors(&n))) n = static_cast<std::int32_t>(m.numberOfThermistors);
  if (n > kThermistors) n = kThermistors;
  int count = 0;
  for (int i = 0; i < n; ++i) {
    double p = kNoValue;
    probe->get_ThermistorPosition(static_cast<std::uint32_t>(i), &p);
    // The list ends at the first missing or near-zero position. In the last place that is the
    // expected bottom thermistor, so only an earlier one is logged. Five thermistors with the last
    // at 0 give a count of 4.
    if (std::isnan(p) || p <= kBadPosition) {
      if (i != n - 1) logMessage(LOG_PRI_ERR, "tank %d: probe thermistor %d reports bad position", tank.Id(), i);
      break;
    }
    m.thermistorPosition[static_cast<std::size_t>(count++)] = p;
  }
  // Slots past the count are emptied so that values of an earlier, longer list cannot remain.
  for (int i = count; i < kThermistors; ++i) {
    m.thermistorPosition[static_cast<std::size_t>(i)] = kNoValue;
    m.temperature[static_cast<std::size_t>(i)] = kNoValue;
  }
  // A probe reports its bottom thermistor last, at height 0; slot 5 holds it.
  if (count < n) m.thermistorPosition[kThermistors - 1] = 0.0;
  // The bottom thermistor is not counted, which is why ReadTemperatures can use this count as its
  // index.
  m.numberOfThermistors = static_cast<std::uint32_t>(count);
  std::int32_t floats = 0;
  Take(probe->get_NumberOfFloats(&floats), floats, &m.numberOfFloats);
  m.staticStatus = 0;
}

void ReadProduct(IRegularProbe* probe, TankMeasurement& m) {
  double v = 0.0;
  std::int32_t i = 0;
  Take(probe->get_ProductLevel(1, &v), v, &m.rawFineProductLevel);
  Take(probe->get_ProductLevel(0, &v), v, &m.rawProductLevel);
  Take(probe->get_ProductStatusCode(&i), i, &m.productStatus);
  Take(probe->get_ProductErrCounter(&i), i, &m.productErrCount);
  Take(probe->get_ProductMeasureTime(&i), i, &m.productMeasureTime);
}

void ReadWater(IRegularProbe* probe, TankMeasurement& m, bool withFloat) {
  double v = 0.0;
  std::int32_t i = 0;
  Take(probe->get_WaterLevel(&v), v, &m.rawWaterLevel);
  Take(probe->get_WaterStatusCode(&i), i, &m.waterStatus);
  // Without a float the count must be 0, since a nonzero count makes ProcessProbeData read the
  // water again on every connected probe pass.
  if (withFloat) Take(probe->get_WaterErrCounter(&i), i, &m.waterErrCount);
  else m.waterErrCount = 0;
  Take(probe->get_WaterMeasureTime(&i), i, &m.waterMeasureTime);
}

// True when a thermistor's temperature is missing.
bool ReadTemperatures(IRegularProbe* probe, TankMeasurement& m) {
  bool missing = false;
  const std::uint32_t count = m.numberOfThermistors;
  for (std::uint32_t i = 0; i < count; ++i) {
    double t = kNoValue;
    // A failed call leaves the previous temperature in place, so a thermistor counts as missing
    // only if the stored value is NaN.
    Take(probe->get_Temperature(i, &t), t, &m.temperature[i]);
    if (std::isnan(m.temperature[i])) missing = true;
  }
  // With a count of 4, index 4 is the bottom thermistor, and its temperature goes to the last slot
  // beside its position.
  double bottom = 0.0;
  // With six thermistors the probe refuses index 6: slot 5 keeps the sixth one's value.
  Take(probe->get_Temperature(count, &bottom), bottom, &m.temperature[kThermistors - 1]);
  std::int32_t i = 0;
  Take(probe->get_TemperatureStatusCode(&i), i, &m.temperatureStatus);
  Take(probe->get_TemperatureErrCounter(&i), i, &m.temperatureErrCount);
  Take(probe->get_TemperatureMeasureTime(&i), i, &m.temperatureMeasureTime);
  return missing;
}

// Raises a probe event (thermistor broken, tank down) of the tank, logged with its name
// when given: its id, or 0.
std::int32_t RaiseProbeEvent(CTank& tank, std::int32_t eventClass, std::int32_t type, const char* what) {
  std::int32_t id = 0;
  RunAbandonable([&] {
    com::ComPtr<IEventManager> manager = CreateTankEventManager();
    if (!manager) return;
    EndActiveEvent(manager.get(), type, kTankSourceType, tank.Id(), 0);
    com::ComPtr<IEvent> event;
    CheckEventCall(manager->Create(0, event.put()), manager.get(), IEventManager::kIid);
    if (!event) return;
    if (what) logMessage(LOG_PRI_NOTICE, "Tank %d raise event %s", tank.Id(), what);
    PutTankKey(event.get(), eventClass, type, tank.Id());
    PutStartTimes(event.get(), GetClassZEMTime());
    CheckEventCall(event->Begin(), event.get(), IEvent::kIid);
    std::int32_t made = 0;
    CheckEventCall(event->get_Id(&made), event.get(), IEvent::kIid);
    // Assigned last, so a sequence abandoned earlier returns 0 and the caller can raise the event
    // on a later pass.
    id = made;
  });
  return id;
}

// Ends a probe event by its id: true when the id is to be forgotten (ended, unknown, or
// no event manager); false when an event call failed (a later pass tries again).
bool EndProbeEvent(CTank& tank, std::int32_t id, std::int32_t eventClass, std::int32_t type, const char* what) {
  const HRESULT hr = RunAbandonable([&]() -> HRESULT {
    com::ComPtr<IEventManager> manager = CreateTankEventManager();
    // S_OK here tells the caller to drop the id; only an abandoned sequence yields a failure.
    if (!manager) return S_OK;
    com::ComPtr<IEvent> event;
    if (FAILED(manager->Create(id, event.put())) || !event) {
      logMessage(LOG_PRI_WARNING, "Tank %d Event %d doesn't exist.", tank.Id(), id);
      return S_OK;
    }
    if (what) logMessage(LOG_PRI_NOTICE, "Tank %d close event %s", tank.Id(), what);
    PutTankKey(event.get(), eventClass, type, tank.Id());
    PutEndTimes(event.get(), GetClassZEMTime());
    CheckEventCall(event->End(), event.get(), IEvent::kIid);
    return S_OK;
  });
  return SUCCEEDED(hr);
}

// The held id serves as the state: an event is raised only when none is held and ended only when
// one is, so repeated passes with the same finding do nothing.
void ThermistorEvent(CTank& tank, ProbeSteps& steps, bool missing) {
  TankCalculatedState& c = tank.Calculated();
  // While the temperature status reports an error, the readings decide nothing and a held event
  // stays open.
  if (tank.Measurement().temperatureStatus != 0) return;
  const auto held = static_cast<std::int32_t>(c.ThermistorEventId());
  if (missing && held == 0) {
    const std::int32_t id = RaiseProbeEvent(tank, 10, kEventThermistorBroken, "thermistor broken");
    // Nothing is stored without an id, so the next temperature read tries again.
    if (id == 0) return;
    c.SetThermistorEventId(static_cast<std::uint32_t>(id));
    steps.SaveCalculated(tank);
  } else if (!missing && held != 0) {
    if (!EndProbeEvent(tank, held, 10, kEventThermistorBroken, "thermistor broken")) return;
    c.SetThermistorEventId(0);
    steps.SaveCalculated(tank);
  }
}

// Separates a tank that is down from one with a mere warning. With a limit of 3, one product error
// sets only the warning, while three set both.
void TankDownAndUp(CTank& tank, const ProbeLinks& links, ProbeSteps& steps, bool alarmAllowed) {
  const TankMeasurement& m = tank.Measurement();
  TankCalculatedState& c = tank.Calculated();
  const std::uint32_t limit = links.settings->badReadingLimit;
  bool down = m.staticStatus != 0;
  bool warning = down;
  if (m.productErrCount >= limit) down = true;
  if (m.productErrCount > 0 || m.productStatus != 0 || std::isnan(m.rawProductLevel)) warning = true;
  if (tank.Setup().waterFloatType == 1) {
    // Fewer than two floats takes the tank down without setting the warning by itself.
    if (m.waterErrCount >= limit || m.numberOfFloats < 2) down = true;
    if (m.waterErrCount > 0 || m.waterStatus != 0) warning = true;
  }
  if (m.temperatureErrCount >= limit) down = true;
  if (m.temperatureErrCount > 0 || m.temperatureStatus != 0) warning = true;
  if (tank.MeterAddress(kReferenceMeterSlot) != kNoMeter) {
    const DensityMeterReading& r = m.densityMeter[kReferenceMeterSlot];
    if (r.errCount >= limit) down = true;
    if (r.errCount > 0 || r.status != 0) warning = true;
  }

  // This copy holds the status before the pass, so the log lines and the up time below belong to
  // the change of state and not to every pass.
  const std::uint32_t status = c.DataStatus();
  if (down) {
    if (!(status & TANK_STATUS_PROBE_DOWN))
      logMessage(LOG_PRI_NOTICE, "Tank %d is going down%c", tank.Id(), alarmAllowed ? '.' : '!');
    c.SetDataStatus(c.DataStatus() | TANK_STATUS_PROBE_DOWN);
    // A running timed leak test learns of the probe failure through its condition flags.
    if (status & kTimedLeakTestRunning) c.SetAlarmBits(c.AlarmBits() | kLeakTestProbeFailed);
    // A tank can be down without an event. As long as no id is held, each later pass that finds it
    // down and allows the alarm tries to raise one.
    if (alarmAllowed && c.TankDownEventId() == 0 && !(status & 0x400000)) {
      const std::int32_t id = RaiseProbeEvent(tank, 6, kEventTankDown, nullptr);
      if (id != 0) {
        c.SetTankDownEventId(id);
        steps.SaveCalculated(tank);
      }
    }
  } else {
    if (status & TANK_STATUS_PROBE_DOWN) {
      c.SetProbeUpTime(GetClassContinueTime());
      logMessage(LOG_PRI_NOTICE, "Tank %d is going up.", tank.Id());
    }
    c.SetDataStatus(c.DataStatus() & ~TANK_STATUS_PROBE_DOWN);
    // The event is handled apart from the status bit: if ending it fails, the id stays and a later
    // pass retries, although the tank already counts as up.
    if (const std::int32_t held = c.TankDownEventId(); held != 0) {
      if (EndProbeEvent(tank, held, 6, kEventTankDown, nullptr)) {
        c.SetTankDownEventId(0);
        steps.SaveCalculated(tank);
      }
    }
  }
  // Set or cleared on each pass, independently of the down bit; either of the two stops the
  // computing steps in ProcessProbeData.
  c.SetDataStatus(warning ? c.DataStatus() | 0x2u : c.DataStatus() & ~0x2u);
}

void ReadSales(CTank& tank, const ProbeLinks& links, ProbeSteps& steps, bool pumpActivity) {
  double totalizer = kNoValue, compensated = kNoValue, sale = 0.0, saleCompensated = 0.0;
  std::int32_t dataType = 0;
  // A failed call leaves the stored totals and the pump activity as they were.
  if (FAILED(links.sales->Sale(tank.Id(), &totalizer, &compensated, &sale, &saleCompensated, &dataType))) return;
  steps.SetSalesTotals(tank, totalizer, compensated, dataType);
  // The caller that handles sales status passes false, because it asks for the pump status itself
  // right afterwards.
  if (pumpActivity && dataType == 1) steps.SetPumpActivity(tank, 0);
}

}  // namespace

// The flags say which data is new, and the result says which groups were handled. Reading comes
// first, then the down and up decision, then the computing and the detectors. Without a probe
// network or settings nothing is touched and 0 is returned.
std::uint32_t ProcessProbeData(CTank& tank, const ProbeLinks& links, ProbeSteps& steps, std::uint32_t flags) {
  if (!links.pnet || !links.settings) return 0;
  TankMeasurement& m = tank.Measurement();
  TankCalculatedState& c = tank.Calculated();
  const TankSetup& setup = tank.Setup();
  bool connected = true;
  bool alarmAllowed = true;
  std::uint32_t result = 0;
  const bool probeBits = (flags & TANK_DATA_PROBE_INPUT) != 0;

  com::ComPtr<IRegularProbe> probe;
  if (probeBits) {
    // Restarted by any probe input, even if the probe then cannot be fetched.
    m.noDataDeadline.Start(kNoDataDeadlineMs);
    if (FAILED(links.pnet->get_RegularProbe(static_cast<std::int32_t>(tank.ProbeAddress()), probe.put())))
      probe = nullptr;
    if (probe) {
      std::int32_t state = 0;
      // A probe that cannot tell its state has lost its device.
      if (FAILED(probe->get_ConnectState(&state))) state = 0;
      // Zero or a negative state means disconnected. State -1 also holds back the tank-down event
      // unless bit 0x1 of the threshold flags is set; the tank still goes down.
      if (state <= 0) connected = false;
      if (state == -1 && !(setup.thresholdClass20Flags & 0x1)) alarmAllowed = false;
    }
  }
  if ((flags & TANK_DATA_CONNECTION) || (probeBits && !connected)) {
    m.staticStatus = 1;
    tank.ResetMeasurement();
    probe = nullptr;
  }
  if (!probe || !connected) {
    // Passes without probe input also come here, as they never fetch a probe. The 1 makes the next
    // pass with a connected probe read the static data again, and a probe pass treats it as down.
    m.staticStatus = 1;
    result = TANK_DATA_NO_PROBE_DATA;
  } else {
    if ((flags & TANK_DATA_NO_PROBE_DATA) || m.staticStatus != 0) {
      ReadStaticData(tank, probe.get());
      result = TANK_DATA_NO_PROBE_DATA;
    }
    // A group whose last read carried errors is read again even when its flag is absent, so its
    // error count can change; water and temperature follow the same rule.
    if ((flags & TANK_DATA_PRODUCT) || m.productErrCount != 0) {
      ReadProduct(probe.get(), m);
      result |= TANK_DATA_PRODUCT;
    }
    if ((flags & TANK_DATA_WATER) || m.waterErrCount != 0) {
      ReadWater(probe.get(), m, setup.waterFloatType != 0);
      result |= TANK_DATA_WATER;
    }
    if ((flags & TANK_DATA_TEMPERATURE) || m.temperatureErrCount != 0) {
      const bool missing = ReadTemperatures(probe.get(), m);
      result |= TANK_DATA_TEMPERATURE;
      ThermistorEvent(tank, steps, missing);
    }
  }
  probe = nullptr;

  const std::uint32_t reference = tank.MeterAddress(kReferenceMeterSlot);
  if ((flags & TANK_DATA_REFERENCE_DENSITY) && reference != kNoMeter) {
    com::ComPtr<IDensityMeter> meter;
    if (SUCCEEDED(links.pnet->get_DensityMeter(static_cast<std::int32_t>(reference), meter.put())) && meter) {
      ReadMeter(meter.get(), m.densityMeter[kReferenceMeterSlot]);
      // The meter reference is given up before the step runs, as the probe's was above.
      meter = nullptr;
      steps.EvaluateReferenceMeter(tank);
      result |= TANK_DATA_REFERENCE_DENSITY;
    }
  }

  // Has to follow the reads above, because it judges the error counts they have just stored, the
  // reference meter's included.
  if (probeBits) TankDownAndUp(tank, links, steps, alarmAllowed);

  if (flags & TANK_DATA_DENSITY) {
    for (int slot = 0; slot < kDensityMeterSlots; ++slot) {
      const std::uint32_t address = tank.MeterAddress(slot);
      // The slots are filled from the front: the first empty one ends the list, and an address
      // behind it would not be read.
      if (address == kNoMeter) break;
      com::ComPtr<IDensityMeter> meter;
      if (SUCCEEDED(links.pnet->get_DensityMeter(static_cast<std::int32_t>(address), meter.put())) && meter) {
        ReadMeter(meter.get(), m.densityMeter[static_cast<std::size_t>(slot)]);
        result |= TANK_DATA_DENSITY;
      }
    }
    steps.EvaluateDensityMeters(tank);
    // New density readings restart the density update with the shortest wait, 1. During a delivery
    // the running deadline is left alone.
    if (setup.expansionCoefficient > 0.0 && !(c.DataStatus() & TANK_STATUS_DELIVERY)) {
      WindowTickDeadline due = c.DensityUpdateDeadline();
      due.Start(1);
      c.SetDensityUpdateDeadline(due);
    }
  }

  // Chooses between two sets of detectors: level delivery and theft without pump data, group
  // snapshot and unexpected sale with it.
  const bool usePumpData = setup.calibrationMode != 0;
  if (flags & TANK_DATA_SALES_DATA) {
    if (usePumpData && links.sales) ReadSales(tank, links, steps, true);
    steps.EndUnexpectedSale(tank);
  }
  if ((flags & TANK_DATA_SALES_STATUS) && usePumpData && links.sales) {
    // Missing sales totals are fetched before the pump status is applied.
    if (std::isnan(m.sales) || std::isnan(m.salesCompensated)) ReadSales(tank, links, steps, false);
    std::int32_t status = 0;
    if (SUCCEEDED(links.sales->Status(tank.Id(), &status))) steps.SetPumpActivity(tank, status);
  }

  // With the tank down or in warning, the pass ends here: no volumes, history, trend or threshold
  // alarms are computed from doubtful readings.
  if (c.DataStatus() & 0x3) return result;

  ApplyLevelOffsets(tank);
  ComputeVolumes(tank);
  EvaluateThermistors(tank, *links.settings);
  ComputeNetVolumes(tank);
  steps.UpdateProductDensity(tank);

  // This status bit pauses history, trend, the sale check and the threshold alarms, while levels
  // and volumes above are still updated.
  const bool held = (c.DataStatus() & 0x400000) != 0;
  if (!held && SampleHistory(tank)) {
    UpdateLevelTrend(tank, *links.settings, links.siteOpen);
    if (!usePumpData) {
      // These detectors run once per new history sample, not on every pass. Only the group leader
      // checks for a delivery, but each tank checks for theft.
      if (steps.IsGroupLeader(tank)) steps.CheckLevelDelivery(tank);
      steps.CheckTheft(tank, links.siteOpen);
    }
  }
  if (usePumpData) {
    if (c.DataStatus() & 0x40) {
      steps.EndUnexpectedSale(tank);
    } else {
      steps.TakeGroupSnapshot(tank);
      const double limit = setup.thresholdClass17;
      if (m.pumpsActive == 0 && limit > 0.0 && !(c.DataStatus() & TANK_STATUS_DELIVERY) && !held)
        steps.CheckUnexpectedSale(tank);
      // The bit is read again because the snapshot step receives the tank and may have changed its
      // state.
      if (c.DataStatus() & TANK_STATUS_DELIVERY) steps.EndUnexpectedSale(tank);
    }
  }
  if (!held) CheckThresholdAlarms(tank);
  return result;
}

// ---- the computing steps -------------------------------------------------------------

void ApplyLevelOffsets(CTank& tank) {
  TankMeasurement& m = tank.Measurement();
  const TankSetup& s = tank.Setup();
  m.productLevel = m.rawProductLevel + s.productOffset;
  m.fineProductLevel = m.rawFineProductLevel + s.productOffset;
  // Without a float the level is 0 rather than missing, so the water volume is not treated as
  // unknown. A NaN product level stays NaN through the offset.
  m.waterLevel = s.waterFloatType != 0 ? m.rawWaterLevel + s.waterOffset : 0.0;
}

void ComputeVolumes(CTank& tank) {
  TankMeasurement& m = tank.Measurement();
  TankConversions& conv = tank.Conversions();
  // A missing level counts as volume 0 here, so these fields never pass a NaN level on to the
  // table conversion.
  auto volume = [&](double level) { return std::isnan(level) ? 0.0 : conv.Level2Volume(level); };
  m.grossTankVolume = volume(m.productLevel);
  m.waterVolume = volume(m.waterLevel);
  const double product = m.grossTankVolume - m.waterVolume;
  m.grossProductVolume = std::isnan(product) || product < 0.0 ? 0.0 : product;
  // Both differences stop at 0: with a safe volume of 450 and 500 in the tank the ullage is 0, not
  // -50.
  const double ullage = tank.Setup().safeVolume - m.grossTankVolume;
  m.ullage = std::isnan(ullage) || ullage < 0.0 ? 0.0 : ullage;
}

// Picks the thermistors whose readings can be believed and averages the good ones below the
// product surface. Readings outside the configured range drop out first, then those too far from
// the median.
void EvaluateThermistors(CTank& tank, const TankUnitSettings& settings) {
  TankMeasurement& m = tank.Measurement();
  TankCalculatedState& c = tank.Calculated();
  const int count = static_cast<int>(std::min<std::uint32_t>(m.numberOfThermistors, kThermistors));
  const double maxDiff = settings.maxTemperatureDifference;
  bool bad[kThermistors] = {};
  auto t = [&](int i) { return m.temperature[static_cast<std::size_t>(i)]; };
  auto pos = [&](int i) { return m.thermistorPosition[static_cast<std::size_t>(i)]; };
  for (int i = 0; i < count; ++i)
    bad[i] = std::isnan(pos(i)) || std::isnan(t(i)) || t(i) < settings.minTemperature || t(i) > settings.maxTemperature;

  // The loops below take slots 0 to submerged - 1 as the covered ones, which relies on positions
  // rising with the index. A NaN product level leaves the number at 0.
  int submerged = 0;
  for (int i = 0; i < count; ++i)
    if (!std::isnan(pos(i)) && pos(i) < m.rawProductLevel) ++submerged;

  auto median = [&](int upTo) {
    double values[kThermistors];
    int n = 0;
    for (int i = 0; i < upTo; ++i)
      if (!bad[i]) values[n++] = t(i);
    return Median(values, n);
  };
  int good = 0;
  for (int i = 0; i < submerged; ++i)
    if (!bad[i]) ++good;
  if (good >= 3) {
    // With maxDiff 5 and readings 15, 15.2 and 22, the median is 15.2 and the 22 is dropped, being
    // 6.8 away.
    const double mid = median(submerged);
    for (int i = 0; i < submerged; ++i)
      if (!bad[i] && std::fabs(t(i) - mid) > maxDiff) bad[i] = true;
  } else if (good >= 1) {
    // One or two good readings are too few for a median of their own, so thermistors above the
    // surface join in and the tolerance doubles, from 5 to 10 for instance.
    const double mid = median(count);
    for (int i = 0; i < count; ++i)
      if (!bad[i] && std::fabs(t(i) - mid) > 2.0 * maxDiff) bad[i] = true;
  }

  // With nothing submerged there is no judgement, and the bit keeps its earlier value.
  if (submerged > 0) {
    bool someBad = false;
    for (int i = 0; i < submerged; ++i)
      if (!std::isnan(pos(i)) && bad[i]) someBad = true;
    c.SetDataStatus(someBad ? c.DataStatus() | 0x10u : c.DataStatus() & ~0x10u);
  }

  double sum = 0.0;
  int used = 0;
  double lowest = kNoValue;
  for (int i = 0; i < submerged; ++i) {
    if (bad[i]) continue;
    // The lowest good temperature is that of the lowest-placed good thermistor, not the smallest
    // number.
    if (used == 0) lowest = t(i);
    sum += t(i);
    ++used;
  }
  if (used > 0) {
    m.averageTemperature = sum / used;
    m.lowestGoodTemperature = lowest;
    return;
  }
  // No covered thermistor is good. If the setup allows, the first good one within 1.5 times the
  // difference of the median stands in; otherwise both temperatures become NaN and the net volumes
  // go missing too.
  double found = kNoValue;
  if (tank.Setup().useBottomThermistor) {
    const double mid = median(count);
    for (int i = 0; i < count && std::isnan(found); ++i) {
      if (bad[i]) continue;
      if (std::fabs(t(i) - mid) <= 1.5 * maxDiff) found = t(i);
      else bad[i] = true;
    }
  }
  m.averageTemperature = found;
  m.lowestGoodTemperature = found;
}

void ComputeNetVolumes(CTank& tank) {
  TankMeasurement& m = tank.Measurement();
  TankConversions& conv = tank.Conversions();
  if (std::isnan(m.averageTemperature) || std::isnan(m.productBaseDensity)) {
    // All three are emptied together, so that no net value from an earlier pass stands beside new
    // gross volumes.
    m.netProductVolume = m.netTankVolume = m.productWeight = kNoValue;
    return;
  }
  m.netProductVolume = conv.NetVolume(m.grossProductVolume, m.averageTemperature, m.productBaseDensity);
  if (std::isnan(m.netProductVolume)) {
    m.netTankVolume = m.productWeight = kNoValue;
    return;
  }
  // The water is added at its gross volume, without temperature correction.
  m.netTankVolume = m.netProductVolume + m.waterVolume;
  m.productWeight = conv.ComputeProductWeight(m.grossProductVolume, m.netProductVolume, m.productDensity,
                                              m.productBaseDensity, m.averageTemperature);
}

// Takes a sample only when the deadline has run out, and restarts it at once. Slot 0 is the newest
// sample.
bool SampleHistory(CTank& tank) {
  TankMeasurement& m = tank.Measurement();
  if (!m.historyDeadline.Expired()) return false;
  m.historyDeadline.Start(kHistoryPeriodMs);
  // Copying from the oldest end keeps each sample from being overwritten before it has moved; the
  // oldest one falls out.
  for (int k = kHistorySamples - 1; k > 0; --k) m.history[static_cast<std::size_t>(k)] = m.history[static_cast<std::size_t>(k - 1)];
  HistorySample& s = m.history[0];
  s.level = static_cast<float>(m.productLevel);
  s.waterLevel = static_cast<float>(m.waterLevel);
  s.temperature = static_cast<float>(m.averageTemperature);
  // Computed anew instead of taken from grossTankVolume, which is 0 for a missing level; the
  // history needs NaN there.
  const double gross = std::isnan(m.productLevel) ? kNoValue : tank.Conversions().Level2Volume(m.productLevel);
  const double net = std::isnan(m.averageTemperature)
                         ? kNoValue
                         : tank.Conversions().NetVolume(gross, m.averageTemperature, m.productBaseDensity);
  s.grossVolume = static_cast<float>(gross);
  s.netVolume = static_cast<float>(net);
  s.time = GetClassZEMTime();
  return true;
}

// Debounces volume changes into a state: 0 quiet, 1 falling, 2 rising. Older samples are compared
// with the newest, so for a positive rate a positive sum means falling volume.
void UpdateLevelTrend(CTank& tank, const TankUnitSettings& settings, bool siteOpen) {
  TankMeasurement& m = tank.Measurement();
  const auto& h = m.history;
  const int n = std::min<int>(settings.historyToUse, kHistorySamples - 1);
  const double rate = settings.activityRate;
  const std::uint32_t before = m.levelTrendState;
  // Without a rate or a current level the state drops to 0 directly; the score stays and no last
  // activity is recorded.
  if (rate == 0.0 || std::isnan(h[0].level)) {
    m.levelTrendState = 0;
    return;
  }
  // One sample without temperature or net volume switches the whole comparison to gross, since
  // mixing the two would look like a change.
  bool netBased = true;
  for (int k = 0; k <= n && !std::isnan(h[static_cast<std::size_t>(k)].level); ++k)
    if (std::isnan(h[static_cast<std::size_t>(k)].temperature) || std::isnan(h[static_cast<std::size_t>(k)].netVolume))
      netBased = false;
  auto volume = [&](int k) {
    const HistorySample& s = h[static_cast<std::size_t>(k)];
    return static_cast<double>(netBased ? s.netVolume : s.grossVolume);
  };
  const double r = volume(0);
  long s = 0;
  // With rate 2 and volumes 100, 106 and 110 from newest to oldest, the terms are 6/1/2 = 3 and
  // 10/2/2 = 2.5, cut to 2, so s is 5. Changes below one rate per sample count as 0.
  for (int k = 1; k <= n && !std::isnan(h[static_cast<std::size_t>(k)].level); ++k)
    s += static_cast<long>(std::trunc((volume(k) - r) / k / rate));

  const long onWeight = settings.debounceOnWeight;
  const int offWeight = settings.debounceOffWeight;
  int score = m.trendScore;
  // Limits what one sample can add: with an on weight of 3, the 5 becomes 3.
  if (s > onWeight) s = onWeight;
  if (s < -onWeight) s = -onWeight;
  // A quiet sample moves the score towards 0 by the off weight and stops there, without changing
  // sign.
  if (s == 0) {
    if (score > 0) score = std::max(0, score - offWeight);
    else if (score < 0) score = std::min(0, score + offWeight);
  }
  if (m.levelTrendState == 0) {
    score += static_cast<int>(s);
    // With debounceOn 6 and 3 per sample, the second sample in one direction starts the trend. The
    // score then becomes debounceOff, the reserve that quiet samples use up: 4 with an off weight
    // of 1 lasts four samples.
    if (std::abs(score) >= settings.debounceOn) {
      m.levelTrendState = score > 0 ? 1 : 2;
      score = score > 0 ? settings.debounceOff : -settings.debounceOff;
    }
  } else if (score == 0) {
    m.levelTrendState = 0;
  } else if (s > 0 && m.levelTrendState == 2) {
    // A movement the other way flips the state at once and refills the reserve; one in the same
    // direction leaves the score as it is.
    m.levelTrendState = 1;
    score = settings.debounceOff;
  } else if (s < 0 && m.levelTrendState == 1) {
    m.levelTrendState = 2;
    score = -settings.debounceOff;
  }
  m.trendScore = static_cast<std::int16_t>(score);

  // On a closed, quiet site whose level has not risen by more than 0.1, the deadline SampleHistory
  // just set is shortened from 60 to 3 seconds.
  if (!siteOpen && m.levelTrendState == 0 && !(h[0].level > h[1].level + 0.1f))
    m.historyDeadline.Start(kIdleHistoryPeriodMs);
  // The end of a trend is the last activity; its start and a change of direction are not recorded.
  if (before != 0 && m.levelTrendState == 0) tank.Calculated().SetLastActivity(GetClassContinueTime());
}

// Compares volumes up to the first sample without a level and returns 0, the newest, when there is
// none to compare.
std::int32_t HistoryExtremeIndex(CTank& tank, int mode) {
  const TankMeasurement& m = tank.Measurement();
  const auto& h = m.history;
  if (std::isnan(h[0].level)) return 0;
  // Without a base density there is no net volume to compare: the gross one is used.
  bool netBased = !std::isnan(m.productBaseDensity);
  for (int k = 0; k < kHistorySamples && !std::isnan(h[static_cast<std::size_t>(k)].level); ++k)
    if (std::isnan(h[static_cast<std::size_t>(k)].temperature)) netBased = false;
  TankConversions& conv = tank.Conversions();
  auto volume = [&](int k) {
    const HistorySample& s = h[static_cast<std::size_t>(k)];
    // Volumes are worked out again from the stored levels with today's base density, so a density
    // changed since sampling does not distort the comparison.
    const double gross = conv.Level2Volume(s.level);
    return netBased ? conv.NetVolume(gross, s.temperature, m.productBaseDensity) : gross;
  };
  double best = volume(0);
  std::int32_t index = 0;
  for (int k = 1; k < kHistorySamples && !std::isnan(h[static_cast<std::size_t>(k)].level); ++k) {
    const double v = volume(k);
    // Strict comparison lets the newer of equal samples win: 50, 40, 40 in mode 0 gives index 1.
    // Any mode other than 0 looks for the highest.
    if (mode == 0 ? v < best : v > best) {
      best = v;
      index = k;
    }
  }
  return index;
}

void WriteTankDebugRecord(CTank& tank) {
  const TankMeasurement& m = tank.Measurement();
  // The arguments must match the format in order and type: the id cast to long for %ld, then eight
  // doubles.
  WriteDebugRecord(6, DebugRecordTime(), ";%ld;%lf;%lf;%lf;%lf;%lf;%lf;%lf;%lf", static_cast<long>(tank.Id()),
                   m.productLevel, m.waterLevel, m.grossProductVolume, m.netProductVolume, m.waterVolume,
                   m.averageTemperature, m.sales, m.salesCompensated);
}

}  // namespace zem::tanks
