// Replays a CSV time line of samples through the engine's data path.
//
// Scenario text, line by line ('#' starts a comment line, blank lines are skipped):
//   @start 2026-03-01 22:00:00      first time (or a DATE number); default 2026-03-01 00:00
//   @tank ID key=value ...          shape diameter dishedradius maxvolume density htmode
//                                   lcmode manifoldoffset; the first tank is the default
//   @thermistors ID p1 p2 p3 p4 p5  positions in cm; "-" for none
//   @group GID ID ID [ID] [type=N]  a manifold group; the first tank is the lead
//   @user-offset SECONDS            TimeUser = TimeSystem + offset for the rows after it
//   @then                           ends a block (see below)
//   time,level,water,...            header: names the columns of the rows after it
// Columns: time (required), tank, level, water, t1..t5, vcf, density, tank_status,
// pump_status. A time is seconds with an optional unit (s, m, h, d) after the start, or
// a range "A..B@STEP" that repeats the row from A to B inclusive. A value is empty (not
// sent), a number, "A>B" (linear from A at the range's first time to B at its last),
// optionally followed by "~N" (deterministic noise, uniform within +-N).
// Each row feeds, in this order: tank status, pump status, water, T1..T5, VCF, density,
// product level. Within a block the samples of all its rows are fed in time order (rows
// in file order at equal times), so several tanks' time lines can run side by side;
// blocks follow each other as written (a clock set back needs a new block).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sldengine/EngineTank.h"

namespace zem::sld::replay {

// DATE value (days since 1899-12-30) of a calendar time.
double ToDate(int year, int month, int day, int hour = 0, int minute = 0, double second = 0);

struct RecordedSegment {
  int tankId = 0;
  SegmentRecord record;  // as the test accumulator left it (evaluated by the group's lead)
  std::vector<SampleRecord> samples;  // those kept by the evaluation
};

// The running test of a tank after one of its segments ended valid.
struct RecordedTest {
  int tankId = 0;
  int segmentId = 0;
  TestRecord test;
  bool complete = false;  // enough segment time to be published
};

struct FlagChange {
  double time = 0.0;  // TimeUser of the row after which the flags changed
  std::uint32_t flags = 0;
};

// Where a replay's samples go when they are not fed to its own tanks (an engine reached
// through its interfaces, say).
class DataInputs {
 public:
  virtual ~DataInputs() = default;
  virtual void TankStatus(int tank, double ts, double tu, int status) = 0;
  virtual void PumpStatus(int tank, double ts, double tu, int status) = 0;
  virtual void Water(int tank, double ts, double tu, double level) = 0;
  virtual void Temperature(int tank, double ts, double tu, int number, double value) = 0;
  virtual void VCF(int tank, double ts, double tu, double value) = 0;
  virtual void Density(int tank, double ts, double tu, double value) = 0;
  virtual void Product(int tank, double ts, double tu, double level) = 0;
};

class Replay : public EngineHost, public SegmentEndHandler {
 public:
  // Throws std::runtime_error naming the line for malformed text.
  static std::unique_ptr<Replay> FromText(const std::string& text);
  static std::unique_ptr<Replay> FromFile(const std::string& path);

  // Feeds every row; can be called once. With a target, the samples go there and the
  // replay's own tanks only carry the scenario's configuration.
  void Run(DataInputs* target = nullptr);
  std::vector<int> TankIds() const;

  EngineTank& Tank(int id);
  double Start() const { return start_; }
  // DATE of an offset in seconds after the start.
  double At(double seconds) const { return start_ + seconds / 86400.0; }
  const std::vector<RecordedSegment>& Segments() const { return segments_; }
  std::vector<RecordedSegment> SegmentsOf(int tankId) const;
  std::vector<RecordedTest> TestsOf(int tankId) const;
  // The first test of the tank that was complete; nullopt when none was.
  std::optional<RecordedTest> FirstCompleteTest(int tankId) const;
  const std::vector<FlagChange>& FlagTrace(int tankId) { return trace_[tankId]; }
  // First time at or after `from` at which the flags held every bit of `set` and none of
  // `clear`; nullopt when never.
  std::optional<double> FirstTime(int tankId, std::uint32_t set, std::uint32_t clear,
                                  double from = 0.0);
  double LastProductTime() const { return lastProductTime_; }
  int RowsFed() const { return rowsFed_; }

  // EngineHost
  int NextSegmentId() override { return NextEngineId(lastSegmentId_); }
  int NextTestId() override { return NextEngineId(lastTestId_); }
  void RecordProductTime(double t) override { lastProductTime_ = t; }
  int GroupType(int groupId) const override;
  // SegmentEndHandler
  void OnSegmentEnd(EngineTank& tank) override;

 private:
  struct Cell {
    bool present = false;
    double from = 0.0, to = 0.0, noise = 0.0;
  };
  struct Row {
    int line = 0;
    double a = 0.0, b = 0.0, step = 0.0;  // seconds
    double userOffset = 0.0;
    int tank = 0;
    int block = 0;
    std::map<std::string, Cell> cells;
  };

  Replay() = default;
  void Parse(const std::string& text);
  EngineTank& AddTank(int id);
  void Feed(const Row& row, double seconds, double fraction);
  void FeedTo(DataInputs& target, const Row& row, double seconds, double fraction);
  double UserTime(const Row& row, double seconds) const { return At(seconds) + row.userOffset / 86400.0; }
  double Noise(double amplitude);

  double start_ = 0.0;
  std::vector<std::unique_ptr<EngineTank>> tanks_;
  std::vector<Row> rows_;
  std::vector<RecordedSegment> segments_;
  std::vector<RecordedTest> tests_;
  std::map<int, int> groupTypes_;
  std::map<int, std::vector<FlagChange>> trace_;
  int lastSegmentId_ = 0;
  int lastTestId_ = 0;
  double lastProductTime_ = 0.0;
  int rowsFed_ = 0;
  std::uint64_t noiseState_ = 0x9E3779B97F4A7C15ull;
  bool ran_ = false;
};

}  // namespace zem::sld::replay
