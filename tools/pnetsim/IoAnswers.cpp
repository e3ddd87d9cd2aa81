#include "tools/pnetsim/IoAnswers.h"

#include <algorithm>
#include <cstdio>

#include "tools/pnetsim/VwAnswers.h"

namespace pnetsim {
namespace {

constexpr std::size_t kIoSimChannels = 16;
constexpr int kLimSimChannels = 4;

std::string Times(std::uint32_t time) {
  std::string out;
  for (int ch = 0; ch < kLimSimChannels; ++ch) out += Nibble(time) + ",";
  return out;
}

// The state of channel ch of a line interface unit: line, enable and relay bits.
struct LimChannel {
  bool line, enable, relay;
};

// The high four bits are the enables and the low four the relays, channel 0 at the top of each.
// 0x88 runs the line of channel 0, while 0x48 enables channel 1 but closes the relay of channel 0,
// so neither line runs.
LimChannel ChannelOf(const SimUnit& unit, std::uint32_t control, int ch) {
  const bool enable = (control & (0x80u >> ch)) != 0;
  const bool relay = (control & (0x08u >> ch)) != 0;
  bool line = enable && relay;
  const auto m = unit.malfunctions.find(ch);
  // A malfunction overrides the register: 'f' shows the line running, any other kind shows it
  // stopped.
  if (m != unit.malfunctions.end()) line = m->second == 'f';
  return {line, enable, relay};
}

// A changed control register or outputs word goes to the simulator's output (the demo's
// log of what the host switched).
void Announce(const SimUnit& unit, const std::string& command) {
  std::printf("%s takes %s\n", unit.address.c_str(), command.c_str());
  // Flushed so that the log shows the switching at once even when the output is a pipe or a file.
  std::fflush(stdout);
}

}  // namespace

std::string IoStatusAnswer(const SimUnit& unit, bool configured) {
  std::string out = "I0" + Nibble(static_cast<std::uint32_t>(unit.firmware)) + "," + (configured ? "1" : "0");
  if (!unit.layout.empty()) out += "/" + unit.layout;
  return out;
}

// For layout "102" with input 0 on and outputs "001" the answer is "S01/,1/". Channels past the
// sixteenth are left out.
std::string IoStateAnswer(const SimUnit& unit, const std::string& outputs, double seconds) {
  const std::string layout = unit.layout.empty() ? "1111222222222222" : unit.layout;
  std::string out = "S0";
  for (std::size_t ch = 0; ch < layout.size() && ch < kIoSimChannels; ++ch) {
    const int c = static_cast<int>(ch);
    if (layout[ch] == '0') {
      out += ',';
      continue;
    }
    char state = '0';
    if (layout[ch] == '1') {
      if (auto t = unit.toggles.find(c); t != unit.toggles.end() && t->second > 0)
        state = static_cast<int>(seconds / t->second) % 2 ? '1' : '0';
      else if (auto i = unit.inputs.find(c); i != unit.inputs.end())
        state = i->second ? '1' : '0';
    } else if (ch < outputs.size()) {
      // A channel beyond the digits of the last output command stays '0'.
      state = outputs[ch];
    }
    out += state;
    out += '/';
  }
  return out;
}

std::string LimStatusAnswer(const SimUnit& unit, bool configured) {
  return "P0" + Nibble(static_cast<std::uint32_t>(unit.firmware)) + "," + (configured ? "1" : "0");
}

// Control 0x88 without malfunctions sets positions 0, 4 and 8, giving "1/0/0/0/" three times after
// "S0".
std::string LimStateAnswer(const SimUnit& unit, std::uint32_t control, std::uint32_t time) {
  char positions[12];
  for (int ch = 0; ch < kLimSimChannels; ++ch) {
    const LimChannel c = ChannelOf(unit, control, ch);
    positions[ch] = c.line ? '1' : '0';
    positions[4 + ch] = c.enable ? '1' : '0';
    positions[8 + ch] = c.relay ? '1' : '0';
  }
  // Blanks are indexes into the twelve positions, 0 to 11, not channels. They are applied last and
  // so hide the computed value.
  for (int blank : unit.blanks) positions[blank] = ' ';
  std::string out = "S0";
  for (char p : positions) out += std::string(1, p) + "/";
  return out + Times(time);
}

std::string LimErrorAnswer(const SimUnit& unit, std::uint32_t time) {
  std::string off(kLimSimChannels, '0'), on(kLimSimChannels, '0');
  // An 'f' on channel 1 and another kind on channel 3 give "0100" and "0001", sent as
  // "S10/1/0/0/0/0/0/1/" before the times.
  for (const auto& [ch, kind] : unit.malfunctions) (kind == 'f' ? off : on)[static_cast<std::size_t>(ch)] = '1';
  std::string out = "S1";
  for (char p : off + on) out += std::string(1, p) + "/";
  return out + Times(time);
}

void IoUnit::OnCommand(const SimUnit& unit, const Bytes& payload) {
  const std::string text(payload.begin(), payload.end());
  if (text.empty()) return;
  std::string digits;
  // The values sit at the odd places, after the letter and between separators, so a 16-character P
  // command yields 8 digits.
  for (std::size_t i = 1; i < text.size(); i += 2) digits += text[i];
  if (unit.address[0] == 'P' && text[0] == 'P' && text.size() == 16) {
    std::uint32_t control = 0;
    for (std::size_t k = 0; k < digits.size(); ++k)
      if (digits[k] == '1') control |= 0x80u >> k;
    // Compared before storing, so a repeated command is not logged again, but the first one is,
    // even when it is all zero.
    if (control != control_ || !configured_) Announce(unit, text);
    control_ = control;
    configured_ = true;
  } else if (unit.address[0] == 'I' && text[0] == 'C') {
    if (digits != outputs_ || !configured_) Announce(unit, text);
    outputs_ = digits;
    configured_ = true;
  }
}

double IoUnit::Seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

std::string IoUnit::NextAnswer(const SimUnit& unit) {
  const bool lim = unit.address[0] == 'P';
  if (!configured_) return lim ? LimStatusAnswer(unit, false) : IoStatusAnswer(unit, false);
  // The count starts at 0, so the status comes first and the state second.
  if (!lim) return next_++ % 2 ? IoStateAnswer(unit, outputs_, Seconds()) : IoStatusAnswer(unit, true);
  // A line interface unit reports its state when it or the malfunctions change, and
  // after every state report its lasting malfunctions again: the host's restore check,
  // 3.1 s after a state report, clears what the unit does not report anew.
  const auto time = static_cast<std::uint32_t>(Seconds());
  // Built with time 0 so that passing seconds do not count as a change. The error report is
  // compared too, because a malfunction may match the state the line already has. Both remembered
  // texts start empty, so the first poll after configuration gets a state report.
  const std::string state = LimStateAnswer(unit, control_, 0), error = LimErrorAnswer(unit, 0);
  if (state != lastState_ || error != lastError_) {
    lastState_ = state;
    lastError_ = error;
    errorDue_ = !unit.malfunctions.empty();
    return LimStateAnswer(unit, control_, time);
  }
  // With a lasting malfunction and no further change, successive polls get the state, the error
  // report and then the status.
  if (errorDue_) {
    errorDue_ = false;
    return LimErrorAnswer(unit, time);
  }
  return LimStatusAnswer(unit, true);
}

}  // namespace pnetsim
