/*
 * Builds the text answers of a B unit and decides which one each poll gets. An accepted layout
 * marks the unit configured; from then on NextAnswer goes round the status and the devices that
 * are not silent. ModuleAnswer encodes one device and adds the descriptor when NextAnswer finds
 * that it has not been sent since the last layout. Lengths and levels are given in centimetres and
 * scaled to micrometres.
 */
#include "tools/pnetsim/ModuleAnswers.h"

#include <algorithm>

#include "tools/pnetsim/VwAnswers.h"

namespace pnetsim {
namespace {

constexpr double kModuleMicrometresPerCm = 10000.0;
constexpr double kModuleTenThousandths = 10000.0;

// A layout: the letter, then 16 fields each closed by '/', then "1,1/0".
bool IsLayout(const std::string& text) {
  if (text.empty() || (text[0] != 'A' && text[0] != 'B')) return false;
  // Sixteen fields close with 16 slashes, and the one inside "1,1/0" makes 17.
  return std::count(text.begin(), text.end(), '/') == 17 && text.size() >= 5 && text.compare(text.size() - 5, 5, "1,1/0") == 0;
}

std::string Level(double cm) { return Nibble(RawValue(cm, kModuleMicrometresPerCm)) + ","; }

}  // namespace

std::string ModuleStatusAnswer(const SimUnit& unit, bool configured) {
  return std::string{'B', '0'} + Nibble(static_cast<std::uint32_t>(unit.firmware)) + "," + Nibble(7) + "," +
         (configured ? "1" : "0");
}

// Serial, length and firmware come from the scene; the remaining numbers are fixed or follow from
// the length.
std::string ModuleDescriptor(const SimDevice& d) {
  const std::uint32_t length = RawValue(d.length, kModuleMicrometresPerCm);
  std::string out = "D0" + Nibble(d.serial) + "," + Nibble(length) + "," + Nibble(28500000) + ",";
  // Five thermistors evenly up the probe, no offsets.
  for (int k = 1; k <= 5; ++k) out += Nibble(length / 6 * static_cast<std::uint32_t>(k)) + ",";
  for (int k = 0; k < 6; ++k) out += "0,";
  return out + Nibble(static_cast<std::uint32_t>(d.firmware)) + ",0," + Nibble(31524) + "," + Nibble(42) + ",/";
}

std::string ModuleAnswer(const SimDevice& d, bool withDescriptor) {
  std::string out{PositionChar(d.connector), '/'};
  // Tested before the kind, so a missing sensor and a missing probe answer alike.
  if (d.missing) return out + "D1";
  if (d.kind == SimDevice::kSensor)
    return out + "S" + PositionChar(d.status) + Nibble(RawValue(d.level, kModuleTenThousandths)) + ",";
  if (withDescriptor) out += ModuleDescriptor(d);
  // The density floats first: a probe with a density meter connects at its product float
  // once they were read.
  if (d.pair.size() == 2) out += "G0" + Level(d.pair[0]) + Level(d.pair[1]);
  // The scene has one product level, which fills both values of the item.
  out += "P0" + Level(d.level) + Level(d.level);
  if (d.floats >= 2) out += "W0" + Level(d.water);
  out += "T0";
  for (int k = 0; k < 6; ++k) {
    // The last temperature is repeated when there are fewer than six: 15 and 16 become 15 and five
    // times 16. The list must hold at least one value, as size() - 1 would wrap around on an empty
    // one.
    const double t = d.temps[std::min<std::size_t>(static_cast<std::size_t>(k), d.temps.size() - 1)];
    out += Nibble(RawValue(t, kModuleTenThousandths)) + ",";
  }
  return out;
}

// A unit marked plainOnly refuses payloads starting with 'B'. The engine asks this before
// OnCommand, so a refused layout leaves the state as it was.
bool ModuleUnit::Accepts(const SimUnit& unit, const Bytes& payload) {
  return !(unit.plainOnly && !payload.empty() && payload[0] == 'B');
}

void ModuleUnit::OnCommand(const SimUnit& unit, const Bytes& payload) {
  const std::string text(payload.begin(), payload.end());
  // Other payloads are ignored here although the engine has already acknowledged them.
  if (!IsLayout(text)) return;
  layouts_.push_back(text);
  configured_ = true;
  // A new layout makes each probe send its descriptor again.
  described_.assign(unit.devices.size(), false);
}

std::string ModuleUnit::NextAnswer(const SimUnit& unit) {
  if (!configured_) return ModuleStatusAnswer(unit, false);
  // A scene reload may change the number of devices while this state is kept. The flags must match
  // it, as they are indexed by device below.
  if (described_.size() != unit.devices.size()) described_.assign(unit.devices.size(), false);
  std::vector<std::size_t> reporting;
  for (std::size_t i = 0; i < unit.devices.size(); ++i)
    if (!unit.devices[i].silent) reporting.push_back(i);
  // The turns follow the connectors, whatever the order in the scene.
  std::sort(reporting.begin(), reporting.end(),
            [&](std::size_t a, std::size_t b) { return unit.devices[a].connector < unit.devices[b].connector; });
  // With connectors 3 and 1 reporting, the polls get the status, connector 1, connector 3 and the
  // status again. With none reporting, each poll gets the status.
  const std::size_t turn = next_++ % (reporting.size() + 1);
  if (turn == 0) return ModuleStatusAnswer(unit, true);
  const std::size_t i = reporting[turn - 1];
  const bool describe = !described_[i];
  described_[i] = true;
  return ModuleAnswer(unit.devices[i], describe);
}

}  // namespace pnetsim
