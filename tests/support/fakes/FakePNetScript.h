// The command language of the probe network host stand-in (README.md): one command a
// line, which sets a device or unit record or fires an event. Used for
// IFakePNetHostControl::Script and for the script file the stand-in follows in the host.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/fakes/FakePNetState.h"

namespace zem::test {

struct ScriptCommand {
  std::string verb;  // probe, density, sensor, vlld, unit, input, output, remove, fire
  std::int32_t pnetId = 0;
  std::vector<std::pair<std::string, std::string>> fields;  // key=value, checked at parse
  DISPID dispid = 0;                                         // fire
  std::int32_t status = 0;                                   // fire
};

// Parses every line (blank lines and "#" comments skipped). On a bad line: false, with
// the line in *error when given, and nothing in *out.
bool ParseScript(std::string_view text, std::vector<ScriptCommand>* out, std::string* error = nullptr);

// Carries out a command on state (taking its lock). True for a fire command, whose event
// is left in *dispid, *first and *second.
bool ApplyScript(const ScriptCommand& command, FakePNetState* state, DISPID* dispid, std::int32_t* first,
                 std::int32_t* second);

}  // namespace zem::test
