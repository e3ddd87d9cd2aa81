// SegmentBuilder::Finish: the evaluation of an ended segment, for the tank and the
// linked tanks of its manifold group.
#include <algorithm>
#include <cmath>
#include <limits>

#include "sldengine/EngineTank.h"
#include "sldengine/Segment.h"
#include "sldengine/SegmentChecks.h"
#include "sldengine/SegmentVolume.h"

namespace zem::sld {
namespace {

constexpr double kEvalMinimumMinutes = 15.0;
constexpr int kEvalMinimumSamples = 10;
constexpr double kEvalUntrimmedMinutes = 75.0;
constexpr double kEvalMaximumTrimSteps = 90.0;
constexpr std::size_t kEvalMinimumTrimSamples = 15;
constexpr double kEvalHeadSecondsPerStep = 15.0;
constexpr double kEvalTailSecondsPerStep = 5.0;
constexpr double kEvalSplitFitMinutes = 70.0;
constexpr double kEvalOutlierKeep = 0.9;

// Fits y(sample) against x(sample) over samples [begin, end). With a flag, outliers are
// rejected and the rejected samples carry the flag. Writes the summary when given one;
// true when the fit has statistics.
template <class X, class Y>
bool FitSamples(LeastSquaresFit& fit, std::vector<SampleRecord>& samples, std::size_t begin,
                std::size_t end, X x, Y y, std::uint32_t outlierFlag, RegressionSummary* out) {
  fit.Clear();
  // The key is the sample's index, which leads from a rejected point back to its sample. The
  // vector must therefore not change between the adding and the flagging.
  for (std::size_t i = begin; i < end; ++i)
    fit.Add(static_cast<std::uint32_t>(i), x(samples[i]), y(samples[i]));
  if (outlierFlag != 0) {
    fit.RejectOutliers(kEvalOutlierKeep);
    for (const FitPoint& p : fit.Points())
      if (!p.valid) samples[p.key].flags |= outlierFlag;
  }
  // Statistics come after the rejection, so that they describe the points that were kept.
  fit.ComputeStatistics();
  if (out) fit.Summarize(*out);
  return fit.HasStatistics();
}

double LevelHoursOf(const SampleRecord& s) { return s.levelHours; }
double LevelOf(const SampleRecord& s) { return s.level; }
double WaterOf(const SampleRecord& s) { return s.water; }
double TemperatureHoursOf(const SampleRecord& s) { return s.temperatureHours; }

}  // namespace

void SegmentBuilder::Finish() {
  if (finished_) return;
  // Set before any work, here and on the linked builders below, so that a later Finish on one of
  // them returns at once and leaves the group's results alone.
  finished_ = true;
  Prepare(false);
  SegmentRecord& r = record_;
  // Either limit is enough: 20 minutes with 9 samples is too short. The linked tanks are then left
  // unevaluated.
  if (r.Duration() * kMinutesPerDay < kEvalMinimumMinutes ||
      r.numberOfSamples < kEvalMinimumSamples) {
    r.inconclusiveCode = kSegmentTooShort;
    return;
  }

  std::vector<SegmentBuilder*> linked;
  for (EngineTank* t : owner_.Links())
    if (t) linked.push_back(&t->Builder());
  for (SegmentBuilder* b : linked) {
    b->finished_ = true;
    b->Prepare(false);
  }

  CheckCapacity();
  for (SegmentBuilder* b : linked) b->CheckCapacity();
  // The lead takes the first code found among its linked tanks, so one linked tank that is too
  // empty also stops the lead's own evaluation. Other linked tanks with enough product are still
  // evaluated.
  for (SegmentBuilder* b : linked)
    if (r.inconclusiveCode == kSegmentValid) r.inconclusiveCode = b->record_.inconclusiveCode;
  // A capacity code skips the rest of that tank's evaluation.
  if (r.inconclusiveCode != kSegmentLowCapacity) Evaluate();
  for (SegmentBuilder* b : linked)
    if (b->record_.inconclusiveCode != kSegmentLowCapacity) b->Evaluate();

  if (owner_.GroupId() == 0) {
    RunSingleTankChecks(r, owner_.Conversion());
  } else {
    // The lead must come first, because RunGroupChecks writes the group's code and tilt into the
    // first member's record.
    std::vector<GroupMember> members{{&r, owner_.Config().ManifoldOffset()}};
    for (SegmentBuilder* b : linked)
      members.push_back({&b->record_, b->owner_.Config().ManifoldOffset()});
    RunGroupChecks(members, owner_.Conversion().FullVolume(), owner_.Conversion().FullLevel());
  }
  // The group rate is the sum of the members' rates, and for a tank without a group its own rate.
  // It is set after the checks, since they may still reject the segment.
  if (r.inconclusiveCode == kSegmentValid) {
    r.groupmn = r.mn;
    for (SegmentBuilder* b : linked) r.groupmn += b->record_.mn;
  }
}

void SegmentBuilder::CheckCapacity() {
  const bool single = owner_.GroupId() == 0;
  // The higher limit needs both conditions. A tank filled to 0.05 passes in normal mode or in a
  // group, but fails as a single tank in large-capacity mode.
  const double limit = owner_.LargeCapacity() && single ? 0.07 : 0.04;
  // Written so that a fraction that is not a number (a tank without a chart) fails too.
  if (!(record_.initialFractionCapacity >= limit)) record_.inconclusiveCode = kSegmentLowCapacity;
}

void SegmentBuilder::Evaluate() {
  // Trimming comes first because it erases samples and shifts the indices that the fits use as
  // keys. The volume results come last, as they read the summaries of all the fits. Missing
  // statistics set a code but do not stop the sequence.
  TrimEdges();
  FitLevel();
  FitWaterAndTemperatures();
  ComputeVolumeResults(record_, owner_);
}

void SegmentBuilder::TrimEdges() {
  const double d = record_.Duration() * kMinutesPerDay - kEvalUntrimmedMinutes;
  // The negated comparison also turns away a duration that is not a number. From 75 minutes on, at
  // least 15 samples are needed before any are cut.
  if (!(d >= 0.0) || samples_.size() < kEvalMinimumTrimSamples) return;
  const double e = std::min(d, kEvalMaximumTrimSteps);
  const double head = samples_.front().time + e * kEvalHeadSecondsPerStep / kSecondsPerDay;
  const double tail = samples_.back().time - e * kEvalTailSecondsPerStep / kSecondsPerDay;
  for (SampleRecord& s : samples_)
    if (s.time < head || s.time > tail) s.flags |= SampleRecord::kTrimmedEdge;
  std::erase_if(samples_,
                [](const SampleRecord& s) { return (s.flags & SampleRecord::kTrimmedEdge) != 0; });
  // Both counts follow the erased vector, so they no longer include the trimmed edges.
  record_.numberOfSamples = record_.samplesAfterCleaning = static_cast<int>(samples_.size());
}

void SegmentBuilder::FitLevel() {
  SegmentRecord& r = record_;
  const std::size_t n = samples_.size();
  r.levelSlopeDifference = kNaN;
  if (owner_.GroupId() != 0 && r.Duration() * kMinutesPerDay > kEvalSplitFitMinutes) {
    // Level-slope difference between the first third and the rest: the group's tilt.
    const std::size_t third = static_cast<std::size_t>(0.33 * static_cast<double>(n));
    // With 50 samples the first part is 0 to 15 and the second 16 to 49. The result is the early
    // slope minus the late one. Neither fit rejects or flags anything, so the main fit below
    // starts from unmarked samples.
    if (FitSamples(fit_, samples_, 0, third, LevelHoursOf, LevelOf, 0, nullptr))
      r.levelSlopeDifference = fit_.CentredSlope();
    if (FitSamples(fit_, samples_, third, n, LevelHoursOf, LevelOf, 0, nullptr))
      r.levelSlopeDifference -= fit_.CentredSlope();
  }

  // Only samples whose hours strictly increase enter the level fit.
  fit_.Clear();
  // Minus infinity lets the first sample in. Hours of 0, 0.1, 0.1, 0.05 and 0.2 give three points,
  // because a skipped sample does not move the mark.
  double lastHours = -std::numeric_limits<double>::infinity();
  for (std::size_t i = 0; i < n; ++i) {
    if (!(samples_[i].levelHours > lastHours)) continue;
    lastHours = samples_[i].levelHours;
    // The key stays the sample index even after skipped samples, where the point's own position in
    // the fit would be lower.
    fit_.Add(static_cast<std::uint32_t>(i), samples_[i].levelHours, samples_[i].level);
  }
  fit_.RejectOutliers(kEvalOutlierKeep);
  for (const FitPoint& p : fit_.Points())
    if (!p.valid) samples_[p.key].flags |= SampleRecord::kLevelOutlier;
  fit_.ComputeStatistics();
  fit_.Summarize(r.level);
  if (!fit_.HasStatistics()) r.inconclusiveCode = kSegmentNoStatistics;

  std::size_t first = 0;
  while (first < n && (samples_[first].flags & SampleRecord::kLevelOutlier)) ++first;
  if (first < n) {
    // The segment's starting level comes from the first sample not flagged as an outlier, so that
    // a bad first reading does not become the base of the volume results. If all are flagged, the
    // earlier value stays.
    r.initialLevel = samples_[first].level;
    SetFirstUsable(first);
  }
  Prepare(true);
}

void SegmentBuilder::FitWaterAndTemperatures() {
  SegmentRecord& r = record_;
  const std::size_t n = samples_.size();
  FitSamples(fit_, samples_, 0, n, LevelHoursOf, WaterOf, 0, &r.water);
  auto temperature = [](int k) { return [k](const SampleRecord& s) { return s.t[k]; }; };
  // T1 is the one temperature fit whose failure makes the segment inconclusive; the other
  // thermistors may be absent.
  if (!FitSamples(fit_, samples_, 0, n, TemperatureHoursOf, temperature(0),
                  SampleRecord::kT1Outlier, &r.t[0]))
    r.inconclusiveCode = kSegmentNoStatistics;
  for (int k = 2; k <= 5; ++k) {
    // Thermistors above the product are still fitted, but with flag 0 and so without outlier
    // rejection. With three submerged, T2 and T3 can flag samples while T4 and T5 cannot.
    const std::uint32_t flag =
        r.submergedThermistors >= k ? SampleRecord::kTOutlier[k - 2] : 0u;
    FitSamples(fit_, samples_, 0, n, TemperatureHoursOf, temperature(k - 1), flag, &r.t[k - 1]);
  }
}

}  // namespace zem::sld
