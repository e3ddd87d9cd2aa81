// CPNetLimUnit: the registers, the control command and the reports.
#include "probenet/LimUnit.h"

#include "common/PNetDataStatus.h"
#include "common/interfaces/Pnethub.h"
#include "platform/log/Log.h"
#include "probenet/AnswerCursor.h"
#include "probenet/LinkClock.h"
#include "probenet/PNetFrame.h"
#include "probenet/PNetLineHost.h"

namespace zem::pnet {
namespace {

constexpr std::uint32_t kLimLineBits = 0xF00;
constexpr std::uint32_t kLimRelayBits = 0x00F;
constexpr int kStatePositions = 12;
constexpr int kErrorPositions = 8;
// Registers use at most 12 bits, so this value never equals a synthesised state and the next one
// is logged.
constexpr std::uint32_t kNoSynthesisedState = 0xFFFFFFFF;

}  // namespace

// Highest bit first: 0xF0 gives "P1/1/1/1/0/0/0/0", with the four enables before the four relays.
std::string LimControlCommand(std::uint32_t control) {
  std::string out = "P";
  for (std::uint32_t bit = 0x80; bit != 0; bit >>= 1) {
    out += control & bit ? '1' : '0';
    if (bit != 1) out += '/';
  }
  return out;
}

CPNetLimUnit::CPNetLimUnit(const char* address, CPNetInterface* line) : CPNetIoBaseUnit(address, line) {}

// ---- registers ----

LimRegisters CPNetLimUnit::Registers() const {
  std::lock_guard<std::mutex> guard(lock_);
  return {control_, state_, reported_, error_};
}

std::uint32_t CPNetLimUnit::StateRegister() const {
  std::lock_guard<std::mutex> guard(lock_);
  return state_;
}

std::uint32_t CPNetLimUnit::ErrorRegister() const {
  std::lock_guard<std::mutex> guard(lock_);
  return error_;
}

// The bit argument is the mask of channel 0, shifted down by the channel: 0x800 with id 2 tests
// 0x200. The answer comes from the state register, so a value just put into the control register
// may not show yet.
HRESULT CPNetLimUnit::Bit(std::uint32_t id, std::uint32_t bit, std::int32_t* out) const {
  if (id >= kLimChannels) return E_INVALIDARG;
  if (!out) return E_POINTER;
  std::lock_guard<std::mutex> guard(lock_);
  *out = state_ & (bit >> id) ? 1 : 0;
  return S_OK;
}

HRESULT CPNetLimUnit::LineState(std::uint32_t id, std::int32_t* out) const { return Bit(id, 0x800, out); }
HRESULT CPNetLimUnit::EnableBit(std::uint32_t id, std::int32_t* out) const { return Bit(id, 0x80, out); }
HRESULT CPNetLimUnit::RelayState(std::uint32_t id, std::int32_t* out) const { return Bit(id, 0x08, out); }

HRESULT CPNetLimUnit::EventTime(std::uint32_t id, std::int32_t* out) const {
  if (id >= kLimChannels) return E_INVALIDARG;
  if (!out) return E_POINTER;
  std::lock_guard<std::mutex> guard(lock_);
  *out = eventTime_[id];
  return S_OK;
}

HRESULT CPNetLimUnit::ErrorTime(std::uint32_t id, std::int32_t* out) const {
  if (id >= kLimChannels) return E_INVALIDARG;
  if (!out) return E_POINTER;
  std::lock_guard<std::mutex> guard(lock_);
  *out = errorTime_[id];
  return S_OK;
}

// Writes the control register, not the state register, and sends the command even when the value
// is unchanged, unlike PutControlBit.
HRESULT CPNetLimUnit::PutStateRegister(std::uint32_t value) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    control_ = value & 0xFF;
  }
  return SendControl();
}

HRESULT CPNetLimUnit::PutControlBit(std::uint32_t id, std::uint32_t bit, bool on) {
  if (id >= kLimChannels) return E_INVALIDARG;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const std::uint32_t mask = bit >> id;
    const std::uint32_t next = on ? control_ | mask : control_ & ~mask;
    if (next == control_) return S_OK;
    // The change is kept whatever SendControl returns; while the unit is lost, it waits in the
    // register for the next Configure.
    control_ = next;
  }
  return SendControl();
}

