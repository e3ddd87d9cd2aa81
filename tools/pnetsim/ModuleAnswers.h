// The B personality: the answers of a sensor module built from its scene devices, in the
// grammar of b-answers.txt, and the module's reaction to the host's layout commands.
// The encoder is the simulator's own, kept apart from the host's decoder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/pnetsim/Scene.h"

namespace pnetsim {

// "B0<fw>,<qf>,<configured>".
std::string ModuleStatusAnswer(const SimUnit& unit, bool configured);
// A probe's descriptor item "D0...": serial, length, velocity, thermistors, firmware,
// offset, build date and id, then '/'.
std::string ModuleDescriptor(const SimDevice& device);
// The connector's answer: "c/" and, for a probe, its descriptor when asked for, then its
// density float, product, water and thermistor items; for a sensor its 'S' item; "c/D1"
// for a device that is missing.
std::string ModuleAnswer(const SimDevice& device, bool withDescriptor);

// The answering state of one B unit; kept while the unit stays in the scene.
class ModuleUnit {
 public:
  // A data frame the unit took from the host: a layout ('A' or 'B' and 16 fields).
  void OnCommand(const SimUnit& unit, const Bytes& payload);
  // False for a layout this unit does not take (it is NAKed).
  static bool Accepts(const SimUnit& unit, const Bytes& payload);
  // The answer to the next poll.
  std::string NextAnswer(const SimUnit& unit);
  bool Configured() const { return configured_; }
  const std::vector<std::string>& Layouts() const { return layouts_; }

 private:
  bool configured_ = false;
  std::vector<bool> described_;  // per device of the scene, since the last layout
  std::vector<std::string> layouts_;
  std::size_t next_ = 0;
};

}  // namespace pnetsim
