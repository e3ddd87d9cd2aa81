/*
 * Collects a tank's level and volume points from database rows and its pump lines from the caller,
 * keeping rows in the order they are added.
 */
#include "zov/ZovTankRow.h"

#include <cmath>
#include <string>

#include "zov/RowValues.h"

namespace zem::zov {
namespace {

void AppendLevelVolume(IROWKX* row, const char* levelColumn, const char* volumeColumn,
                       std::vector<LevelVolumePoint>* points) {
  LevelVolumePoint p;
  ReadDouble(row, levelColumn, &p.level);
  ReadDouble(row, volumeColumn, &p.volume);
  if (!std::isnan(p.level) && !std::isnan(p.volume)) points->push_back(p);
}

}  // namespace

void CZovTankRow::AddCorrectionPoint(IROWKX* row) { AppendLevelVolume(row, "tct_level", "tct_volume", &correction_); }

void CZovTankRow::AddChartPoint(IROWKX* row) { AppendLevelVolume(row, "stp_level", "stp_volume", &chart_); }

bool CZovTankRow::AddPumpLine(const ZovPumpLine& line) {
  for (ZovPumpLine& place : pumpLines_) {
    // A line of 0 marks a free place, so adding such a line answers true but leaves the place open
    // to the next one.
    if (place.line == 0) {
      place = line;
      return true;
    }
  }
  return false;
}

}  // namespace zem::zov
