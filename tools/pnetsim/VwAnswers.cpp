/*
 * Builds the text answers a simulated V or W unit gives when polled, and keeps the per-unit state
 * that decides which answer comes next. OnCommand takes a host frame and either marks the unit
 * configured or lets QueueFind queue find answers. NextAnswer empties that queue first, then
 * repeats the unconfigured status until the configuration command has arrived, and after that
 * cycles through the status and the devices' readings. The free functions hold no state: they
 * encode scene devices with the same number and position characters.
 */
#include "tools/pnetsim/VwAnswers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pnetsim {
namespace {

constexpr double kMicrometresPerCm = 10000.0;
constexpr double kTenThousandths = 10000.0;
// Own-make probes above firmware 3.07 report their product level this much too low.
constexpr double kLowReportCm = 7.87;
// Compared with the queue length once per find, before its answers are added, so a find begun at
// 511 still queues its whole set.
constexpr std::size_t kMaxQueued = 512;

std::string Prefix(const SimDevice& d) { return std::string{PositionChar(d.connector), '/'}; }

// Orders devices by connector, then index, so answers do not depend on the order in the scene. The
// pointers refer into unit.devices and must not outlive it.
std::vector<const SimDevice*> Sorted(const SimUnit& unit) {
  std::vector<const SimDevice*> out;
  for (const SimDevice& d : unit.devices) out.push_back(&d);
  std::sort(out.begin(), out.end(), [](const SimDevice* a, const SimDevice* b) {
    return a->connector != b->connector ? a->connector < b->connector : a->index < b->index;
  });
  return out;
}

}  // namespace

bool IsLineLeakModel(const std::string& model) { return model.rfind("47-8857", 0) == 0 || model.rfind("47-8829", 0) == 0; }

int SensorChannels(const SimDevice& d) {
  return d.model.rfind("47-5810-KQ-", 0) == 0 || IsLineLeakModel(d.model) ? 2 : 1;
}

// Rounds halves away from zero, then passes through a signed integer so that negatives keep their
// bit pattern: -0.5 at scale 10000 is -5000, sent as 0xFFFFEC78. The scaled value must fit in 32
// signed bits.
std::uint32_t RawValue(double value, double scale) {
  return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(value * scale)));
}

// Above 9 the characters run on in ASCII, not into letters: 10 gives ':' and 15 gives '?'.
char PositionChar(int n) { return static_cast<char>('0' + n); }

// Walks from the top nibble down and skips zeros until a digit has been written. 0x103 gives "103"
// with its inner zero kept, 0x1A gives "1:", and the last nibble is written regardless so that 0
// gives "0".
std::string Nibble(std::uint32_t value) {
  std::string out;
  for (int shift = 28; shift >= 0; shift -= 4) {
    const unsigned n = (value >> shift) & 0xF;
    if (n != 0 || !out.empty() || shift == 0) out += static_cast<char>(0x30 + n);
  }
  return out;
}

std::string StatusAnswer(const SimUnit& unit, bool configured) {
  std::string out{unit.address[0], '0'};
  out += Nibble(static_cast<std::uint32_t>(unit.firmware)) + "," + Nibble(7) + "," + (configured ? "1" : "0");
  if (configured) return out;
  out += "," + Nibble(0x0103) + "," + Nibble(2) + ",";  // FPGA 0x103, CPLD 2
  if (unit.address[0] == 'W') out += std::string{PositionChar(unit.slots), ','};
  return out + "sim";
}

std::string IdentityAnswer(const SimDevice& d) {
  std::string out = Prefix(d) + "C" + PositionChar(d.index);
  if (d.kind == SimDevice::kSensor) {
    // Item 0: serial, model, description, firmware, build date, three unit values, a
    // text; then each channel's unit, type, raw values, tolerance, zone map, zones (a
    // line-leak sensor's six parameters: two raw numbers, the zero offset and the
    // readings at 0.1, 0.2 and 3 gph, the last four in 1/10000).
    const bool lineLeak = IsLineLeakModel(d.model);
    // Numbers go out in hexadecimal even where the scene holds them in decimal: firmware 307 is
    // 0x133 and appears as "133".
    out += "S/00" + Nibble(d.serial) + "," + d.model + ",sim," + Nibble(static_cast<std::uint32_t>(d.firmware)) + "," +
           Nibble(31524) + ",0,0,0," + (lineLeak ? "VLLD" : "-");
    for (int ch = 1; ch <= SensorChannels(d); ++ch) {
      out += "/" + std::string{PositionChar(ch), '0'} + Nibble(1) + "," + Nibble(1) + ",0,0,0,";
      out += lineLeak ? "PPPPPP," + Nibble(150000) + "," + Nibble(30000) + ",0," + Nibble(1000) + "," +
                            Nibble(2000) + "," + Nibble(30000) + ","
                      : std::string("NH,");
    }
    return out;
  }
  out += "P0";
  // An analog probe's identity stops at its maker text, without serial, length or thermistors.
  if (d.kind == SimDevice::kAnalog) return out + d.maker;
  out += PositionChar(d.floats) + Nibble(d.serial) + ",";
  // A 300 cm probe gives 3000000, so the thermistors below lie at 500000, 1000000 and so on to
  // 2500000, with none at either end.
  const std::uint32_t length = RawValue(d.length, kMicrometresPerCm);
  out += Nibble(length) + "," + Nibble(28500000) + ",";
  // Five thermistors evenly up the probe, no offsets.
  for (int k = 1; k <= 5; ++k) out += Nibble(length / 6 * static_cast<std::uint32_t>(k)) + ",";
  for (int k = 0; k < 6; ++k) out += "0,";
  out += Nibble(static_cast<std::uint32_t>(d.firmware)) + ",0," + Nibble(31524) + "," + Nibble(42) + ",0,0,0,";
  return out;
}

