/*
 * Chooses the segment that feeds a line by comparing tank values, and sets up the rule that does
 * so. SetPolicy turns a code into a job mode, builds the matching policy and hands it to the line.
 * Select relies on RankingSelect, which keeps the last choice while MustLeave allows it and
 * otherwise ranks the segments by ComparableValue. The selection is remembered between calls; the
 * switch-point kinds also carry a limit, which they refresh before ranking and set again after a
 * new choice.
 */
#include "pumpline/VornSequencer.h"

#include <cmath>
#include <limits>

#include "common/NaN.h"
#include "common/interfaces/TankUnit.h"
#include "platform/log/Log.h"
#include "pumpline/VornConfiguration.h"
#include "pumpline/VornLine.h"
#include "pumpline/VornSegment.h"

namespace zem::vorn {
namespace {

unsigned TankId(const CVORNSegment* s) { return static_cast<unsigned>(s->Tank()->Id()); }
}  // namespace

// ---- ranking ------------------------------------------------------------------------------

int VORNSequencer::IsExcluded(CVORNSegment* s) {
  return (s->Tank()->DataStatus() & TANK_STATUS_DELIVERY) || (s->Errors() & kErrorStpOn) ? 1 : 0;
}

CVORNSegment* VORNSequencer::Select(const std::vector<CVORNSegment*>& segments) { return RankingSelect(segments); }

CVORNSegment* VORNSequencer::RankingSelect(const std::vector<CVORNSegment*>& segments) {
  bool blocked = false;
  if (selection_) {
    if (selection_->Errors() & kErrorStpOff) return selection_;
    for (CVORNSegment* s : segments) {
      if (s->Errors() & kErrorStpOff) {
        selection_ = s;
        return selection_;
      }
    }
    // Taken before selection_ may be cleared below. An unusable selection also lifts the MustLeave
    // test from the candidates, so a tank past its limit can still take over.
    blocked = selection_->IsUnusable();
  }
  // A change in the number of segments drops the earlier choice, so a segment just added competes
  // at once.
  if (segments.size() != seen_) {
    seen_ = segments.size();
    selection_ = nullptr;
  }
  if (selection_ && MustLeave(selection_) == 0 && !blocked) return selection_;

  double best = std::numeric_limits<double>::lowest();
  for (CVORNSegment* s : segments) {
    const int excluded = IsExcluded(s);
    const int unusable = s->IsUnusable() ? 1 : 0;
    debugMessage(kZoneSequencer, "VORNSequencer::Select testing T%u G/O/F:%d/%d/%d", TankId(s), blocked ? 1 : 0,
                 excluded, unusable);
    if (!(blocked || MustLeave(s) == 0) || excluded || unusable) continue;
    const double v = ComparableValue(s);
    debugMessage(kZoneSequencer, "VORNSequencer::TestAndSetMaxLevel T%u L:%.2f (%.2f)", TankId(s), v, best);
    // One candidate with an unknown value ends the ranking without a choice, even if others have
    // known values; the next call starts with no selection.
    if (std::isnan(v)) {
      selection_ = nullptr;
      return nullptr;
    }
    if (v > best) {
      best = v;
      selection_ = s;
    }
  }
  // If no candidate passed the tests, selection_ is as it was before the loop, so a selection due
  // to be left is kept when nothing can replace it.
  return selection_;
}

// ---- switch point -------------------------------------------------------------------------

VORNSwitchPointSequencer::VORNSwitchPointSequencer(double parameter) : VORNSequencer(parameter), switchPoint_(kNaN) {}

CVORNSegment* VORNSwitchPointSequencer::Select(const std::vector<CVORNSegment*>& segments) {
  CVORNSegment* previous = selection_;
  // The limit has to move before the ranking, because MustLeave compares against it. NaN means
  // that there is no limit to move.
  if (previous && !std::isnan(switchPoint_)) UpdateSwitchPoint(segments, previous, false);
  CVORNSegment* chosen = RankingSelect(segments);
  if (chosen && chosen != previous) UpdateSwitchPoint(segments, chosen, true);
  return chosen;
}

int VORNSwitchPointSequencer::MustLeave(CVORNSegment* s) {
  if (std::isnan(switchPoint_)) return 0;
  const double v = ComparableValue(s);
  // A value equal to the limit already counts as reached: 2300 against 2300 gives 1.
  return !std::isnan(v) && !(v > switchPoint_) ? 1 : 0;
}

CVORNSegment* VORNSwitchPointSequencer::LowestSegment(const std::vector<CVORNSegment*>& segments, CVORNSegment* s) {
  // The start segment is taken without the usable test. If its value is NaN, no comparison
  // succeeds and it is returned; unknown values in the list are passed over the same way.
  CVORNSegment* lowest = s;
  double lowestValue = ComparableValue(s);
  for (CVORNSegment* m : segments) {
    if (m->IsUnusable()) continue;
    const double v = ComparableValue(m);
    if (v < lowestValue) {
      lowest = m;
      lowestValue = v;
    }
  }
  return lowest;
}

void VORNAlternateSequencer::UpdateSwitchPoint(const std::vector<CVORNSegment*>& segments, CVORNSegment* s,
                                               bool isNew) {
  CVORNSegment* m = LowestSegment(segments, s);
  const double v = ComparableValue(m);
  // With parameter 500, tank A at 3000 and tank B at 2800, choosing A sets 2800 - 500 = 2300. Once
  // A is down to 2300, B takes over and the limit becomes 2300 - 500 = 1800.
  const double d = v > parameter_ ? v - parameter_ : v;
  // Between choices the limit rises when the lowest tank gains enough product. If s is itself the
  // lowest and below the limit, the limit follows it down, so fuller tanks pass MustLeave: a tank
  // at 2280 qualifies against 2250 but not against 2300.
  if (isNew || d > switchPoint_)
    switchPoint_ = d;
  else if (m == s && v < switchPoint_)
    switchPoint_ = v;
  TraceSwitchPoint(TankId(s));
}

void CVORNAltSetVolume::TraceSwitchPoint(unsigned tankId) const {
  debugMessage(kZoneLine, "[ASV] tank %u swp %.2f ltr", tankId, switchPoint_);
}

void CVORNAltSetCapacity::TraceSwitchPoint(unsigned tankId) const {
  debugMessage(kZoneLine, "[ASC] tank %u swp %.2f pc", tankId, switchPoint_);
}

void CVORNSeqSetVolume::UpdateSwitchPoint(const std::vector<CVORNSegment*>&, CVORNSegment* s, bool isNew) {
  if (!isNew) return;
  // Converted to a level once per choice, because this kind compares product levels. If the
  // conversion gives NaN, MustLeave returns 0 and the limit forces no change.
  switchPoint_ = s->Tank()->LevelAtVolume(parameter_);
  debugMessage(kZoneLine, "[SSV] tank %u swp %.2f cm", TankId(s), switchPoint_);
}

// ---- the values ---------------------------------------------------------------------------

double CVORNAltSetVolume::ComparableValue(CVORNSegment* s) {
  const double v = s->Tank()->GrossTankVolume();
  debugMessage(kZonePolicy, "CVORNAltSetVolume::ComparableValue(%u) %.2f", TankId(s), v);
  return v;
}

double CVORNAltSetCapacity::ComparableValue(CVORNSegment* s) {
  const double volume = s->Tank()->GrossTankVolume();
  double v = kNaN;
  if (!std::isnan(volume)) {
    // A capacity that is not known, or none, gives no percentage.
    const double capacity = s->Tank()->MaxCapacity();
    // A volume of 6000 in a capacity of 24000 gives 6000 / 240 = 25 percent.
    if (capacity > 0) v = volume / (capacity * 0.01);
  }
  debugMessage(kZonePolicy, "CVORNAltSetCapacity::ComparableValue(%u) %.2f", TankId(s), v);
  return v;
}

double CVORNSeqLowLevel::ComparableValue(CVORNSegment* s) {
  const double v = s->Tank()->ProductLevel();
  debugMessage(kZonePolicy, "CVORNSeqLowLevel::ComparableValue(%u) %.2f", TankId(s), v);
  return v;
}

// The ranking loop applies this test to candidates too, passing over a tank with the bit set
// unless the current selection is unusable.
int CVORNSeqLowLevel::MustLeave(CVORNSegment* s) { return s->Tank()->DataStatus() & TANK_STATUS_PRODUCT_LOW ? 1 : 0; }

double CVORNSeqSetVolume::ComparableValue(CVORNSegment* s) {
  const double v = s->Tank()->ProductLevel();
  debugMessage(kZonePolicy, "CVORNSeqSetVolume::ComparableValue(%u) %.2f", TankId(s), v);
  return v;
}

double CVORNSeqOldDelivery::ComparableValue(CVORNSegment* s) {
  // Without a known product level the delivery value is not used either, and the NaN ends the
  // ranking with no segment chosen.
  const double v = std::isnan(s->Tank()->ProductLevel()) ? kNaN : LastDeliveryValue(s->Tank()->Id());
  debugMessage(kZonePolicy, "CVORNSeqOldDelivery::ComparableValue(%u) %.2f", TankId(s), v);
  return v;
}

int CVORNSeqOldDelivery::MustLeave(CVORNSegment* s) {
  return s->Tank()->DataStatus() & TANK_STATUS_PRODUCT_LOW ? 1 : 0;
}

// ---- the line's policy --------------------------------------------------------------------

HRESULT CreatePolicy(std::int32_t jobMode, double parameter, std::unique_ptr<IVornPolicy>* policy) {
  // Emptied first, so a failing call leaves no earlier policy behind.
  policy->reset();
  switch (jobMode) {
    case kJobAlternateVolume: *policy = std::make_unique<CVORNAltSetVolume>(parameter); break;
    case kJobAlternateCapacity: *policy = std::make_unique<CVORNAltSetCapacity>(parameter); break;
    case kJobLowProductSequence: *policy = std::make_unique<CVORNSeqLowLevel>(parameter); break;
    case kJobSequenceVolume: *policy = std::make_unique<CVORNSeqSetVolume>(parameter); break;
    case kJobOldestDelivery: *policy = std::make_unique<CVORNSeqOldDelivery>(parameter); break;
    default: return E_FAIL;
  }
  return S_OK;
}

std::int32_t JobModeOfCode(std::int32_t code) {
  switch (code) {
    case 0: return kJobExternal;
    case 1: return kJobAlternateVolume;
    case 2: return kJobAlternateCapacity;
    case 16: return kJobLowProductSequence;
    case 17: return kJobSequenceVolume;
    case 18: return kJobOldestDelivery;
    default: return kJobBaseStp;
  }
}

void SetPolicy(CVORNLine& line, std::int32_t code, double parameter) {
  const std::int32_t jobMode = JobModeOfCode(code);
  const auto id = static_cast<unsigned>(line.Id());
  switch (jobMode) {
    case kJobExternal: logMessage(LOG_PRI_INFO, "vornd: line %u external vorn device policy", id); break;
    case kJobAlternateVolume:
      logMessage(LOG_PRI_INFO, "vornd: line %u alternate with %.2f vol. policy", id, parameter);
      break;
    case kJobAlternateCapacity:
      logMessage(LOG_PRI_INFO, "vornd: line %u alternate with %.2f percent policy", id, parameter);
      break;
    case kJobLowProductSequence: logMessage(LOG_PRI_INFO, "vornd: line %u low product sequence policy", id); break;
    case kJobSequenceVolume:
      logMessage(LOG_PRI_INFO, "vornd: line %u sequence with %.2f thd policy", id, parameter);
      break;
    case kJobOldestDelivery: logMessage(LOG_PRI_INFO, "vornd: line %u the oldest delivery policy", id); break;
    default: logMessage(LOG_PRI_INFO, "vornd: line %u base stp policy", id); break;
  }
  // The result of CreatePolicy is not checked: it fails for modes that have no policy object, and
  // the line then gets a null pointer along with the mode.
  std::unique_ptr<IVornPolicy> policy;
  CreatePolicy(jobMode, parameter, &policy);  // none for modes 0 and 1
  line.SetPolicy(jobMode, std::move(policy));
}

}  // namespace zem::vorn
