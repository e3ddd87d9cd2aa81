// The running test of one tank: the valid segments of the last weeks (longest first),
// their weighted leak rate and the verdict.
#pragma once

#include <cstddef>
#include <vector>

#include "sldengine/Fit.h"
#include "sldengine/Segment.h"
#include "sldengine/TestRecord.h"

namespace zem::sld {

class EngineTank;

class TestAccumulator {
 public:
  static constexpr std::size_t kMaxSegments = 120;

  explicit TestAccumulator(EngineTank& owner);

  // A segment of the owner has ended. Only the lead of a group (or a tank without one)
  // acts: it evaluates its own and its linked tanks' segments, takes a valid one into
  // every member's test, decides the test and hands the results to the linked tanks.
  void OnSegmentEnd(SegmentBuilder& builder);

  // Steps of OnSegmentEnd.
  void AddSegment(const SegmentRecord& segment);
  void Refresh(double endTime);
  void ComputeRate();
  void DecideTest();

  // Held segment of that id, or of the index-th id in arrival order; nullptr when none.
  const SegmentRecord* SegmentById(int id) const;
  const SegmentRecord* SegmentByArrival(int index) const;
  void Reset();

  // Whether the running test has enough segment time to be published.
  bool Complete() const;

  TestRecord& Record() { return record_; }
  const TestRecord& Record() const { return record_; }
  const std::vector<SegmentRecord>& Held() const { return held_; }
  const std::vector<int>& ArrivalIds() const { return arrival_; }
  bool SeenValidSegment() const { return seenValid_; }

 private:
  void Drop(std::size_t index);
  void TakeLeadResults(const TestRecord& lead);

  EngineTank& owner_;
  TestRecord record_;
  std::vector<SegmentRecord> held_;  // longest first
  std::vector<int> arrival_;         // ids in arrival order
  bool seenValid_ = false;
  LeastSquaresFit fit_;
};

}  // namespace zem::sld
