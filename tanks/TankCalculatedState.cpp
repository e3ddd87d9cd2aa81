/*
 * Moves the strapping chart and the period end requests between their C++ types and the packed
 * record. Each value is copied by byte offset, so fields need no alignment, and the offsets used
 * for reading and writing must stay the same because saved files depend on them.
 */
#include "tanks/TankCalculatedState.h"

namespace zem::tanks {

namespace {
// Entry 1 starts at 12 + 17 = 29. The index is not checked and must be below
// kStrappingChartEntries.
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

// Only the entries pass into the record.
void TankCalculatedState::StoreChart(const StrappingChart& chart) {
  for (int i = 0; i < kStrappingChartEntries; ++i) SetChartEntry(i, chart.entry[static_cast<std::size_t>(i)]);
}

// Reading stops at the first zero unit or after 64 characters, so a name without terminator stays
// within its field.
std::u16string TankCalculatedState::PeriodName(bool day) const {
  std::u16string name;
  const std::size_t at = PeriodAt(day) + 234;
  for (std::size_t i = 0; i < kPeriodNameChars; ++i) {
    const char16_t c = Read<char16_t>(at + 2 * i);
    if (c == 0) break;
    name.push_back(c);
  }
  return name;
}

void TankCalculatedState::SetPeriodRequest(bool day, std::int32_t user, const std::u16string& name) {
  const std::size_t at = PeriodAt(day);
  Write<std::uint32_t>(at + 180, 1);
  // The user id sits right behind the name: 234 + 2 * 65 = 364.
  Write(at + 364, user);
  // 65 units: up to 64 characters and the terminator, the rest cleared.
  for (std::size_t i = 0; i <= kPeriodNameChars; ++i)
    Write<char16_t>(at + 234 + 2 * i, i < name.size() && i < kPeriodNameChars ? name[i] : u'\0');
}

void TankCalculatedState::LoadChart(StrappingChart* chart) const {
  for (int i = 0; i < kStrappingChartEntries; ++i) chart->entry[static_cast<std::size_t>(i)] = ChartEntry(i);
}

}  // namespace zem::tanks
