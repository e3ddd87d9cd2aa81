// The scene: the units the simulator plays and how they answer (format: SCENE.md).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tools/pnetsim/SimFrame.h"

namespace pnetsim {

// A fault and how many more times it applies (-1: always).
struct Fault {
  int remaining = 1;
  int number = 0;     // milliseconds or a length
  std::string text;   // an address, an IP address
  Bytes bytes;        // stray or acknowledge bytes
};

// A device on a probe interface unit's or a sensor module's connector (V/W and B
// personalities, SCENE.md).
struct SimDevice {
  enum Kind { kProbe, kAnalog, kSensor } kind = kProbe;
  int connector = 0, index = 0;
  std::uint32_t serial = 0;
  int floats = 2;              // own-make probe: 1 to 6 (the last one water when 2 or more)
  double level = 0.0;          // cm: product float (probes), channel level (sensors)
  double water = 0.0;          // cm
  std::vector<double> temps{15.0};  // degrees C: one for all thermistors, or up to six
  double length = 365.76;      // cm
  int firmware = 307;          // probe firmware (major x 100 + minor)
  char maker = 'E';            // analog probe's maker letter
  bool missing = false;        // reports 'M' (unplugged) instead of readings
  bool silent = false;         // never answers a find nor reports
  // sweep LOW,HIGH,SECONDS: the product level runs from LOW up to HIGH and back down
  // over SECONDS, again and again (0 seconds: the fixed level).
  double sweepLow = 0.0, sweepHigh = 0.0;
  int sweepSeconds = 0;
  // sawtooth LOW,HIGH,RISE,SECONDS: over every SECONDS the product level falls from HIGH
  // to LOW, then rises back to HIGH in the last RISE seconds (a delivery, then sales).
  double sawLow = 0.0, sawHigh = 0.0;
  int sawRise = 0, sawSeconds = 0;
  // unplug EVERY,FOR: unplugged (missing) for FOR seconds at the end of every EVERY.
  int unplugEvery = 0, unplugFor = 0;
  // Sensor: its model text (V/W identity; "47-5810-KQ-" two zones, "47-8857" line leak)
  // and the status digit it reports.
  std::string model = "47-5800-01";
  int status = 0;
  // The density floats' levels (cm), upper and lower; none without a pair. A V/W probe
  // without a pair reports its middle floats 10 cm apart below the product.
  std::vector<double> pair;

  // The device as it is `seconds` after the simulator started.
  SimDevice At(double seconds) const;
};

struct SimUnit {
  std::string address;            // two characters
  std::string ip;                 // UDP: the unit's own IP address
  std::vector<Bytes> answers;     // answers to polls, played in turn; none: EOT
  std::map<std::string, Fault> faults;
  // V/W and B personalities: a V, W or B unit without answer lines that has a device or
  // one of the personality's words (vw, module, firmware, slots, findnever, overload,
  // plainonly).
  bool vw = false;
  std::vector<SimDevice> devices;
  int firmware = 210;             // the unit's status firmware
  int slots = 3;                  // W: barrier slots it reports
  bool findNever = false;         // finds never end (no 'U' answer)
  std::vector<int> overload;      // connectors whose finds answer 'O'
  bool plainOnly = false;         // B: the extended layout is NAKed
  // I personality (an input/output unit): the kind digits of its status answer (empty:
  // the answer ends after the configured flag, the host's default layout), the fixed
  // input values and the inputs that toggle every so many seconds.
  std::string layout;
  std::map<int, int> inputs;
  std::map<int, int> toggles;
  // P personality (a line interface unit): the injected malfunctions of channels 0..3
  // ('f' the pump does not stop, 'n' it does not start) and the state positions (0..11)
  // reported blank.
  std::map<int, char> malfunctions;
  std::vector<int> blanks;

  bool Personality() const {
    const char t = address[0];
    return vw && answers.empty() && (t == 'V' || t == 'W' || t == 'B' || t == 'I' || t == 'P');
  }
  bool Module() const { return Personality() && address[0] == 'B'; }
  bool Io() const { return Personality() && address[0] == 'I'; }
  bool Lim() const { return Personality() && address[0] == 'P'; }

  // The fault of this kind when it still applies (its count used up by one), else nullptr.
  const Fault* Take(const std::string& kind);
};

struct Scene {
  std::vector<SimUnit> units;
  SimUnit* Find(const std::string& address);
};

// Parses the text; nullopt (and the reason) for a line it does not understand.
std::optional<Scene> ParseScene(const std::string& text, std::string* error);

}  // namespace pnetsim
