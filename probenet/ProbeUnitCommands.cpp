/*
 * Builds the payload strings for finds and for configuring the unit, a probe or a sensor. Nothing
 * is sent or stored here: each function returns a finished string, and callers such as the unit's
 * FindRequest pass it on to the line.
 */
#include "probenet/ProbeUnitCommands.h"

#include <mutex>

#include "probenet/NibbleNumber.h"
#include "probenet/ProbeConnector.h"
#include "probenet/SensorConnector.h"

namespace zem::pnet {
namespace {

// The low four bits are put on 0x30 and not turned into a hex digit: 5 gives '5', 12 gives 0x3C,
// which is '<', and a negative value gives '@'.
char Digit(int value) { return value < 0 ? '@' : static_cast<char>((value & 0xF) | 0x30); }

void AppendNibble(std::string& out, std::uint32_t value) {
  char text[9];
  FormatNibbleNumber(text, value);
  out += text;
}

}  // namespace

std::string FindRequestCommand(int c, int i) { return {'F', Digit(c), Digit(i)}; }

std::string UnitConfigurationCommand() { return "C@@D1,1/0"; }

std::string ProbeConfigurationCommand(int c, int i, const CProbeConnector& connector) {
  // The settings are read under the connector's lock, so that one command does not mix old and new
  // values.
  std::lock_guard<std::recursive_mutex> guard(connector.Lock());
  std::string out{'C', Digit(c), Digit(i), 'P'};
  // The mask keeps 16 bits, so a negative fprio such as -1 goes out as 0xFFFF and not as a 32-bit
  // number.
  AppendNibble(out, static_cast<std::uint32_t>(connector.Fprio()) & 0xFFFFu);
  out += ',';
  out += static_cast<char>((connector.tprio & 15) | 0x30);
  AppendNibble(out, connector.thirdSetting);
  if (connector.IsForeign()) {
    out += ',';
    AppendNibble(out, connector.velocity);
    out += ',';
    std::string model = connector.Model();
    // The size test comes first because model[3] is written: "7105" goes as "7100", while "710"
    // alone stays as it is.
    if (model.size() >= 4 && model.compare(0, 3, "710") == 0) model[3] = '0';
    out += model;
  }
  return out;
}

std::string SensorConfigurationCommand(int c, int i, const CSensorConnector& connector) {
  std::string out{'C', Digit(c), Digit(i), connector.IsForeign() ? 'R' : 'S'};
  AppendNibble(out, static_cast<std::uint32_t>(connector.Fprio()) & 0xFFFFu);
  return out;
}

}  // namespace zem::pnet
