// The simulated board's power side: the state the UPS and LCD calls read, and the record
// of what they were asked to do. Both files are text below the root, one "key value"
// line each ('#' starts a comment); tests, the demo and the tool boardsim edit them.
//
// "<root>/board/power" (read on every call; without it the board has no UPS and every UPS
// and LCD call fails):
//   power 1|0          external power present (UpsGetState: 1) or gone (2); default 1
//   battery <mV>       what UpsGetBatteryVoltage reads; default 7800
//   state <n>          UpsGetState answers n instead (any value but 1 and 2 is a fault)
//   fail <Call> [n]    the call fails (result 1) the next n times, or always without n;
//                      Call is a board or JIDA entry point (BoardOpen, UpsGetState, ...)
// "<root>/board/power-calls" (appended): "<Call> <value>" for every UpsSetPowerDownTime,
// LcdSetPower, LcdSetBacklight, LcdSetBrightness and JidaVgaSetBacklightEnable that
// succeeded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/board/Board.h"

namespace zem::board {

inline constexpr const char* kPowerStateFile = "board/power";
inline constexpr const char* kPowerCallsFile = "board/power-calls";
inline constexpr std::uint32_t kDefaultBatteryMv = 7800;

struct SimulatedPower {
  bool present = false;  // the state file exists
  bool externalPower = true;
  std::uint32_t batteryMv = kDefaultBatteryMv;
  std::int32_t upsState = 1;  // 1 or 2 from "power", or the "state" line
};

// The state file as it is now.
SimulatedPower ReadSimulatedPower();
// True when a "fail" line names the call; a counted line is counted down (and removed
// at 0) in the file.
bool SimulatedCallFails(const char* call);
// Appends "<call> <value>" to the record.
void RecordSimulatedCall(const char* call, long value);
// The record's lines, oldest first.
std::vector<std::string> SimulatedCalls();

// Sets one key of the state file ("power", "battery", "state", or "fail <Call>"), keeping
// the other lines; an empty value removes the key. 0 or an errno.
int SetSimulatedPowerValue(const std::string& key, const std::string& value);

// An open board with a UPS whose state does not fail the call.
bool PowerCallAllowed(BoardHandle handle, const char* call);

namespace detail {
bool IsOpenBoard(BoardHandle handle);
}  // namespace detail

}  // namespace zem::board
