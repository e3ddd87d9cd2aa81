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

struct SimUnit {
  std::string address;            // two characters
  std::string ip;                 // UDP: the unit's own IP address
  std::vector<Bytes> answers;     // answers to polls, played in turn; none: EOT
  std::map<std::string, Fault> faults;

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
