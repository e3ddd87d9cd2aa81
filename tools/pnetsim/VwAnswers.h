// The V/W personality: the answers of a probe interface unit built from its scene
// devices, in the grammar of vw-answers.txt, and the unit's reaction to the host's
// commands (configuration, finds). The encoder is the simulator's own, kept apart from
// the host's decoder.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <string>

#include "tools/pnetsim/Scene.h"

namespace pnetsim {

// Nibble number: each hexadecimal digit as 0x30 + nibble, no leading zeros.
std::string Nibble(std::uint32_t value);
// A value in whole units of 1/scale, as the units report it (two's complement below 0).
std::uint32_t RawValue(double value, double scale);
// A line-leak sensor's model; the channels of a sensor (two for a dual-zone or a line-leak one).
bool IsLineLeakModel(const std::string& model);
int SensorChannels(const SimDevice& device);
// The character 0x30 + n of a connector, index or digit (0..15).
char PositionChar(int n);

// "V0<fw>,<qf>,<configured>"; unconfigured adds ",<fpga>,<cpld>," (W also "<slots>,") and
// a text.
std::string StatusAnswer(const SimUnit& unit, bool configured);
// The device's identity (the find answer): "c/C<i>P0..." or "c/C<i>S/0...".
std::string IdentityAnswer(const SimDevice& device);
// Its readings: floats and thermistors, a sensor's channel, or "c/M<i>" when missing.
std::string ReadingAnswer(const SimDevice& device, std::uint32_t time);

// The answering state of one V/W unit; kept while the unit stays in the scene.
class VwUnit {
 public:
  // A data frame the unit took from the host.
  void OnCommand(const SimUnit& unit, const Bytes& payload);
  // The answer to the next poll (empty: EOT).
  std::string NextAnswer(const SimUnit& unit);
  bool Configured() const { return configured_; }

 private:
  void QueueFind(const SimUnit& unit, char connector, char index);

  double Seconds() const;

  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  bool configured_ = false;
  std::deque<std::string> queue_;  // find answers, in order
  std::size_t next_ = 0;
  std::uint32_t time_ = 0;
};

}  // namespace pnetsim
