// The level-based delivery detector: a rise over the history samples starts a delivery
// from the lowest sample; once no member rises any more, the stable timer (or, with timer
// 0, the highest sample) gives the end.
#include <algorithm>
#include <cmath>

#include "tanks/ProbeProcessing.h"
#include "tanks/TankDelivery.h"
#include "tanks/TankDeliveryValues.h"
#include "tanks/TankEvents.h"
#include "tanks/TankManager.h"

namespace zem::tanks {

namespace {

constexpr std::uint32_t kMsPerMinute = 60000;

double Sample(float v) { return static_cast<double>(v); }

// The history volume of sample j over samples 0..last: net volume only when every sample
// looked at (up to the first one without level) has a temperature.
class HistoryVolumes {
 public:
  HistoryVolumes(CTank& tank, int last) : tank_(tank) {
    const auto& h = tank.Measurement().history;
    for (int k = 0; k <= last && !std::isnan(h[static_cast<std::size_t>(k)].level); ++k)
      if (std::isnan(h[static_cast<std::size_t>(k)].temperature)) net_ = false;
  }
  double operator()(int j) {
    const HistorySample& s = tank_.Measurement().history[static_cast<std::size_t>(j)];
    const double gross = DeliveryVolume(tank_, Sample(s.level));
    return net_ ? tank_.Conversions().NetVolume(gross, Sample(s.temperature), tank_.Measurement().productBaseDensity)
                : gross;
  }