HRESULT CPNetLimUnit::PutEnableBit(std::uint32_t id, bool on) { return PutControlBit(id, 0x80, on); }
HRESULT CPNetLimUnit::PutRelayState(std::uint32_t id, bool on) { return PutControlBit(id, 0x08, on); }

HRESULT CPNetLimUnit::SendControl() {
  if (CountsAsLost()) return E_PENDING;  // the register goes with the next Configure
  std::string command;
  {
    std::lock_guard<std::mutex> guard(lock_);
    command = LimControlCommand(control_);
  }
  return SendCommand(command.data(), command.size());
}

void CPNetLimUnit::FireLim(std::uint32_t status) {
  if (IPNetLineHost* host = Host())
    host->FireUnitEvent(DISPID_PNET_ONDATALIM, static_cast<std::int32_t>(PNetID()), static_cast<std::int32_t>(status));
}

// ---- answers ----

void CPNetLimUnit::ProcessAnswer(const char* answer, std::size_t length) {
  const std::string text = answer && length ? std::string(answer, length) : std::string();
  CPNetIoBaseUnit::ProcessAnswer(text.c_str(), text.size());
  // The base may leave the unit disabled while handling the answer; then neither reports nor
  // configuration may follow.
  if (Failures() == kUnitDisabled) return;
  if (!text.empty() && text[0] == 'S') {
    std::uint32_t status = 0;
    if (!ProcessReport(text, &status)) {
      // Returns without AfterAnswer, so a unit just posted lost is not configured by the same
      // answer.
      PostEvent();
      return;
    }
    LimRegisters r = Registers();
    debugMessage(kLimDebugMask, "Fire_onDataLIM(%x) %X (C%03X:R%03X)", static_cast<unsigned>(status),
                 static_cast<unsigned>(PNetID()), static_cast<unsigned>(r.state), static_cast<unsigned>(r.control));
    FireLim(status);
  }
  // Reached by answers other than reports too, which is what keeps the restore check and the
  // configuration of an unconfigured unit going.
  AfterAnswer();
}

bool CPNetLimUnit::ProcessReport(const std::string& text, std::uint32_t* status) {
  // Any second character other than '0' makes the text an error report.
  const bool stateReport = text.size() > 1 && text[1] == '0';
  const int positions = stateReport ? kStatePositions : kErrorPositions;
  std::uint32_t errorBits = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    std::uint32_t value = 0, reported = 0;
    std::size_t i = 2;
    // Position characters stand at every second index from 2, highest bit first: in a state report
    // position 0 is index 2 and bit 0x800, position 8 is index 18 and bit 0x08. Positions missing
    // from a short text count as 0 and not reported.
    for (int pos = 0; pos < positions && i < text.size(); ++pos, i += 2) {
      const std::uint32_t bit = 1u << (positions - 1 - pos);
      const char c = text[i];
      if (c != ' ') {
        if (c != '0') value |= bit;
        reported |= bit;
        continue;
      }
      // A blank means "not reported" and needs earlier register values to fill it, which an
      // unconfigured unit does not have. Only locals were changed so far, so the registers stay as
      // they were.
      if (!Configured()) return false;
      if (!stateReport) {
        // Line states cannot be derived from the control register, so a blank keeps the old one.
        // The same holds for enable and relay bits on which control and state agree.
        value |= error_ & bit;
      } else if (pos < 4 || (control_ & bit) == (state_ & bit)) {
        value |= state_ & bit;
      } else if (pos < 8) {
        value |= control_ & bit;  // enable
      } else {
        // A relay switched off by the control register stays on while its line is on
        // and enabled.
        const int ch = pos - 8;
        // Relies on the line and enable positions having been decoded into value before the
        // relays. For channel 1, relay bit 0x04 stays on while both 0x40 and 0x400 are set.
        const bool keep = (control_ & bit) == 0 && (value & (0x80u >> ch)) && (value & (0x800u >> ch));
        value |= keep ? bit : control_ & bit;
      }
    }
    // The four times follow the positions. When the text ends right after the last position, i is
    // one past its length, and the empty string is parsed instead.
    AnswerCursor times(i <= text.size() ? text.c_str() + i : "");
    std::array<std::int32_t, kLimChannels>& target = stateReport ? eventTime_ : errorTime_;
    for (std::int32_t& t : target) t = static_cast<std::int32_t>(times.Number());
    if (stateReport) {
      state_ = value;
      reported_ = reported;
      // A real state report ends the run of synthesised states, so the next one is logged even if
      // it equals the last.
      lastSynthesised_ = kNoSynthesisedState;
      // Each report with relay positions restarts the full 3100 ms, so the check waits until such
      // reports have paused that long.
      if (reported & kLimRelayBits) {
        restoreDeadline_.StartAt(GetLinkClock().Now(), kLimRestoreMs);
        restoreArmed_ = true;
      }
      *status = PNET_LIM_STATE;
    } else {
      errorBits = value;
      *status = PNET_LIM_ERROR;
    }
  }
  // Must stay outside the block above: Malfunctions takes lock_ itself, and the mutex is not
  // recursive.
  if (!stateReport) Malfunctions(errorBits);
  return true;
}

