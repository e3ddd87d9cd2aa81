#include "tanks/TankCalculatedState.h"

namespace zem::tanks {

namespace {
std::size_t ChartAt(int i) { return calc::kStrappingChart.offset + calc::kChartEntrySize * static_cast<std::size_t>(i); }
}  // namespace

StrappingChartEntry TankCalculatedState::ChartEntry(int i) const {
  const std::size_t at = ChartAt(i);
  StrappingChartEntry e;
  e.level = Read<float>(at);
  e.volume = Read<double>(at + 4);
  e.sampleCount = Read<std::uint32_t>(at + 12);
  e.flag = Read<std::uint8_t>(at + 16);
  return e;
}

void TankCalculatedState::SetChartEntry(int i, const StrappingChartEntry& e) {
  const std::size_t at = ChartAt(i);
  Write(at, e.level);
  Write(at + 4, e.volume);
  Write(at + 12, e.sampleCount);
  Write(at + 16, e.flag);
}

void TankCalculatedState::StoreChart(const StrappingChart& chart) {
  for (int i = 0; i < kStrappingChartEntries; ++i) SetChartEntry(i, chart.entry[static_cast<std::size_t>(i)]);
}

void TankCalculatedState::LoadChart(StrappingChart* chart) const {
  for (int i = 0; i < kStrappingChartEntries; ++i) chart->entry[static_cast<std::size_t>(i)] = ChartEntry(i);
}

}  // namespace zem::tanks