 private:
  CTank& tank_;
  bool net_ = true;
};

void StopTimer(TankCalculatedState& c) {
  MsDeadline timer = c.DeliveryTimer();
  timer.Start(0);
  c.SetDeliveryTimer(timer);
}

}  // namespace

void CheckLevelDelivery(CTankManager& m, CTank& leader) {
  if (!m.GroupLevelsKnown(leader)) return;
  TankCalculatedState& c = leader.Calculated();
  const bool running = (c.DataStatus() & TANK_STATUS_DELIVERY) != 0;
  if (m.AnyMemberActive(leader)) {
    const bool rise = IsLevelDeliveryRise(m, leader);
    if (!running && rise) StartLevelDelivery(m, leader);
    else if (running != rise) return;
    StopTimer(leader.Calculated());
    return;
  }
  if (!running) return;
  const std::int16_t stable = leader.Setup().stableDeliveryTimer;
  MsDeadline timer = c.DeliveryTimer();
  if (timer.Length() == 0) {
    timer.Start(stable > 0 ? static_cast<std::uint32_t>(stable) * kMsPerMinute : 1);
    c.SetDeliveryTimer(timer);
  }
  if (timer.Expired() || stable == 0) EndLevelDelivery(m, leader, false);
}

bool IsLevelDeliveryRise(CTankManager& m, CTank& leader) {
  const int last = std::clamp<int>(m.Settings().historyToUse, 0, kHistorySamples - 1);
  for (int n = 1; n <= m.MemberCount(leader); ++n) {
    CTank* member = m.VisitedMember(leader, n);
    if (!member) return false;
    const double threshold = member->Setup().minDeliveryThreshold;
    if (!(threshold > 0.0)) continue;
    const auto& h = member->Measurement().history;
    if (std::isnan(h[0].level)) return false;
    HistoryVolumes volume(*member, last);
    const double newest = volume(0);
    for (int j = 1; j <= last && !std::isnan(h[static_cast<std::size_t>(j)].level); ++j)
      if (newest - volume(j) >= threshold) return true;
  }
  return false;
}

void StartLevelDelivery(CTankManager& m, CTank& leader) {
  DeliverySums sums;
  const int count = m.MemberCount(leader);
  for (int n = 1; n <= count; ++n) {
    CTank* member = m.VisitedMember(leader, n);
    if (!member) return;
    TankCalculatedState& c = member->Calculated();
    const TankMeasurement& meas = member->Measurement();
    TankConversions& conv = member->Conversions();
    const HistorySample& s = meas.history[static_cast<std::size_t>(HistoryExtremeIndex(*member, 0))];
    c.SetDataStatus(c.DataStatus() | TANK_STATUS_DELIVERY);
    c.SetDeliveryTankId(member->Id());
    c.SetDeliveryProductId(leader.Setup().product);
    c.SetDeliveryStartTime(s.time);  // the lowest sample's own time

    DeliverySnapshot b = kNoDeliverySnapshot;
    b.level = Sample(s.level);
    b.waterLevel = Sample(s.waterLevel);
    b.temperature = Sample(s.temperature);
    b.waterVolume = DeliveryVolume(*member, b.waterLevel);
    const double total = DeliveryVolume(*member, b.level);
    b.grossVolume = total - b.waterVolume;
    b.ullage = DeliveryUllage(*member, total);
    b.netVolume = std::isnan(b.temperature) ? kNoValue
                                            : conv.NetVolume(b.grossVolume, b.temperature, meas.productBaseDensity);
    b.weight = conv.ComputeProductWeight(b.grossVolume, b.netVolume, meas.productDensity, meas.productBaseDensity,
                                         b.temperature);
    b.density = meas.productDensity;
    c.SetDeliveryBegin(b);
    c.SetDeliveryProvisionalEnd(kNoDeliverySnapshot);
    c.SetDeliveryEnd(kNoDeliverySnapshot);

    sums.waterVolume += b.waterVolume;
    sums.volume += b.grossVolume;
    const bool gross = !std::isnan(b.grossVolume);
    sums.netVolume = gross ? sums.netVolume + b.netVolume : kNoValue;
    sums.weight = gross ? sums.weight + b.weight : kNoValue;
    sums.grossTimesTemperature += b.grossVolume * b.temperature;
  }
  TankCalculatedState& l = leader.Calculated();
  l.SetDeliveryState(kDeliveryStarted);
  l.SetDeliveryGroupId(leader.Setup().group);
  l.SetDeliveryMemberCount(static_cast<std::uint16_t>(count));
  l.SetDeliveryOccurs(l.DeliveryStartTime());
  l.SetDeliveryBeginTotals(sums.Totals(sums.volume));
  l.SetDeliveryEnds(l.DeliveryOccurs());
  l.SetDeliveryEndTotals(kNoDeliveryTotals);
  l.SetDeliveryDeliveredVolume(kNoValue);
  l.SetDeliveryDeliveredTemperature(kNoValue);
  l.SetDeliveryDeliveredNetVolume(kNoValue);
  l.SetDeliveryDeliveredWeight(kNoValue);
  l.SetDeliveryDeliveredDensity(kNoValue);
  BookStockValues stock = l.DeliveryBookStock();
  stock.volume = kNoValue;
  l.SetDeliveryBookStock(stock);
  StoreDeliveryStart(m, leader);
  RaiseTankEvent(leader);
  m.SaveGroupCalculated(leader);
}

void EndLevelDelivery(CTankManager& m, CTank& leader, bool forced) {
  const double smallest = SmallestDeliveryThreshold(m, leader);
  DeliverySums sums;
  for (int n = 1; n <= m.MemberCount(leader); ++n) {
    CTank* member = m.VisitedMember(leader, n);
    if (!member) return;
    TankCalculatedState& c = member->Calculated();
    const TankMeasurement& meas = member->Measurement();
    TankConversions& conv = member->Conversions();
    DeliverySnapshot e = kNoDeliverySnapshot;
    if (member->Setup().stableDeliveryTimer == 0) {
      const HistorySample& s = meas.history[static_cast<std::size_t>(HistoryExtremeIndex(*member, 1))];
      e.level = Sample(s.level);
      e.waterLevel = Sample(s.waterLevel);
      e.temperature = Sample(s.temperature);
    } else {
      e.level = meas.productLevel;
      e.waterLevel = meas.waterLevel;
      e.temperature = meas.averageTemperature;
    }
    e.waterVolume = DeliveryVolume(*member, e.waterLevel);
    const double total = DeliveryVolume(*member, e.level);
    e.grossVolume = total - e.waterVolume;
    e.ullage = DeliveryUllage(*member, total);
    const bool netSumKnown = !std::isnan(sums.netVolume) && !std::isnan(e.grossVolume);
    e.netVolume = !std::isnan(e.temperature) && netSumKnown
                      ? conv.NetVolume(e.grossVolume, e.temperature, meas.productBaseDensity)
                      : kNoValue;
    e.density = std::isnan(meas.measuredDensity) ? meas.productDensity : meas.measuredDensity;
    e.weight = conv.ComputeProductWeight(e.grossVolume, e.netVolume, e.density,
                                         conv.BaseDensityFromDensity(e.density, e.temperature), e.temperature);
    c.SetDeliveryEnd(e);

    sums.waterVolume += e.waterVolume;
    sums.volume += e.grossVolume;
    const bool gross = !std::isnan(e.grossVolume);
    sums.netVolume = gross ? sums.netVolume + e.netVolume : kNoValue;
    sums.weight = gross ? sums.weight + e.weight : kNoValue;
    sums.grossTimesTemperature += e.grossVolume * e.temperature;
    const DeliverySnapshot b = c.DeliveryBegin();
    sums.mass += conv.DensityToKgPerM3(e.density) * (total - e.waterVolume) -
                 conv.DensityToKgPerM3(b.density) * (DeliveryVolume(*member, b.level) - b.waterVolume);
  }
  TankCalculatedState& l = leader.Calculated();
  l.SetDeliveryState(forced ? kDeliveryVoid : kDeliveryEnded);
  ZEMTIME_CZEMTIME ends = GetClassZEMTime();
  if (leader.Setup().stableDeliveryTimer == 0)  // the highest sample's own time
    ends = leader.Measurement().history[static_cast<std::size_t>(HistoryExtremeIndex(leader, 1))].time;
  l.SetDeliveryEnds(ends);
  const DeliveryTotals begin = l.DeliveryBeginTotals();
  const DeliveryTotals end = sums.Totals(sums.volume);
  l.SetDeliveryEndTotals(end);
  double delivered = end.volume - begin.volume;
  if (delivered < 0.0) delivered = kNoValue;
  const double temperature =
      DeliveredTemperature(delivered, end.temperature * end.volume, begin.temperature * begin.volume);
  l.SetDeliveryDeliveredVolume(delivered);
  l.SetDeliveryDeliveredTemperature(temperature);
  l.SetDeliveryDeliveredNetVolume(std::isnan(temperature) ? kNoValue
                                                          : leader.Conversions().NetVolume(
                                                                delivered, temperature,
                                                                leader.Measurement().productBaseDensity));
  if (!std::isnan(temperature)) l.SetDeliveryDeliveredWeight(end.weight - begin.weight);
  l.SetDeliveryDeliveredDensity(DeliveredDensity(leader, sums.mass, delivered));
  if (std::isnan(delivered) || delivered < smallest) l.SetDeliveryState(kDeliveryVoid);
  // No pump data: nothing sold is counted. The book stock is stored as it stands.
  l.SetDeliveryDeliveredSale(0.0);
  l.SetDeliveryDeliveredCompensatedSale(0.0);
  StoreDeliveryEnd(m, leader, true);
  CloseTankEvent(leader, forced);
  l.SetDeliveryEventId(0);
  FinishMembers(m, leader, true);
}

}  // namespace zem::tanks