// A configured unit only gets its restore check. An unconfigured one is posted lost if its
// firmware version is still 0, and is otherwise sent its configuration now.
void CPNetLimUnit::AfterAnswer() {
  if (Configured()) {
    RestoreCheck();
    return;
  }
  if (firmwareVersion_ == 0) {
    logMessage(LOG_PRI_WARNING, "unit: %c%c force off line", address_[0], address_[1]);
    PostEvent();
    return;
  }
  if (FAILED(Configure())) return;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Has to come after Configure, which clears the deadline and disarms the check.
    restoreDeadline_.StartAt(GetLinkClock().Now(), kLimRestoreMs);
    restoreArmed_ = true;
    justConfigured_ = true;
  }
  if (firmwareVersion_ < kLimGoodFirmware)
    logMessage(LOG_PRI_WARNING, "LIM firmware too old");
  else if (firmwareVersion_ == kLimGoodFirmware)
    logMessage(LOG_PRI_WARNING, "LIM firmware buggy");
  FireLim(0);
}

void CPNetLimUnit::OnError(HRESULT hr) {
  // Acts only on these two failures, and only while the unit does not yet count as lost; the base
  // gets every error.
  if ((hr == E_FAIL || hr == PNET_E_CHECKSUM) && !CountsAsLost()) {
    bool log = false;
    std::uint32_t synthesised = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if ((control_ & 0xFF) != (state_ & 0xFF)) {
        const std::uint32_t lines = state_ & kLimLineBits;
        // Each line that is on also sets its relay bit, and the control bits are added: state
        // 0x800 with control 0xF0 becomes 0x8F8. That still differs from the control register, so
        // the next lost frame yields the same value; lastSynthesised_ keeps it from being logged
        // again.
        state_ = synthesised = lines | (lines >> 8) | control_;
        log = synthesised != lastSynthesised_;
        lastSynthesised_ = synthesised;
      }
    }
    if (log)
      logMessage(LOG_PRI_WARNING, "unit %c%c: state register %03X synthesised from the control register after a lost frame",
                 address_[0], address_[1], static_cast<unsigned>(synthesised));
  }
  CPNetIoBaseUnit::OnError(hr);
}

void CPNetLimUnit::PostEvent() {
  CPNetIoBaseUnit::PostEvent();
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The control register is left alone, so Configure can send the wanted enables and relays when
    // the unit returns.
    state_ = 0;
  }
  FireLim(PNET_LIM_LOST);
}

HRESULT CPNetLimUnit::Configure() {
  std::string command;
  {
    std::lock_guard<std::mutex> guard(lock_);
    // A check armed before the configuration must not judge the state register, which restarts at
    // 0 here.
    restoreDeadline_.Clear();
    restoreArmed_ = false;
    state_ = 0;
    command = LimControlCommand(control_);
  }
  const HRESULT hr = SendCommand(command.data(), command.size());
  ConfigurationResult(hr);
  return hr;
}

}  // namespace zem::pnet
