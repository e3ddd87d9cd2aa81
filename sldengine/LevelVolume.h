// Level <-> gross volume of one tank: four geometric shapes or a strapping table,
// plus a correction table, with the inverse answered from a cached 51-point table.
// Levels and lengths in centimetres, volumes in litres.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace zem::sld {

class LevelVolumeTable;

enum TankShape : int {
  kShapeVertical = 0,        // constant section
  kShapeHorizontalFlat = 1,  // horizontal cylinder, flat ends
  kShapeHemispherical = 2,   // horizontal cylinder, hemispherical ends
  kShapeDished = 3,          // horizontal cylinder, dished ends
  kShapeStrapping = 4,       // strapping table
};

// Points closer than this in level are the same point.
inline constexpr double kTableLevelTolerance = 1e-05;

struct LevelVolumePoint {
  double level = 0.0;
  double volume = 0.0;
};

class StrappingTable {
 public:
  // Inserts in level order; false (refused) for a level within tolerance of a stored one.
  bool Add(double level, double volume);
  void Clear() { points_.clear(); }
  const std::vector<LevelVolumePoint>& Points() const { return points_; }
  double LevelToVolume(double level) const;
  double VolumeToLevel(double volume) const;

 private:
  std::vector<LevelVolumePoint> points_;
};

class CorrectionTable {
 public:
  struct Point {
    double level = 0.0;
    double volume = 0.0;
    double geometricVolume = 0.0;  // shape volume at level when stored or relinked
  };

  bool Add(double level, double volume);
  void Clear();
  const std::vector<Point>& Points() const { return points_; }
  // Volume minus geometric volume, interpolated; 0 outside (0, FullLevel) or unlinked.
  double Correction(double level);
  // Links to the conversion and recomputes every geometric volume from its shape.
  void Link(const LevelVolumeTable* conversion);
  const LevelVolumeTable* Linked() const { return conversion_; }

 private:
  std::vector<Point> points_;
  const LevelVolumeTable* conversion_ = nullptr;
  std::size_t lo_ = 0, hi_ = 0;  // remembered bracket of the last lookup
};

class LevelVolumeTable {
 public:
  static constexpr int kInversePoints = 51;

  LevelVolumeTable();
  LevelVolumeTable(const LevelVolumeTable&) = delete;
  LevelVolumeTable& operator=(const LevelVolumeTable&) = delete;

  void LinkTables(StrappingTable* strapping, CorrectionTable* correction) {
    strapping_ = strapping;
    correction_ = correction;
  }

  int Shape() const { return shape_; }
  double Diameter() const { return diameter_; }
  double DishedRadius() const { return dishedRadius_; }
  double MaxVolume() const { return maxVolume_; }
  double CylinderVolume() const { return cylinderVolume_; }

  void SetShape(int shape) { shape_ = shape; }
  void SetDishedRadius(double r) { dishedRadius_ = r; }
  void SetDiameter(double d);
  void SetMaxVolume(double v);

  double FullLevel() const;
  double FullVolume() const;
  double ShapeVolume(double level) const;
  double LevelToVolume(double level);
  double VolumeToLevel(double volume);
  // Product level volume minus water level volume, never below 0.
  double LevelToGrossVolume(double level, double water);

  bool InverseValid() const;

 private:
  void BuildInverse();

  int shape_ = kShapeStrapping;
  double maxVolume_ = 0.0;
  double diameter_ = 0.0;
  double dishedRadius_ = 0.0;
  double cylinderVolume_ = 0.0;
  StrappingTable* strapping_ = nullptr;
  CorrectionTable* correction_ = nullptr;
  std::array<LevelVolumePoint, kInversePoints> inverse_{};
};

}  // namespace zem::sld
