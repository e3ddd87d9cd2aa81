// The validity checks of an evaluated segment: temperature-rate bands, the single-tank
// level checks and the manifold group checks. Each check runs only while the code is 0.
#pragma once

#include <vector>

namespace zem::sld {

class LevelVolumeTable;
struct SegmentRecord;

// Code 11, 12 or 13 when the temperature rates leave their bands, widened f times; else 0.
int TemperatureRateCode(const SegmentRecord& r, double f);

// Bands with f = 1, then the level residual (14) and the flat-level check (15).
void RunSingleTankChecks(SegmentRecord& r, LevelVolumeTable& chart);

struct GroupMember {
  SegmentRecord* record;
  double manifoldOffset;  // cm
};

// members[0] is the lead, whose record takes the group's code. Level difference (20),
// bands (f = 2 for the lead, 1 for the others), spread (14), spread difference (22) and
// the tilt term, from the lead's full volume and level.
void RunGroupChecks(const std::vector<GroupMember>& members, double fullVolume,
                    double fullLevel);

}  // namespace zem::sld
