// The devices and units of the probe network host stand-in and its record of puts, shared
// by the host object and the device objects that read live (units, inputs, outputs).
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/fakes/FakeCallLog.h"
#include "tests/support/fakes/FakePNetHost.h"

namespace zem::test {

struct FakeInput {
  std::int32_t state = 0;
  std::int32_t toggled = 0;
};

struct FakePNetState {
  std::mutex mu;  // guards everything below
  std::map<std::int32_t, FakeProbe> probes;
  std::map<std::int32_t, FakeDensity> densities;
  std::map<std::int32_t, FakeSensor> sensors;
  std::map<std::int32_t, FakeSensor> vllds;
  std::map<std::int32_t, FakeUnit> units;
  std::map<std::int32_t, FakeInput> inputs;
  std::map<std::int32_t, std::int32_t> outputs;
  std::vector<std::string> puts;

  // Records a put (caller holds mu).
  void NotePut(const std::string& line) {
    puts.push_back(line);
    NoteFakeCall("pnethost " + line);
  }
  // An input takes a value as its unit reports it: active to inactive sets the toggled flag.
  void SetInput(std::int32_t id, std::int32_t value) {
    FakeInput& in = inputs[id];
    if (in.state != 0 && value == 0) in.toggled = 1;
    in.state = value;
  }
  // Removes whatever has this PNetID; the number of records removed.
  std::size_t Erase(std::int32_t id) {
    return probes.erase(id) + densities.erase(id) + sensors.erase(id) + vllds.erase(id) + units.erase(id) +
           inputs.erase(id) + outputs.erase(id);
  }
  void ClearDevices() {
    probes.clear();
    densities.clear();
    sensors.clear();
    vllds.clear();
    units.clear();
    inputs.clear();
    outputs.clear();
  }
  void Clear() {
    ClearDevices();
    puts.clear();
  }
};

// "%X" of a PNetID.
inline std::string HexId(std::int32_t id) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", static_cast<unsigned>(id));
  return text;
}

}  // namespace zem::test
