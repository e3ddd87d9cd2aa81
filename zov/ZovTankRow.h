// The configuration of a tested tank that other modules own, as the manager keeps it
// beside the tank's tb_tank row: the visible correction points, the points of the newest
// learned chart and up to two pump lines with their probe flags.
#pragma once

#include <cstdint>
#include <vector>

struct IROWKX;

namespace zem::zov {

struct LevelVolumePoint {
  double level = 0.0;
  double volume = 0.0;
};

struct ZovPumpLine {
  std::int32_t line = 0;  // 0: none
  bool probe = false;     // a probe is set for the line
};

class CZovTankRow {
 public:
  explicit CZovTankRow(std::int32_t tankId = 0) : tankId_(tankId) {}
  std::int32_t GetId() const { return tankId_; }  // tnk_id
  void SetId(std::int32_t tankId) { tankId_ = tankId; }

  const std::vector<LevelVolumePoint>& CorrectionPoints() const { return correction_; }
  const std::vector<LevelVolumePoint>& ChartPoints() const { return chart_; }
  void ClearCorrectionTable() { correction_.clear(); }
  void ClearChart() { chart_.clear(); }
  // Append (tct_level, tct_volume), or (stp_level, stp_volume), of the current row
  // unless one of them is NaN (NULL).
  void AddCorrectionPoint(IROWKX* row);
  void AddChartPoint(IROWKX* row);

  const ZovPumpLine& FirstPumpLine() const { return pumpLines_[0]; }
  const ZovPumpLine& SecondPumpLine() const { return pumpLines_[1]; }
  void ClearPumpLines() { pumpLines_[0] = pumpLines_[1] = ZovPumpLine{}; }
  // Takes the line into the first free place (line 0); false when both are taken.
  bool AddPumpLine(const ZovPumpLine& line);

 private:
  std::int32_t tankId_;
  std::vector<LevelVolumePoint> correction_;
  std::vector<LevelVolumePoint> chart_;
  ZovPumpLine pumpLines_[2];
};

}  // namespace zem::zov
