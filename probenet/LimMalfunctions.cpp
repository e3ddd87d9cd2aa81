// CPNetLimUnit: the pump malfunctions, their restore check and STP alarms, and the state
// file.
#include <optional>

#include "common/PNetDataStatus.h"
#include "platform/log/Log.h"
#include "probenet/LimUnit.h"
#include "probenet/LinkClock.h"
#include "probenet/UnitStateFile.h"

namespace zem::pnet {
namespace {

// The state file's body: alarm id, control, state, error (4 bytes each).
constexpr std::size_t kLimStateBodySize = 16;

// Low byte first, the order WordAt reads back: 0x1F0 is stored as F0 01 00 00.
void AppendWord(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// Does no bounds check, so at + 3 must lie inside the vector; RestoreState ensures that by its
// size test. The top byte is cast before the shift because it could otherwise reach the sign bit
// of an int.
std::uint32_t WordAt(const std::vector<std::uint8_t>& in, std::size_t at) {
  return in[at] | (in[at + 1] << 8) | (in[at + 2] << 16) | (static_cast<std::uint32_t>(in[at + 3]) << 24);
}

// The slot number of the log texts: channel ch is slot ch + 1 (bit k of a nibble is
// channel 3 - k).
int SlotOfBit(int k) { return 4 - k; }

}  // namespace

// Reads the source fields of the slot, so the slot must be filled first, as LoadState does before
// its search.
AlarmKey CPNetLimUnit::StpKey(int channel) const {
  const StpSlot& slot = slots_[static_cast<std::size_t>(channel)];
  return {kStpAlarmType, kStpAlarmSourceType, slot.sourceId, slot.sourceChannel};
}

void CPNetLimUnit::BeginStpAlarm(int channel, bool offMalfunction) {
  StpSlot& slot = slots_[static_cast<std::size_t>(channel)];
  // A non-zero alarmId means the channel's alarm is already active, so repeated reports raise no
  // second one. A slot whose sourceId is still 0 has no usable key.
  if (slot.alarmId != 0 || slot.sourceId == 0) return;
  std::int32_t id = 0;
  const HRESULT hr = BeginAlarm(StpKey(channel), kStpAlarmClass, &id, offMalfunction ? 0.0f : 1.0f);
  if (SUCCEEDED(hr))
    slot.alarmId = id;
  else
    logMessage(LOG_PRI_ERR, "unit %c%c: STP alarm of slot %d not raised, error %x", address_[0], address_[1], channel + 1,
               static_cast<unsigned>(hr));
}

// The id is forgotten even when EndAlarm fails: the end is not tried again, and the next
// malfunction of the channel raises a new alarm.
void CPNetLimUnit::EndStpAlarm(int channel, std::optional<std::int32_t> endStatus) {
  StpSlot& slot = slots_[static_cast<std::size_t>(channel)];
  if (slot.alarmId == 0) return;
  const HRESULT hr = EndAlarm(slot.alarmId, endStatus);
  if (FAILED(hr)) logMessage(LOG_PRI_WARNING, "lost event %u", static_cast<unsigned>(slot.alarmId));
  slot.alarmId = 0;
}

void CPNetLimUnit::Malfunctions(std::uint32_t e) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // Cancels a check armed by an earlier state report, which could otherwise clear the
    // malfunction just reported. The next state report with relay positions arms it again.
    restoreDeadline_.Clear();
    restoreArmed_ = false;
    // Bits only accumulate here; a report without a bit does not clear it. Clearing is left to
    // RestoreCheck.
    error_ |= e;
  }
  for (int k = 0; k < 4; ++k)
    if (e & (0x10u << k))
      logMessage(LOG_PRI_ALERT, "STP OFF malfunction on unit %c%c slot %d", address_[0], address_[1], SlotOfBit(k));
  for (int k = 0; k < 4; ++k)
    if (e & (0x01u << k))
      logMessage(LOG_PRI_ALERT, "STP ON malfunction on unit %c%c slot %d", address_[0], address_[1], SlotOfBit(k));
  // 0x88 >> ch covers both malfunction bits of a channel: for channel 1 it is 0x44, OFF 0x40 and
  // ON 0x04. Both share one alarm, and OFF decides its value when both are set.
  for (int ch = 0; ch < kLimChannels; ++ch)
    if (e & (0x88u >> ch)) BeginStpAlarm(ch, (e & (0x80u >> ch)) != 0);
}

