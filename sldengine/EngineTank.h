// One tank of the statistical engine: owns every engine sub-object of the tank and is
// the layer through which the engine's steps reach the tanks of a manifold group.
#pragma once

#include <array>
#include <cstdint>

#include "sldengine/Acquisition.h"
#include "sldengine/LevelVolume.h"
#include "sldengine/Segment.h"
#include "sldengine/TankConfig.h"
#include "sldengine/TestAccumulator.h"
#include "sldengine/Trackers.h"

namespace zem::sld {

class EngineTank;

// What a tank needs from the engine root: shared id counters, events, the time of the
// last product sample, the type of a manifold group.
class EngineHost {
 public:
  virtual ~EngineHost() = default;
  virtual int NextSegmentId() = 0;
  virtual int NextTestId() = 0;
  virtual void RecordProductTime(double timeUser) = 0;
  // Type of the group of that id; 0 when there is none.
  virtual int GroupType(int groupId) const = 0;
};

// The next id of a counter shared by all tanks: last + 1, or 1 after 99999.
int NextEngineId(int& last);

// Takes a tank's segment once it has been cut and the group's test accumulators have
// taken it (evaluated, and held when valid); runs for each tank of a group in turn (this
// tank, then its linked tanks).
class SegmentEndHandler {
 public:
  virtual ~SegmentEndHandler() = default;
  virtual void OnSegmentEnd(EngineTank& tank) = 0;
};

// Thermistor layout and the data inputs of one tank. Detached, it keeps its layout and
// ignores data.
class TankData {
 public:
  explicit TankData(EngineTank* tank) : tank_(tank) {}
  void Detach() { tank_ = nullptr; }

  double ThermistorPosition(int n) const { return layout_.position[n - 1]; }
  void SetThermistorPosition(int n, double cm) { layout_.position[n - 1] = cm; }
  const ThermistorLayout& Layout() const { return layout_; }

  void Temperature(double timeSystem, double timeUser, int number, double value);
  void Water(double timeSystem, double timeUser, double level);
  void Product(double timeSystem, double timeUser, double level);
  void Density(double timeSystem, double timeUser, double value);
  void PowerDown(double, double) {}
  void TankStatus(double timeSystem, double timeUser, int status);
  void PumpStatus(double timeSystem, double timeUser, int status);
  void VCF(double timeSystem, double timeUser, double value);
  void TemperatureAll(double timeSystem, double timeUser, double t1, double t2, double t3,
                      double t4, double t5);

 private:
  EngineTank* tank_;
  ThermistorLayout layout_;
};

class EngineTank {
 public:
  EngineTank(int id, EngineHost* host);
  EngineTank(const EngineTank&) = delete;
  EngineTank& operator=(const EngineTank&) = delete;
  ~EngineTank();

  int Id() const { return id_; }
  int GroupId() const { return groupId_; }
  // Stores the id and the grouped flag; the root relinks the groups afterwards.
  void SetGroupId(int groupId);
  bool IsLead() const { return lead_; }
  // Group links kept by the root: the lead flag and up to two other member tanks.
  void SetGroupLinks(bool lead, EngineTank* first, EngineTank* second);
  const std::array<EngineTank*, 2>& Links() const { return links_; }
  // A tank outside any group, or the lead of its group.
  bool DrivesGroup() const { return groupId_ == 0 || lead_; }
  void DetachHost() { host_ = nullptr; }
  EngineHost* Host() const { return host_; }

  void SetSegmentEndHandler(SegmentEndHandler* handler) { segmentEnd_ = handler; }
  SegmentEndHandler* EndHandler() const { return segmentEnd_; }

  // Test id given to the running test (0 until the first segment starts).
  int RunningTestId() const { return test_.Record().id; }
  void SetRunningTestId(int id) { test_.Record().id = id; }
  // Type of the tank's manifold group (0 without one).
  int GroupType() const { return host_ && groupId_ != 0 ? host_->GroupType(groupId_) : 0; }

  // Hooks of the activity state; each acts on this tank and its linked tanks.
  bool StartSegment(double t);
  bool InterruptSegment(double t);
  bool SplitSegment(double t);
  void OnDeliveryBegin();
  bool OnDeliveryEnd();
  void MarkStartup(double t);

  // Values derived from the configuration and the thermistor layout.
  double LevelToGrossVolume(double level, double water) {
    return conversion_.LevelToGrossVolume(level, water);
  }
  int CoveredThermistorCount(double level) const;
  double ProductTemperature(const LevelSnapshot& s) const;
  double ReferenceHeight() const;
  bool LargeCapacity() const { return config_.LargeCapacity(); }

  LevelVolumeTable& Conversion() { return conversion_; }
  StrappingTable& Strapping() { return strapping_; }
  CorrectionTable& Correction() { return correction_; }
  ProductDensity& Density() { return density_; }
  const ProductDensity& Density() const { return density_; }
  TankConfig& Config() { return config_; }
  const TankConfig& Config() const { return config_; }
  TankData& Data() { return data_; }
  const TankData& Data() const { return data_; }
  TankAcquisition& Acquisition() { return acquisition_; }
  const TankAcquisition& Acquisition() const { return acquisition_; }
  ActivityState& Activity() { return activity_; }
  const ActivityState& Activity() const { return activity_; }
  DeliveryTracker& Delivery() { return delivery_; }
  const DeliveryTracker& Delivery() const { return delivery_; }
  ThroughputTracker& Throughput() { return throughput_; }
  const ThroughputTracker& Throughput() const { return throughput_; }
  StoredTemperatureTracker& StoredTemperature() { return storedTemperature_; }
  const StoredTemperatureTracker& StoredTemperature() const { return storedTemperature_; }
  SegmentBuilder& Builder() { return builder_; }
  const SegmentBuilder& Builder() const { return builder_; }
  TestAccumulator& Test() { return test_; }
  const TestAccumulator& Test() const { return test_; }

 private:
  template <class F>
  void ForGroup(F f) {
    f(*this);
    for (EngineTank* t : links_)
      if (t) f(*t);
  }
  int TakeTestIdIfNone();
  void EndSegments();

  int id_;
  int groupId_ = 0;
  EngineHost* host_;
  bool lead_ = false;
  std::array<EngineTank*, 2> links_{nullptr, nullptr};
  SegmentEndHandler* segmentEnd_ = nullptr;

  LevelVolumeTable conversion_;
  StrappingTable strapping_;
  CorrectionTable correction_;
  ProductDensity density_;
  TankConfig config_;
  TankData data_;
  TankAcquisition acquisition_;
  ActivityState activity_;
  DeliveryTracker delivery_;
  ThroughputTracker throughput_;
  StoredTemperatureTracker storedTemperature_;
  SegmentBuilder builder_;
  TestAccumulator test_;
};

}  // namespace zem::sld