std::string ReadingAnswer(const SimDevice& d, std::uint32_t time) {
  std::string out = Prefix(d);
  // Tested before the kind, so a missing sensor and a missing probe answer alike.
  if (d.missing) return out + "M" + PositionChar(d.index);
  if (d.kind == SimDevice::kSensor) {
    // Computed once because both channels of a two-channel sensor report the same level and
    // status.
    const std::string level = Nibble(RawValue(d.level, kTenThousandths));
    out += "S" + std::string{PositionChar(d.index)} + Nibble(time) + ",0,";
    for (int ch = 0; ch < SensorChannels(d); ++ch)
      out += "/" + std::string{PositionChar(d.status)} + "0," + level + "," + Nibble(time) + ",";
    return out;
  }
  out += "F" + std::string(1, PositionChar(d.index)) + Nibble(time) + ",";
  const int floats = d.kind == SimDevice::kAnalog ? 2 : d.floats;
  // A level of 100 cm goes out as 92.13 cm, or 921300. Unpaired middle floats shift too, being
  // derived from this value; the water float does not.
  const double product = d.kind == SimDevice::kProbe && d.firmware > 307 ? d.level - kLowReportCm : d.level;
  for (int n = 1; n <= floats; ++n) {
    // Float 1 the product, the last one water (when there are two or more), the ones
    // between at the pair's levels, or 10 cm apart below the product.
    const bool paired = d.pair.size() == 2 && n > 1 && n < floats && n <= 3;
    // The order of the tests matters: a single float is product, not water. With four floats and a
    // pair of 80 and 60, floats 2 and 3 report 80 and 60; without a pair and with product at 100
    // they report 90 and 80.
    const double cm = n == 1   ? product
                      : n == floats ? d.water
                      : paired ? d.pair[static_cast<std::size_t>(n - 2)]
                                   : product - 10.0 * (n - 1);
    const std::string level = Nibble(RawValue(cm, kMicrometresPerCm));
    out += "/" + std::string{PositionChar(n), '0'} + level + "," + level + ",";
  }
  out += "T" + std::string(1, PositionChar(d.index)) + Nibble(time) + ",0";
  for (int k = 0; k < 6; ++k) {
    // With fewer than six temperatures the last one fills the remaining places. There must be at
    // least one, since size() - 1 wraps at zero.
    const double t = d.temps[std::min<std::size_t>(static_cast<std::size_t>(k), d.temps.size() - 1)];
    out += Nibble(RawValue(t, kTenThousandths)) + ",";
  }
  return out;
}

void VwUnit::OnCommand(const SimUnit& unit, const Bytes& payload) {
  const std::string text(payload.begin(), payload.end());
  // Only this exact text configures the unit, and nothing here sets it back. Frames that are
  // neither this nor a three-character find are ignored.
  if (text == "C@@D1,1/0") {
    configured_ = true;
  } else if (text.size() == 3 && text[0] == 'F') {
    QueueFind(unit, text[1], text[2]);
  }
}

void VwUnit::QueueFind(const SimUnit& unit, char connector, char index) {
  // A host that keeps asking without polling gets no more than this many waiting answers.
  if (queue_.size() >= kMaxQueued) return;
  const int connectors = unit.address[0] == 'W' ? unit.slots : 8;
  for (int c = 0; c < connectors; ++c) {
    // '@' matches every connector; otherwise the low four bits are the number, so '3' (0x33)
    // selects connector 3.
    if (connector != '@' && (connector & 15) != c) continue;
    const std::string head{PositionChar(c), '/', 'C'};
    // An overloaded connector gives this one answer in place of its devices and the closing "U".
    if (std::find(unit.overload.begin(), unit.overload.end(), c) != unit.overload.end()) {
      queue_.push_back(head + "@O");
      continue;
    }
    // An unplugged or silent device does not answer.
    for (const SimDevice* d : Sorted(unit))
      if (d->connector == c && !d->silent && !d->At(Seconds()).missing && (index == '@' || (index & 15) == d->index))
        queue_.push_back(IdentityAnswer(*d));
    // Closes the connector's answers and echoes the index asked for. Finding '@' on connector 2
    // with one probe at index 1 queues "2/C1P0..." and then "2/C@U".
    if (!unit.findNever) queue_.push_back(head + index + "U");
  }
}

std::string VwUnit::NextAnswer(const SimUnit& unit) {
  // Counts polls, not seconds, and is the time stamp written into readings.
  ++time_;
  if (!queue_.empty()) {
    std::string answer = queue_.front();
    queue_.pop_front();
    return answer;
  }
  if (!configured_) return StatusAnswer(unit, false);
  // In turn: the status, then each device's readings.
  std::vector<const SimDevice*> reporting;
  for (const SimDevice* d : Sorted(unit))
    if (!d->silent) reporting.push_back(d);
  // With two devices the turns run 0, 1, 2, 0. The modulus is taken afresh at each poll, so the
  // turn stays in range when devices fall silent or return.
  const std::size_t turn = next_++ % (reporting.size() + 1);
  if (turn == 0) return StatusAnswer(unit, true);
  return ReadingAnswer(reporting[turn - 1]->At(Seconds()), time_);
}

// A steady clock keeps the scene's progress independent of changes to the system time.
double VwUnit::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

}  // namespace pnetsim
