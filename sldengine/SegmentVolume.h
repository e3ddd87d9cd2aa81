// The volume and temperature results of an evaluated segment: the volume-by-chart
// block, the average temperature, the thermally compensated volume rate mn and the
// volume block with its spread smn.
#pragma once

namespace zem::sld {

class EngineTank;
struct SegmentRecord;

// From the record's level, water and T1..T5 blocks (already fitted) and the tank's chart.
void ComputeVolumeResults(SegmentRecord& r, EngineTank& tank);

}  // namespace zem::sld
