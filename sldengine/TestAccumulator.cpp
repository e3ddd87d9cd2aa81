/*
 * Keeps the valid segments of a tank and turns them into a running test with a rate and a verdict.
 * When a segment ends, the driving tank finishes it, stores it in its own test and those of the
 * linked tanks, refreshes all their summaries and then computes the rate and decides. The linked
 * tanks receive those results rather than working out their own. Two lists describe the same
 * segments, one by duration and one by arrival, and must change together.
 */
#include "sldengine/TestAccumulator.h"

#include <algorithm>
#include <cmath>

#include "sldengine/EngineTank.h"
#include "sldengine/TestVerdict.h"

namespace zem::sld {
namespace {

constexpr double kWindowDays = 31.0;
constexpr double kCrowdedWindowDays = 21.0;
constexpr double kLargeWindowDays = 45.0;
constexpr double kLargeCrowdedWindowDays = 31.0;
constexpr std::size_t kCrowdedSegments = 60;

TestSnapshot SnapshotOf(const SegmentRecord& s) {
  TestSnapshot out;
  out.level = s.initialLevel;
  out.water = s.initialWater;
  out.grossVolume = s.initialGrossVolume;
  // Net volume is the gross volume corrected to the reference temperature by the segment's
  // starting factor.
  out.netVolume = s.initialVcf * s.initialGrossVolume;
  out.temperature = s.initialTemperatureCopy;
  out.fractionCapacity = s.initialFractionCapacity;
  out.submergedThermistors = s.submergedThermistors;
  return out;
}

}  // namespace

TestAccumulator::TestAccumulator(EngineTank& owner) : owner_(owner) { Reset(); }

void TestAccumulator::Reset() {
  held_.clear();
  arrival_.clear();
  // One place more than the limit, because AddSegment inserts first and drops afterwards.
  held_.reserve(kMaxSegments + 1);
  arrival_.reserve(kMaxSegments + 1);
  record_ = TestRecord{};
  seenValid_ = false;
}

bool TestAccumulator::Complete() const { return TestComplete(record_, owner_.LargeCapacity()); }

void TestAccumulator::OnSegmentEnd(SegmentBuilder& builder) {
  // A linked tank stops here; its segment is handled when the driving tank's segment ends.
  if (!owner_.DrivesGroup()) return;
  for (EngineTank* t : owner_.Links())
    if (t) t->Builder().Prepare(false);
  builder.Prepare(false);
  builder.Finish();
  SegmentRecord& segment = builder.Record();

  if (segment.Valid()) {
    // Must precede AddSegment, which stores a copy. After two invalid segments the next valid one
    // carries a 2, and those two leave the test's count together with it when it ages out.
    segment.invalidBefore = record_.invalidSinceLastValid;
    record_.invalidSinceLastValid = 0;
    AddSegment(segment);
    for (EngineTank* t : owner_.Links())
      if (t) t->Test().AddSegment(t->Builder().Record());
    // Every member's set is trimmed to the same end time before the rate is computed, so that no
    // expired segment takes part.
    Refresh(segment.endTime);
    for (EngineTank* t : owner_.Links())
      if (t) t->Test().Refresh(segment.endTime);
    ComputeRate();
    DecideTest();
    // Too-short segments are not counted as invalid. The total raised here is provisional, since
    // the next Refresh rebuilds it from the held segments.
    seenValid_ = true;
  } else if (segment.inconclusiveCode != kSegmentTooShort) {
    ++record_.invalidSinceLastValid;
    ++record_.invalidSegments;
  }

  for (EngineTank* t : owner_.Links()) {
    if (!t) continue;
    SegmentRecord& linked = t->Builder().Record();
    // Done for invalid segments too, so the group shows one period and one code. The copies
    // already held by the linked tests are not touched.
    linked.startTime = segment.startTime;
    linked.endTime = segment.endTime;
    linked.inconclusiveCode = segment.inconclusiveCode;
    linked.groupmn = segment.groupmn;
    linked.groupTemperatureRise = segment.groupTemperatureRise;
    t->Test().TakeLeadResults(record_);
  }
}

void TestAccumulator::TakeLeadResults(const TestRecord& lead) {
  // Just the shared results are taken over. Snapshots, summaries and the number of valid segments
  // remain the linked tank's own.
  record_.startTime = lead.startTime;
  record_.endTime = lead.endTime;
  record_.totalHours = lead.totalHours;
  record_.invalidSegments = lead.invalidSegments;
  record_.rate = lead.rate;
  record_.leakRate = lead.leakRate;
  record_.correctionTotal = lead.correctionTotal;
  record_.meanGroupVolumeDifference = lead.meanGroupVolumeDifference;
  record_.meanGroupTilt = lead.meanGroupTilt;
  record_.conclusion = lead.conclusion;
  record_.inconclusiveCode = lead.inconclusiveCode;
}

void TestAccumulator::AddSegment(const SegmentRecord& segment) {
  const double d = segment.Duration();
  // The strict comparison places a new segment behind those of equal length: a 3 joining 5, 3, 3,
  // 2 lands at index 3.
  const auto at = std::find_if(held_.begin(), held_.end(),
                               [d](const SegmentRecord& h) { return h.Duration() < d; });
  const std::size_t inserted = static_cast<std::size_t>(at - held_.begin());
  held_.insert(at, segment);
  arrival_.push_back(segment.id);
  if (held_.size() > kMaxSegments) {
    // The shortest goes, unless that is the new segment: then the second shortest.
    std::size_t drop = held_.size() - 1;
    // Keeps the newest segment in the test even when it is the shortest: with 121 held and the new
    // one at index 120, index 119 goes.
    if (drop == inserted) --drop;
    Drop(drop);
  }
  record_.validSegments = static_cast<int>(held_.size());
}

void TestAccumulator::Drop(std::size_t index) {
  // The id must be read before the erase, which moves other segments into this place.
  const int id = held_[index].id;
  held_.erase(held_.begin() + static_cast<std::ptrdiff_t>(index));
  const auto it = std::find(arrival_.begin(), arrival_.end(), id);
  if (it != arrival_.end()) arrival_.erase(it);
}

void TestAccumulator::Refresh(double endTime) {
  TestRecord& r = record_;
  r.startTime = r.endTime = r.totalHours = 0.0;
  r.invalidSegments = 0;
  // Judged before expired segments are dropped: 61 held segments shorten the normal window from 31
  // to 21 days, 60 do not.
  const bool crowded = held_.size() > kCrowdedSegments;
  const double window = owner_.LargeCapacity() ? (crowded ? kLargeCrowdedWindowDays : kLargeWindowDays)
                                               : (crowded ? kCrowdedWindowDays : kWindowDays);
  // Going backwards, a drop shifts just the entries already visited.
  for (std::size_t i = held_.size(); i-- > 0;)
    if (held_[i].endTime < endTime - window) Drop(i);

  // From the shortest to the longest; strict comparisons keep the first found.
  const SegmentRecord* earliest = nullptr;
  const SegmentRecord* latest = nullptr;
  for (std::size_t i = held_.size(); i-- > 0;) {
    const SegmentRecord& s = held_[i];
    r.totalHours += s.Duration() * kHoursPerDay;
    r.invalidSegments += s.invalidBefore;
    if (!earliest || s.startTime < earliest->startTime) earliest = &s;
    // These pointers refer into held_, so nothing may be added or dropped until the snapshots are
    // taken. With equal times the shorter segment wins.
    if (!latest || s.endTime > latest->endTime) latest = &s;
  }
  r.start = earliest ? SnapshotOf(*earliest) : TestSnapshot{};
  r.end = latest ? SnapshotOf(*latest) : TestSnapshot{};
  if (earliest) r.startTime = earliest->startTime;
  if (latest) r.endTime = latest->endTime;
  r.validSegments = static_cast<int>(held_.size());

  // Pairs a summary of the test with the segment value it is made from; a further statistic needs
  // one more row.
  struct Series {
    RegressionSummary TestRecord::*summary;
    double (*value)(const SegmentRecord&);
  };
  static constexpr Series kSeries[] = {
      {&TestRecord::initialLevel, [](const SegmentRecord& s) { return s.initialLevel; }},
      {&TestRecord::initialTemperature,
       [](const SegmentRecord& s) { return s.initialTemperature; }},
      {&TestRecord::mn, [](const SegmentRecord& s) { return s.mn; }},
      {&TestRecord::mh, [](const SegmentRecord& s) { return s.level.slope; }},
      {&TestRecord::mt, [](const SegmentRecord& s) { return s.averageTemperature.slope; }},
      {&TestRecord::duration, [](const SegmentRecord& s) { return s.Duration(); }},
      {&TestRecord::manifoldLevelDifference,
       [](const SegmentRecord& s) { return s.manifoldLevelDifference; }},
  };
  for (const Series& series : kSeries) {
    fit_.Clear();
    for (std::size_t i = 0; i < held_.size(); ++i)
      fit_.Add(static_cast<std::uint32_t>(i), static_cast<double>(i), series.value(held_[i]));
    fit_.ComputeStatistics();
    // A fresh summary, so that values of an earlier, larger set never stay behind.
    r.*series.summary = RegressionSummary{};
    fit_.Summarize(r.*series.summary);
  }
}

// The qualified name reaches the free function; without it the member would call itself.
void TestAccumulator::DecideTest() { zem::sld::DecideTest(record_); }

const SegmentRecord* TestAccumulator::SegmentById(int id) const {
  // The returned pointer leads into held_ and is good until segments are next added, dropped or
  // reset.
  for (const SegmentRecord& s : held_)
    if (s.id == id) return &s;
  return nullptr;
}

const SegmentRecord* TestAccumulator::SegmentByArrival(int index) const {
  // Index 0 is the oldest arrival still held, so a given index can mean another segment after a
  // drop.
  if (index < 0 || static_cast<std::size_t>(index) >= arrival_.size()) return nullptr;
  return SegmentById(arrival_[static_cast<std::size_t>(index)]);
}

}  // namespace zem::sld
