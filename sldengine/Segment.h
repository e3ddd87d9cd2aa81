// Samples of one quiet period and the record it leaves.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "sldengine/Fit.h"
#include "sldengine/TankConfig.h"

namespace zem::sld {

class EngineTank;

inline constexpr double kSecondsPerDay = 86400.0;
inline constexpr double kHoursPerDay = 24.0;
inline constexpr double kMinutesPerDay = 1440.0;

// Why a segment does not enter the test; 0 = valid.
enum SegmentCode : int {
  kSegmentValid = 0,
  kSegmentLowCapacity = 3,
  kSegmentAverageTemperatureRate = 11,
  kSegmentT1Rate = 12,
  kSegmentTemperatureNoise = 13,
  kSegmentLevelNoise = 14,  // single tank: level residual; group: volume-rate spread
  kSegmentFlatLevel = 15,
  kSegmentNoStatistics = 17,
  kSegmentManifoldLevel = 20,
  kSegmentSpreadDifference = 22,
  kSegmentTooShort = 23,  // not counted as invalid by the test
};

struct SampleRecord {
  static constexpr std::uint32_t kLevelOutlier = 0x004;
  static constexpr std::uint32_t kT1Outlier = 0x002;
  static constexpr std::uint32_t kTrimmedEdge = 0x100;
  // Outlier flags of T2 to T5.
  static constexpr std::array<std::uint32_t, 4> kTOutlier{0x200, 0x400, 0x800, 0x1000};

  double time = 0.0;
  double levelHours = 0.0;  // hours since the segment start
  double level = kNaN;
  double water = kNaN;
  double temperatureHours = 0.0;
  std::array<double, 5> t{kNaN, kNaN, kNaN, kNaN, kNaN};
  double vcf = kNaN;
  std::uint32_t flags = 0;

  LevelSnapshot Snapshot() const;
};

struct SegmentRecord {
  int id = 0;
  double startTime = 0.0;
  double endTime = 0.0;
  int numberOfSamples = 0;
  int samplesAfterCleaning = 0;
  int inconclusiveCode = 0;  // 0 = valid
  int submergedThermistors = 0;

  double initialLevel = kNaN;
  double initialTemperature = kNaN;
  double initialWater = kNaN;
  double initialGrossVolume = kNaN;
  double initialTemperatureCopy = kNaN;  // the copy that test snapshots take
  double initialFractionCapacity = kNaN;
  double initialFractionHeight = kNaN;
  double initialVcf = kNaN;
  double expansionCoefficient = kNaN;
  double mn = kNaN;       // volume rate, l/h
  double groupmn = kNaN;  // group volume rate, l/h

  double timeSinceDelivery = kNaN;  // days
  double deliveryRatio = kNaN;
  double deliveryTemperatureRise = kNaN;
  double groupTemperatureRise = kNaN;  // mean over the tank and its linked tanks

  int invalidBefore = 0;
  double manifoldLevelDifference = kNaN;
  double groupRateDifference = kNaN;
  double levelSlopeDifference = kNaN;
  double groupTilt = kNaN;

  RegressionSummary level;
  RegressionSummary water;
  RegressionSummary volume;
  RegressionSummary volumeByChart;
  RegressionSummary averageTemperature;
  std::array<RegressionSummary, 5> t;

  bool Valid() const { return inconclusiveCode == 0; }
  // smn: the spread of the volume rate, l/h.
  double VolumeRateSpread() const { return volume.residualStdDev; }
  // (end - start) in days, 0 when not positive.
  double Duration() const;
  // Duration in whole seconds, truncated.
  std::int32_t LengthSeconds() const;
};

class SegmentBuilder {
 public:
  static constexpr double kMinimumIntervalSeconds = 30.0;
  static constexpr std::size_t kReservedSamples = 300;

  explicit SegmentBuilder(EngineTank& owner);

  void Start(double t, int id);
  void AddLevel(double t, double level);
  void Truncate(double t);
  void Split(double cut);
  void Continue(int id);
  void Prepare(bool force);
  // Evaluates the ended segment once: trim, fits, volume rate, checks and code. On a
  // group's lead it evaluates the linked tanks' segments too.
  void Finish();
  void Reset();

  bool Running() const { return running_; }
  bool Prepared() const { return prepared_; }
  bool Finished() const { return finished_; }
  int Id() const { return record_.id; }
  double StartTime() const { return record_.startTime; }
  // What the samples' hours count from: the start, or for a continued segment the cut
  // of the split it continues, so that carried and later samples share one time axis.
  double HoursOrigin() const { return hoursOrigin_; }

  SegmentRecord& Record() { return record_; }
  const SegmentRecord& Record() const { return record_; }
  SampleRecord& Current() { return current_; }
  const std::vector<SampleRecord>& Samples() const { return samples_; }
  std::vector<SampleRecord>& Samples() { return samples_; }
  const std::vector<SampleRecord>& CarryOver() const { return carryOver_; }

  // First sample that is not a level outlier; fixed by the evaluation.
  std::size_t FirstUsable() const { return firstUsable_; }
  void SetFirstUsable(std::size_t index);
  double FirstUsableTime() const { return firstUsableTime_; }
  double LastUsableTime() const { return lastUsableTime_; }
  LeastSquaresFit& Scratch() { return fit_; }

 private:
  void Clear(bool keepCarryOver);
  void TakeInitialFrom(const SampleRecord& s);
  void TrackLevelRange(double level);
  // Evaluation steps (SegmentEvaluation.cpp).
  void CheckCapacity();
  void Evaluate();
  void TrimEdges();
  void FitLevel();
  void FitWaterAndTemperatures();

  EngineTank& owner_;
  SegmentRecord record_;
  bool running_ = false;
  bool prepared_ = false;
  bool finished_ = false;
  double hoursOrigin_ = 0.0;
  double carryOrigin_ = 0.0;  // cut of the last split
  std::size_t firstUsable_ = 0;
  double firstUsableTime_ = 0.0;
  double lastUsableTime_ = 0.0;
  SampleRecord current_;
  std::vector<SampleRecord> samples_;
  std::vector<SampleRecord> carryOver_;
  LeastSquaresFit fit_;
};

}  // namespace zem::sld
