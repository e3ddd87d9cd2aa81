// The sales-based delivery detector (states 0..11): kept snapshots every ten minutes give
// the begin reference; a rise of the gross volume above the threshold starts a delivery,
// the settled volume a provisional end and, later, the final end with the fuel sold
// while it ran. A rise after an end resumes the delivery within the resume limit.
#include <algorithm>
#include <cmath>

#include "tanks/TankDelivery.h"
#include "tanks/TankDeliveryValues.h"
#include "tanks/TankEvents.h"
#include "tanks/TankManager.h"
#include "tanks/TankStartupRestore.h"

namespace zem::tanks {

namespace {

constexpr std::uint32_t kSalesMsPerMinute = 60000;
constexpr std::uint32_t kKeepPeriodMs = 600000;
// The detector clears this bit when it wants a later snapshot, and then waits until it is set
// again.
constexpr std::uint16_t kNewSnapshot = 0x1;
constexpr std::uint16_t kSnapshotOfPumpData = 0x80;
constexpr std::uint32_t kProvisionalBit = 0x8;
constexpr double kPumpTotalWrap = 1000000.0;

// Quiet operation circles through kKeepWait, kKeepTimer and kKeepShift. A rise leads to kDetected,
// and the delivery then runs through kSettleStart, kSettle, kUnstable, kProvisionalWait,
// kStableRest and kFinalWait back to kIdle. kResumed joins that path again at kSettleStart.
enum SalesState : std::int16_t {
  kIdle = 0, kKeepWait = 1, kKeepTimer = 2, kKeepShift = 3, kDetected = 4, kSettleStart = 5, kSettle = 6,
  kUnstable = 7, kProvisionalWait = 8, kStableRest = 9, kFinalWait = 10, kResumed = 11,
};

// The member's current GroupSnapshot as a kept snapshot (the base density left out).
KeptSnapshot CurrentSnapshot(const CTank& t) {
  const TankMeasurement& m = t.Measurement();
  const auto& s = m.snapshot;
  // Positional: the indexes follow the order given at TankMeasurement::snapshot, where s[3] is the
  // base density.
  return {m.snapshotTime, s[0], s[1], s[2], kNoValue, s[4], s[5], s[6], s[7], s[8], s[9]};
}

// The published values into the last seen values (time pair and spare slot kept).
void SeePublished(CTank& t) {
  TankCalculatedState& c = t.Calculated();
  const TankMeasurement& m = t.Measurement();
  // Starts from the stored values, not from an empty snapshot, because the time in them is the
  // resume origin set by StampEnds and must survive every update.
  KeptSnapshot seen = c.DeliveryLastSeen();
  seen.level = m.productLevel;
  seen.waterLevel = m.waterLevel;
  seen.density = m.productDensity;
  seen.temperature = m.averageTemperature;
  seen.waterVolume = m.waterVolume;
  seen.grossVolume = m.grossProductVolume;
  seen.netVolume = m.netProductVolume;
  c.SetDeliveryLastSeen(seen);
}

// The continuous time of the last stored start or end: the resume limit's origin, kept
// in the time pair of the last seen values, which nothing else reads.
void StampEnds(CTank& leader) {
  TankCalculatedState& c = leader.Calculated();
  KeptSnapshot seen = c.DeliveryLastSeen();
  seen.time.system = GetClassContinueTime();
  c.SetDeliveryLastSeen(seen);
}

void SetStatusBits(CTank& t, std::uint32_t bits) { t.Calculated().SetDataStatus(t.DataStatus() | bits); }

void ClearSnapshotFlag(CTank& t) { t.Measurement().snapshotFlags &= static_cast<std::uint16_t>(~kNewSnapshot); }

void StartTimer(CTank& t, std::uint32_t ms) {
  // This is a local copy, so the started timer has to be written back to the leader's state.
  MsDeadline timer = t.Calculated().DeliveryTimer();
  timer.Start(ms);
  t.Calculated().SetDeliveryTimer(timer);
}

std::uint32_t Minutes(int minutes) {
  // Zero or less gives 1 ms, so the timer still runs and expires almost at once. A negative count
  // cast to unsigned would give a huge time instead.
  return minutes > 0 ? static_cast<std::uint32_t>(minutes) * kSalesMsPerMinute : 1;
}

// Every member: last seen = published, bit 0x4, rise 0. False when a member is missing.
bool MarkDelivering(CTankManager& m, CTank& leader) {
  for (int n = 1; n <= m.MemberCount(leader); ++n) {
    CTank* member = m.VisitedMember(leader, n);
    if (!member) return false;
    SeePublished(*member);
    SetStatusBits(*member, TANK_STATUS_DELIVERY);
    member->Calculated().SetDeliveryRise(0.0);
  }
  return true;
}

// Adds up each member's volume change since the last look and reports a rise once a total passes
// that member's threshold. With a threshold of 100, changes of +60, -20 and +70 give totals of 60,
// 40 and 110, and the third call reports it. Each call moves the last seen values, so a second
// call in the same step would see no change.
bool IsSalesDeliveryRise(CTankManager& m, CTank& leader) {
  bool rise = false;
  for (int n = 1; n <= m.MemberCount(leader); ++n) {
    CTank* member = m.VisitedMember(leader, n);
    if (!member) return false;
    TankCalculatedState& c = member->Calculated();
    const double previous = c.DeliveryLastSeen().grossVolume;
    SeePublished(*member);
    const double threshold = member->Setup().minDeliveryThreshold;
    // A member without a positive threshold can't start a delivery, but its last seen values still
    // move.
    if (threshold > 0.0) {
      double total = c.DeliveryRise() + (member->Measurement().grossProductVolume - previous);
      // A missing volume restarts the total at 0, and so does the next call, whose previous value
      // is then the missing one. A net fall also restarts it, so sales don't build up a debt that
      // a delivery must first make good.
      if (std::isnan(total) || total < 0.0) total = 0.0;
      c.SetDeliveryRise(total);
      // No early exit here: the remaining members must have their last seen values and totals
      // updated too.
      if (total > threshold) rise = true;
    }
  }
  return rise;
}

// Compares each member with its last seen volume, here the value from at least one settle minute
// ago, and moves that value on. Falling volume counts as stable, and so does a missing one, since
// a comparison with NaN is false. The limit is the leader's for all members.
bool IsSalesDeliveryStable(CTankManager& m, CTank& leader) {
  bool stable = true;
  const double limit = leader.Setup().endDeliveryThreshold;
  for (int n = 1; n <= m.MemberCount(leader); ++n) {
    CTank* member = m.VisitedMember(leader, n);
    if (!member) return false;
    const double previous = member->Calculated().DeliveryLastSeen().grossVolume;
    SeePublished(*member);
    if (member->Measurement().grossProductVolume - previous > limit) stable = false;
  }
  return stable;
}

void StartSalesDelivery(CTankManager& m, CTank& leader) {
  const int count = m.MemberCount(leader);
  leader.Calculated().SetDeliveryMemberCount(static_cast<std::uint16_t>(count));
  DeliverySums sums;
  for (int n = 1; n <= count; ++n) {
    CTank* member = m.VisitedMember(leader, n);
    if (!member) return;
    TankCalculatedState& c = member->Calculated();
    // The begin comes from the older of the two kept snapshots, so that a rise already under way
    // when the latest one was taken does not lift the begin level.
    const KeptSnapshot k = c.DeliveryOlderKept();
    SetStatusBits(*member, TANK_STATUS_DELIVERY);
    c.SetDeliveryTankId(member->Id());
    c.SetDeliveryProductId(leader.Setup().product);
    c.SetDeliveryStartTime(k.time);
    // The live density, not the one in the kept snapshot; it is combined with the kept volume and
    // temperature for the weight.
    const double density = member->Measurement().productDensity;
    const double total = k.grossVolume + k.waterVolume;
    const DeliverySnapshot b{k.level,
                             k.waterLevel,
                             k.temperature,
                             k.grossVolume,
                             k.netVolume,
                             k.waterVolume,
                             DeliveryUllage(*member, total),
                             member->Conversions().VolumeWeight(k.grossVolume, density, k.temperature),
                             k.sale,
                             k.compensatedSale,
                             density};
    c.SetDeliveryBegin(b);
    // Both ends are emptied so that no values of an earlier delivery stand beside the new begin.
    c.SetDeliveryProvisionalEnd(kNoDeliverySnapshot);
    c.SetDeliveryEnd(kNoDeliverySnapshot);
    sums.waterVolume += b.waterVolume;
    sums.volume += total;
    // One member without a volume leaves the group's net volume and weight without a value, since
    // NaN also carries through the later additions.
    sums.netVolume = std::isnan(total) ? kNoValue : sums.netVolume + b.netVolume;
    sums.weight = std::isnan(total) ? kNoValue : sums.weight + b.weight;
    sums.grossTimesTemperature += b.grossVolume * b.temperature;
  }
  TankCalculatedState& l = leader.Calculated();
  l.SetDeliveryState(kDeliveryStarted);
  l.SetDeliveryGroupId(leader.Setup().group);
  l.SetDeliveryOccurs(GetClassZEMTime());  // the detection; the begin values are older
  l.SetDeliveryBeginTotals(sums.Totals(sums.volume));
  // Until an end is taken, the end time equals the detection time.
  l.SetDeliveryEnds(l.DeliveryOccurs());
  StampEnds(leader);
  l.SetDeliveryEndTotals(kNoDeliveryTotals);
  l.SetDeliveryDeliveredVolume(kNoValue);
  l.SetDeliveryDeliveredTemperature(kNoValue);
  l.SetDeliveryDeliveredNetVolume(kNoValue);
  l.SetDeliveryDeliveredWeight(kNoValue);
  l.SetDeliveryDeliveredDensity(kNoValue);
  // Stored only now that the state, the begin totals and the emptied results are all in place.
  StoreDeliveryStart(m, leader);
  RaiseTankEvent(leader);
}

// The source values of an end: the current snapshot, or the published values.
KeptSnapshot EndSource(CTank& member, bool fromSnapshot) {
  if (fromSnapshot) return CurrentSnapshot(member);
  const TankMeasurement& p = member.Measurement();
  return {GetClassZEMTime(),   p.productLevel,       p.waterLevel,         p.productDensity,
          kNoValue,            p.averageTemperature, p.waterVolume,        p.grossProductVolume,
          p.netProductVolume,  p.sales,              p.salesCompensated};
}

// The end values of every member into its end (final) or provisional end snapshot and
// the delivered values of the leading tank. False when a member is missing.
bool TakeSalesEnd(CTankManager& m, CTank& leader, bool fromSnapshot, bool final) {
  DeliverySums sums;
  TankCalculatedState& l = leader.Calculated();
  double compensatedSold = 0.0;
  for (int n = 1; n <= m.MemberCount(leader); ++n) {
    CTank* member = m.VisitedMember(leader, n);
    if (!member) return false;
    TankCalculatedState& c = member->Calculated();
    TankConversions& conv = member->Conversions();
    const KeptSnapshot s = EndSource(*member, fromSnapshot);
    // The measured density goes first; the product density stands in when there is none.
    const double measured = member->Measurement().measuredDensity;
    const double density = std::isnan(measured) ? member->Measurement().productDensity : measured;
    const double total = s.grossVolume + s.waterVolume;
    const DeliverySnapshot e{s.level,     s.waterLevel,   s.temperature,
                             s.grossVolume, s.netVolume,  s.waterVolume,
                             DeliveryUllage(*member, total), conv.VolumeWeight(s.grossVolume, density, s.temperature),
                             s.sale,      s.compensatedSale, density};
    if (final) c.SetDeliveryEnd(e);
    else c.SetDeliveryProvisionalEnd(e);
    const DeliverySnapshot b = c.DeliveryBegin();
    if (n == 1) {
      // Pump totals of the group, counted once; a total that wrapped starts again from 0.
      auto sold = [](double end, double begin, double kept) {
        // Without both readings the value from before is kept.
        if (std::isnan(end) || std::isnan(begin)) return kept;
        // A begin of 999950 and an end of 30 give -999920, which the wrap turns into 80 sold.
        const double d = end - begin;
        return d < 0.0 ? d + kPumpTotalWrap : d;
      };
      l.SetDeliveryDeliveredSale(sold(e.sale, b.sale, l.DeliveryDeliveredSale()));
      const double before = l.DeliveryDeliveredCompensatedSale();
      l.SetDeliveryDeliveredCompensatedSale(sold(e.compensatedSale, b.compensatedSale, before));
      // Left at 0 unless both readings exist, so that a kept older value is not added to the
      // delivered volume below.
      if (!std::isnan(e.compensatedSale) && !std::isnan(b.compensatedSale))
        compensatedSold = l.DeliveryDeliveredCompensatedSale();
    }
    sums.waterVolume += e.waterVolume;
    sums.volume += total;
    sums.netVolume = std::isnan(total) ? kNoValue : sums.netVolume + e.netVolume;
    sums.weight = std::isnan(total) ? kNoValue : sums.weight + e.weight;
    sums.grossTimesTemperature += e.grossVolume * e.temperature;
    const double s1 = n == 1 ? compensatedSold : 0.0;
    // Mass at the end, with the fuel sold meanwhile added back, less mass at the begin. The water
    // is taken out as the volume up to the water level, and the sold fuel counts for the first
    // member only.
    sums.mass += conv.DensityToKgPerM3(e.density) *
                     (DeliveryVolume(*member, e.level) - DeliveryVolume(*member, e.waterLevel) + s1) -
                 conv.DensityToKgPerM3(b.density) *
                     (DeliveryVolume(*member, b.level) - DeliveryVolume(*member, b.waterLevel));
  }
  // The end time has to belong to the values: the snapshot's own time when they came from it,
  // otherwise now.
  const ZEMTIME_CZEMTIME ends = fromSnapshot ? leader.Measurement().snapshotTime : GetClassZEMTime();
  l.SetDeliveryEnds(ends);
  // A provisional end moves the origin as well, so the resume limit counts from the latest end
  // taken.
  StampEnds(leader);
  const DeliveryTotals begin = l.DeliveryBeginTotals();
  const DeliveryTotals end = sums.Totals(sums.volume);
  l.SetDeliveryEndTotals(end);
  // With 2000 at the begin, 7000 at the end and 100 sold meanwhile, 5100 was delivered. A negative
  // result is replaced by no value.
  double delivered = end.volume - begin.volume + compensatedSold;
  if (delivered < 0.0) delivered = kNoValue;
  // Sold fuel is counted at the end temperature. With the volumes above, 16 degrees at the end and
  // 12 at the begin, the two products are 113600 and 24000.
  const double temperature = DeliveredTemperature(delivered, (compensatedSold + end.volume) * end.temperature,
                                                  begin.volume * begin.temperature);
  l.SetDeliveryDeliveredVolume(delivered);
  l.SetDeliveryDeliveredTemperature(temperature);
  l.SetDeliveryDeliveredNetVolume(
      std::isnan(temperature)
          ? kNoValue
          : leader.Conversions().NetVolume(delivered, temperature, leader.Measurement().productBaseDensity));
  if (!std::isnan(temperature))
    l.SetDeliveryDeliveredWeight(
        leader.Conversions().VolumeWeight(delivered, leader.Measurement().productDensity, temperature));
  l.SetDeliveryDeliveredDensity(DeliveredDensity(leader, sums.mass, delivered));
  return true;
}

void StoreProvisionalDeliveryEnd(CTankManager& m, CTank& leader) {
  // Without a new snapshot the end is taken from the published values, which is the case when
  // kProvisionalWait ran out of time.
  const bool fromSnapshot = (leader.Measurement().snapshotFlags & kNewSnapshot) != 0;
  if (!TakeSalesEnd(m, leader, fromSnapshot, false)) return;
  leader.Calculated().SetDeliveryState(kDeliveryProvisional);
  StoreDeliveryEnd(m, leader, false);
  for (int n = 1; n <= m.MemberCount(leader); ++n)
    if (CTank* member = m.VisitedMember(leader, n)) SetStatusBits(*member, kProvisionalBit);
}

// Seconds since the last stored start or end on the continuous clock above the limit
// (an origin later than now counts as timed out).
bool ResumeTimedOut(CTank& leader) {
  const TankSetup& s = leader.Setup();
  // Three times the longer timer plus five minutes, in seconds. Timers of 5 and 3 minutes give
  // 1200 s, and 3600 s while only the start has been stored. The 0 keeps a negative setting from
  // becoming huge in the cast.
  std::uint32_t limit = 180u * static_cast<std::uint32_t>(std::max<int>({s.stableDeliveryTimer,
                                                                          s.unstableDeliveryTimer, 0})) + 300u;
  if (leader.Calculated().DeliveryState() == kDeliveryStarted) limit += 2400u;
  const CZemTime origin = leader.Calculated().DeliveryLastSeen().time.system;
  const std::int32_t seconds = DurationSec(GetClassContinueTime(), origin);
  return static_cast<std::uint32_t>(seconds) > limit;
}

}  // namespace

// Takes the final end from the current snapshot and settles the outcome: forced, without a
// delivered volume or below the smallest threshold, the delivery becomes void. When a member is
// missing, nothing is stored or closed.
void EndSalesDelivery(CTankManager& m, CTank& leader, bool forced) {
  const double smallest = SmallestDeliveryThreshold(m, leader);
  if (!TakeSalesEnd(m, leader, true, true)) return;
  TankCalculatedState& l = leader.Calculated();
  const double delivered = l.DeliveryDeliveredVolume();
  l.SetDeliveryState(forced || std::isnan(delivered) || delivered < smallest ? kDeliveryVoid : kDeliveryEnded);
  StoreDeliveryEnd(m, leader, true);
  CloseTankEvent(leader, forced);
  // Cleared only after the event has been closed and the end stored.
  l.SetDeliveryEventId(0);
  FinishMembers(m, leader, false);
}

// Runs one state per call. The leader holds the state and the timer, while kept and last seen
// values belong to each member. The snapshot flag and the timer are read once before the switch,
// so a timer started or a flag cleared in this step is first seen by the next call.
void StepSalesDelivery(CTankManager& m, CTank& leader) {
  TankCalculatedState& l = leader.Calculated();
  const bool fresh = (leader.Measurement().snapshotFlags & kNewSnapshot) != 0;
  const bool expired = l.DeliveryTimer().Expired();
  std::int16_t state = l.SalesDeliveryState();
  // A stored number outside the enum starts over at kIdle.
  if (state < kIdle || state > kResumed) state = kIdle;
  auto go = [&](std::int16_t next) { l.SetSalesDeliveryState(next); };
  // Calls IsSalesDeliveryRise, which moves the last seen values. It therefore stands first in the
  // conditions below; behind the snapshot test, a rise would go unnoticed until the next snapshot.
  auto rise = [&](SalesState then) {
    if (!IsSalesDeliveryRise(m, leader)) return false;
    go(then);
    return true;
  };
  switch (state) {
    case kIdle: {
      if (!fresh) return;
      for (int n = 1; n <= m.MemberCount(leader); ++n) {
        CTank* member = m.VisitedMember(leader, n);
        if (!member) return;
        TankCalculatedState& c = member->Calculated();
        ClearSnapshotFlag(*member);
        c.SetDeliveryRise(0.0);
        c.SetDataStatus(c.DataStatus() & ~TANK_STATUS_DELIVERY);
        SeePublished(*member);
        // Only missing kept values are filled, so existing ones live on. The older one then copies
        // the latest, which gives a delivery a begin even before the first shift.
        if (std::isnan(c.DeliveryLatestKept().level)) c.SetDeliveryLatestKept(CurrentSnapshot(*member));
        if (std::isnan(c.DeliveryOlderKept().level)) c.SetDeliveryOlderKept(c.DeliveryLatestKept());
      }
      go(kKeepWait);
      return;
    }
    case kKeepWait: StartTimer(leader, kKeepPeriodMs); go(kKeepTimer); return;
    case kKeepTimer:
      if (rise(kDetected)) return;
      if (expired) {
        // Dropping the flag makes kKeepShift wait for a snapshot newer than the end of the ten
        // minutes.
        ClearSnapshotFlag(leader);
        go(kKeepShift);
      }
      return;
    case kKeepShift:
      if (rise(kDetected) || !fresh) return;
      for (int n = 1; n <= m.MemberCount(leader); ++n) {
        CTank* member = m.VisitedMember(leader, n);
        if (!member) return;
        TankCalculatedState& c = member->Calculated();
        // The older one must take over the latest before that is overwritten.
        c.SetDeliveryOlderKept(c.DeliveryLatestKept());
        c.SetDeliveryLatestKept(CurrentSnapshot(*member));
      }
      go(kKeepWait);
      return;
    case kDetected:
      if (!MarkDelivering(m, leader)) return;
      StartSalesDelivery(m, leader);
      go(kSettleStart);
      // Saved after the state change, so the saved data already holds kSettleStart and the
      // delivery is not started a second time from it.
      m.SaveGroupCalculated(leader);
      return;
    case kSettleStart: StartTimer(leader, kSalesMsPerMinute); go(kSettle); return;
    case kSettle:
      if (!expired) return;
      if (!IsSalesDeliveryStable(m, leader)) {
        // Still rising: another minute begins, as often as it takes.
        go(kSettleStart);
        return;
      }
      StartTimer(leader, Minutes(leader.Setup().unstableDeliveryTimer));
      go(kUnstable);
      return;
    case kUnstable:
      if (rise(kResumed) || !expired) return;
      // One minute is the longest wait for a snapshot before published values may be used, unless
      // the pump data bit is set.
      StartTimer(leader, kSalesMsPerMinute);
      ClearSnapshotFlag(leader);
      go(kProvisionalWait);
      return;
    case kProvisionalWait:
      if (rise(kResumed)) return;
      // Goes on with a new snapshot, or after the timeout if the snapshot is not marked 0x80. With
      // that bit set, an expired timer is not enough and the wait continues.
      if (!fresh && ((leader.Measurement().snapshotFlags & kSnapshotOfPumpData) || !expired)) return;
      StoreProvisionalDeliveryEnd(m, leader);
      // The unstable time has already passed, so only the rest is waited: 5 and 3 minutes leave 2.
      // A stable time shorter than the unstable one gives 1 ms.
      StartTimer(leader, Minutes(leader.Setup().stableDeliveryTimer - leader.Setup().unstableDeliveryTimer));
      go(kStableRest);
      m.SaveGroupCalculated(leader);
      return;
    case kStableRest:
      if (rise(kResumed) || !expired) return;
      ClearSnapshotFlag(leader);
      go(kFinalWait);
      return;
    case kFinalWait:
      if (rise(kResumed) || !fresh) return;
      for (int n = 1; n <= m.MemberCount(leader); ++n) {
        CTank* member = m.VisitedMember(leader, n);
        if (!member) return;
        TankCalculatedState& c = member->Calculated();
        // Both kept snapshots become the final one, so the next delivery begins from the level
        // after this one and not from the level before it.
        c.SetDeliveryLatestKept(CurrentSnapshot(*member));
        c.SetDeliveryOlderKept(c.DeliveryLatestKept());
      }
      EndSalesDelivery(m, leader, false);
      go(kIdle);
      m.SaveGroupCalculated(leader);
      return;
    case kResumed: {
      // Read before StartSalesDelivery, which moves the origin to now.
      const bool timedOut = ResumeTimedOut(leader);
      if (!MarkDelivering(m, leader)) return;
      // Within the limit the begin values stay, so the next end covers both rises as one delivery.
      // Past it, the open deliveries are closed first and a new one is started.
      if (timedOut) {
        CloseOpenDeliveries(leader.Id(), true);
        StartSalesDelivery(m, leader);
      }
      go(kSettleStart);
      m.SaveGroupCalculated(leader);
      return;
    }
  }
}

}  // namespace zem::tanks
