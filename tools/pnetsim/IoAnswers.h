// The I and P personalities: the answers of an input/output unit and of a line interface
// unit built from their scene lines, in the grammar of io-answers.txt, and their reaction
// to the host's layout, output and control commands. The encoder is the simulator's own,
// kept apart from the host's decoder.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pnetsim/Scene.h"

namespace pnetsim {

// "I0<fw>,<configured>" and, with a layout, "/" and its kind digits.
std::string IoStatusAnswer(const SimUnit& unit, bool configured);
// "S0" and, per channel of the layout (16 without one), ',' for a channel of kind 0 or
// its state and '/': an input its scene value (toggles flip every so many seconds), an
// output the host's last output command.
std::string IoStateAnswer(const SimUnit& unit, const std::string& outputs, double seconds);
// "P0<fw>,<configured>".
std::string LimStatusAnswer(const SimUnit& unit, bool configured);
// "S0", the 12 positions (line states, enables, relays; ' ' for a blank one) each with
// '/', then four event times. A channel's relay and enable follow the control register;
// its line runs while relay and enable are on, or always with an OFF malfunction, never
// with an ON malfunction.
std::string LimStateAnswer(const SimUnit& unit, std::uint32_t control, std::uint32_t time);
// "S1", the 8 malfunction positions (OFF of channels 0..3, then ON) each with '/', then
// four error times.
std::string LimErrorAnswer(const SimUnit& unit, std::uint32_t time);

// The answering state of one I or P unit; kept while the unit stays in the scene. Once
// configured, an I unit answers its status and its state in turn; a P unit its state
// report when the state or the malfunctions changed, followed by its error report while
// a malfunction lasts, else its status (the host's restore check waits 3.1 s after the
// last state report).
class IoUnit {
 public:
  // A data frame from the host: I a layout, C the outputs, P the control register.
  void OnCommand(const SimUnit& unit, const Bytes& payload);
  std::string NextAnswer(const SimUnit& unit);
  bool Configured() const { return configured_; }
  std::uint32_t Control() const { return control_; }
  const std::string& Outputs() const { return outputs_; }

 private:
  double Seconds() const;

  bool configured_ = false;
  std::string outputs_;          // the output command's digits, one per channel
  std::uint32_t control_ = 0;    // the last control register
  std::size_t next_ = 0;
  std::string lastState_, lastError_;  // P: the reports last sent (times 0)
  bool errorDue_ = false;              // P: the error report follows the state report
  const std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

}  // namespace pnetsim
