// The UPS and LCD calls of the board library over the simulated state (BoardSimulation.h).
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/board/Board.h"
#include "platform/board/BoardSimulation.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"

namespace zem::board {
namespace {

// The lock is not recursive, so a function that holds it must not call another that takes it.
// PowerCallAllowed therefore takes no lock and calls two locking functions in turn. It covers
// threads of this process only, and guards the record file as well.
std::mutex g_powerFileLock;  // one read-modify-write of the state file at a time

struct StateLine {
  std::string key;    // "power", "fail UpsGetState", ...
  std::string value;  // may be empty ("fail X" without a count)
  std::string text;   // the line as written, for lines that are kept
};

// The caller holds g_powerFileLock. A missing file gives an empty list and *present false. Blank
// and comment lines come back with an empty key, so a rewrite keeps them.
std::vector<StateLine> ReadStateLines(bool* present) {
  std::ifstream in(zem::os::Root() / kPowerStateFile);
  *present = static_cast<bool>(in);
  std::vector<StateLine> lines;
  for (std::string text; std::getline(in, text);) {
    StateLine line{.key = {}, .value = {}, .text = text};
    // Without a '#', find gives npos and the whole line is parsed. "fail UpsGetState 2 # x" gives
    // the key "fail UpsGetState" and the value "2", while text keeps the comment.
    std::istringstream words(text.substr(0, text.find('#')));
    std::string word;
    if (words >> word) {
      line.key = word;
      if (word == "fail" && words >> word) line.key += " " + word;
      if (words >> word) line.value = word;
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

// Only text is written, so a caller that changes key or value must change text too.
int WriteStateLines(const std::vector<StateLine>& lines) {
  std::string text;
  for (const StateLine& line : lines) text += line.text + "\n";
  return zem::os::ReplaceFileAtomically(zem::os::Root() / kPowerStateFile, text.data(), text.size());
}

}  // namespace

// A call of the UPS or LCD group: an open board whose state file exists and does not
// fail the call.
bool PowerCallAllowed(BoardHandle handle, const char* call) {
  // The order matters: SimulatedCallFails may use up a counted failure, so it comes last and a
  // closed board or a missing file costs no count.
  return detail::IsOpenBoard(handle) && ReadSimulatedPower().present && !SimulatedCallFails(call);
}

SimulatedPower ReadSimulatedPower() {
  std::lock_guard lock(g_powerFileLock);
  SimulatedPower power;
  bool stateSet = false;
  // When a key is repeated, the last line wins.
  for (const StateLine& line : ReadStateLines(&power.present)) {
    if (line.key == "power") power.externalPower = line.value != "0";
    // A battery line without a number reads as 0; the default holds only when there is no such
    // line.
    if (line.key == "battery") power.batteryMv = static_cast<std::uint32_t>(std::strtoul(line.value.c_str(), nullptr, 10));
    if (line.key == "state") {
      // Base 0 also takes hexadecimal, so "0x10" gives 16.
      power.upsState = static_cast<std::int32_t>(std::strtol(line.value.c_str(), nullptr, 0));
      stateSet = true;
    }
  }
  // Decided after the loop, so a state line overrides power wherever it stands in the file.
  if (!stateSet) power.upsState = power.externalPower ? 1 : 2;
  return power;
}

bool SimulatedCallFails(const char* call) {
  std::lock_guard lock(g_powerFileLock);
  bool present = false;
  std::vector<StateLine> lines = ReadStateLines(&present);
  const std::string key = std::string("fail ") + call;
  for (auto it = lines.begin(); it != lines.end(); ++it) {
    // The first line that names the call decides; later duplicates are not looked at in this call.
    if (it->key != key) continue;
    if (it->value.empty()) return true;
    // With "fail UpsGetState 2" the first call fails and leaves 1, the second fails and removes
    // the line, and the third passes. A value that is no number reads as 0 and fails nothing.
    const long left = std::strtol(it->value.c_str(), nullptr, 10);
    if (left <= 0) return false;
    if (left == 1) {
      lines.erase(it);
    } else {
      it->value = std::to_string(left - 1);
      // The text is built anew, so a comment on this line is lost at the first countdown.
      it->text = key + " " + it->value;
    }
    WriteStateLines(lines);
    return true;
  }
  return false;
}

int SetSimulatedPowerValue(const std::string& key, const std::string& value) {
  std::lock_guard lock(g_powerFileLock);
  bool present = false;
  std::vector<StateLine> lines = ReadStateLines(&present);
  // Drops every duplicate of the key; the new line, if there is one, goes to the end of the file.
  std::erase_if(lines, [&](const StateLine& line) { return line.key == key; });
  const bool isFail = key.rfind("fail ", 0) == 0;
  if (!value.empty() || isFail) {
    // For a fail key, an empty value and "always" both write the bare key, which fails every call.
    // "0" writes no line, so the earlier one stays removed.
    const std::string text = value.empty() || (isFail && value == "always") ? key : key + " " + value;
    if (!(isFail && value == "0")) lines.push_back({.key = key, .value = value, .text = text});
  }
  return WriteStateLines(lines);
}

void RecordSimulatedCall(const char* call, long value) {
  std::lock_guard lock(g_powerFileLock);
  const std::string line = std::string(call) + " " + std::to_string(value) + "\n";
  const std::string path = (zem::os::Root() / kPowerCallsFile).string();
  // O_APPEND with one write per line puts each record at the current end of the file, even when
  // several processes append.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  // A record that cannot be opened is dropped silently, and the recorded call still reports
  // success.
  if (fd < 0) return;
  [[maybe_unused]] const ssize_t n = ::write(fd, line.data(), line.size());
  ::close(fd);
}

std::vector<std::string> SimulatedCalls() {
  std::lock_guard lock(g_powerFileLock);
  std::vector<std::string> calls;
  std::ifstream in(zem::os::Root() / kPowerCallsFile);
  for (std::string line; std::getline(in, line);) calls.push_back(line);
  return calls;
}

}  // namespace zem::board

using zem::board::BoardHandle;

int UpsGetState(BoardHandle handle, std::uint32_t* state) {
  // The pointer is tested first, so a null argument does not use up a counted failure.
  if (!state || !zem::board::PowerCallAllowed(handle, "UpsGetState")) return 1;
  *state = static_cast<std::uint32_t>(zem::board::ReadSimulatedPower().upsState);
  return 0;
}

int UpsGetBatteryVoltage(BoardHandle handle, std::uint32_t* millivolts) {
  if (!millivolts || !zem::board::PowerCallAllowed(handle, "UpsGetBatteryVoltage")) return 1;
  *millivolts = zem::board::ReadSimulatedPower().batteryMv;
  return 0;
}

namespace {
// Recording comes after the check, so a refused call leaves no line in the record.
int RecordedPowerCall(BoardHandle handle, const char* call, long value) {
  if (!zem::board::PowerCallAllowed(handle, call)) return 1;
  zem::board::RecordSimulatedCall(call, value);
  return 0;
}
}  // namespace

int UpsSetPowerDownTime(BoardHandle handle, std::uint32_t seconds) {
  return RecordedPowerCall(handle, "UpsSetPowerDownTime", static_cast<long>(seconds));
}
int LcdSetPower(BoardHandle handle, std::uint32_t on) { return RecordedPowerCall(handle, "LcdSetPower", static_cast<long>(on)); }
int LcdSetBacklight(BoardHandle handle, std::uint32_t on) {
  return RecordedPowerCall(handle, "LcdSetBacklight", static_cast<long>(on));
}
int LcdSetBrightness(BoardHandle handle, std::uint32_t brightness) {
  return RecordedPowerCall(handle, "LcdSetBrightness", static_cast<long>(brightness));
}