// Polled from AfterAnswer, so it acts on the first answer handled after the deadline, not at the
// deadline itself, and once per arming.
void CPNetLimUnit::RestoreCheck() {
  std::uint32_t before = 0, after = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!restoreArmed_ || !restoreDeadline_.ExpiredAt(GetLinkClock().Now())) return;
    restoreArmed_ = false;
    restoreDeadline_.Clear();
    if (!(reported_ & 0xF) && !justConfigured_) return;
    before = error_;
    // The first check after a configuration drops every error bit, whether or not relay positions
    // were reported.
    if (justConfigured_) {
      justConfigured_ = false;
      error_ = 0;
    } else {
      for (std::uint32_t r = 0x08; r != 0; r >>= 1) {
        if (!(reported_ & r)) continue;
        // A relay reported on disproves the ON malfunction, one reported off the OFF malfunction.
        // With error 0x88 and relay 0x08 on, 0x80 remains; with the relay off, 0x08 remains.
        // Channels whose relay was not reported keep their bits.
        error_ &= state_ & r ? ~r : ~(r << 4);
      }
    }
    after = error_;
  }
  if (before == after) return;
  FireLim(PNET_LIM_ERROR);
  const std::uint32_t cleared = before & ~after;
  for (int k = 0; k < 4; ++k)
    if (cleared & (0x10u << k))
      logMessage(LOG_PRI_ALERT, "STP OFF restored on unit %c%c slot %d", address_[0], address_[1], SlotOfBit(k));
  for (int k = 0; k < 4; ++k)
    if (cleared & (0x01u << k))
      logMessage(LOG_PRI_ALERT, "STP ON restored on unit %c%c slot %d", address_[0], address_[1], SlotOfBit(k));
  // An alarm ends only when both bits of its channel are clear, so a channel going from 0x88 to
  // 0x80 keeps its alarm. Channels without an alarm pass through EndStpAlarm unchanged.
  for (int ch = 0; ch < kLimChannels; ++ch)
    if (!(after & (0x88u >> ch))) EndStpAlarm(ch, std::nullopt);
}

// ---- state file ----

std::vector<std::uint8_t> CPNetLimUnit::StateBody() const {
  // The base part must come first: RestoreState expects the three registers at offsets 4, 8 and
  // 12.
  std::vector<std::uint8_t> body = CPNetIoBaseUnit::StateBody();
  std::lock_guard<std::mutex> guard(lock_);
  AppendWord(body, control_);
  AppendWord(body, state_);
  AppendWord(body, error_);
  return body;
}

void CPNetLimUnit::RestoreState(const std::vector<std::uint8_t>& body) {
  if (body.size() != kLimStateBodySize) {
    logMessage(LOG_PRI_WARNING, "unit %c%c: state file of %u bytes discarded", address_[0], address_[1],
               static_cast<unsigned>(body.size()));
    return;
  }
  CPNetIoBaseUnit::RestoreState(body);
  std::lock_guard<std::mutex> guard(lock_);
  control_ = WordAt(body, 4) & 0xF0;  // the enable bits only: the relays start off
  state_ = WordAt(body, 8) & 0xFFF;
  // No relay counts as reported until the unit sends a state report, so restored state bits cannot
  // clear errors in RestoreCheck.
  reported_ = 0;
  error_ = WordAt(body, 12) & 0xFF;
}

void CPNetLimUnit::LoadState() {
  CPNetIoBaseUnit::LoadState();
  for (int ch = 0; ch < kLimChannels; ++ch) {
    StpSlot& slot = slots_[static_cast<std::size_t>(ch)];
    // Must precede StpKey(ch), which builds the search key from this slot.
    slot = StpSlot{0, sourceChannel_, ch};
    const std::uint32_t bits = 0x88u >> ch;
    const std::int32_t found = FindActiveAlarm(StpKey(ch));
    std::uint32_t error = 0;
    {
      std::lock_guard<std::mutex> guard(lock_);
      // Alarm and error bits are brought into line both ways: without an active alarm the
      // channel's bits are dropped, and an alarm found without bits is ended below. For channel 2
      // the bits are 0x22.
      if (found == 0) error_ &= ~bits;
      error = error_ & bits;
    }
    if (found == 0) continue;
    slot.alarmId = found;
    if (error == 0) EndStpAlarm(ch, std::nullopt);
  }
}

void CPNetLimUnit::SaveState() {
  // The STP alarms stay active on this path, so that a later LoadState can find them again and
  // take over their ids.
  if (!IsStale()) {
    if (!WriteUnitState(PNetID(), StateBody()))
      logMessage(LOG_PRI_ERR, "unit %c%c: state file not written", address_[0], address_[1]);
    return;
  }
  CPNetIoBaseUnit::SaveState();
  for (int ch = 0; ch < kLimChannels; ++ch) EndStpAlarm(ch, 1);
}

}  // namespace zem::pnet
