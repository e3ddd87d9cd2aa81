/*
 * Runs an input/output unit with up to 16 channels: it learns the kind of each channel, keeps a
 * host device for each input and output, and exchanges states with the hardware. A status answer
 * or the state file supplies the layout, ApplyLayout and RegisterChannelDevices bring the devices
 * in line with it, and state answers are passed on to them as readings. outputs_ holds what
 * clients asked for, reported_ what the unit last said. lock_ guards the layout, both words and
 * the device slots, and is released before commands are sent or the host and devices are called.
 */
#include "probenet/IoUnit.h"

#include "platform/log/Log.h"
#include "probenet/PNetLineHost.h"
#include "probenet/UnitStateFile.h"

namespace zem::pnet {
namespace {

// The state file's body: alarm id (4), the 16 kinds (1 each), the outputs word (4).
constexpr std::size_t kIoStateBodySize = 4 + kIoChannels + 4;
constexpr std::uint32_t kIoOutputsMask = 0xFFFF;

DeviceKind MapOfKind(std::uint8_t kind) { return kind == kChannelInput ? DeviceKind::kInput : DeviceKind::kOutput; }

// One more than the highest used channel, so gaps count: with only channels 0 and 5 in use the
// result is 6.
int CountForKinds(const std::array<std::uint8_t, kIoChannels>& kinds) {
  int count = 0;
  for (int ch = 0; ch < kIoChannels; ++ch)
    if (kinds[static_cast<std::size_t>(ch)] != kChannelNone) count = ch + 1;
  return count;
}

// Lowest byte first, matching GetWord: 0x1234 is stored as 34 12 00 00.
void PutWord(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t GetWord(const std::vector<std::uint8_t>& in, std::size_t at) {
  // The top byte is widened to unsigned before its shift, since 0x80 << 24 does not fit a signed
  // int. The caller guarantees four bytes from at on.
  return in[at] | (in[at + 1] << 8) | (in[at + 2] << 16) | (static_cast<std::uint32_t>(in[at + 3]) << 24);
}

}  // namespace

// One character per channel below count, gaps included, because the position tells the channel.
// Kinds 1, 2, 0 with count 3 give "I1/2/0".
std::string IoLayoutCommand(const std::array<std::uint8_t, kIoChannels>& kinds, int count) {
  std::string out = "I";
  for (int ch = 0; ch < count && ch < kIoChannels; ++ch) {
    if (ch > 0) out += '/';
    out += static_cast<char>(kinds[static_cast<std::size_t>(ch)] | 0x30);
  }
  return out;
}

// Inputs get a digit as well, to keep the positions aligned. Outputs 0x5 with count 4 give
// "C1/0/1/0".
std::string IoOutputCommand(std::uint32_t outputs, int count) {
  std::string out = "C";
  for (int ch = 0; ch < count && ch < kIoChannels; ++ch) {
    if (ch > 0) out += '/';
    out += (outputs >> ch) & 1u ? '1' : '0';
  }
  return out;
}

CPNetIoUnit::CPNetIoUnit(const char* address, CPNetInterface* line) : CPNetIoBaseUnit(address, line) {}

CPNetIoUnit::~CPNetIoUnit() = default;

// ---- channel operations ----

HRESULT CPNetIoUnit::CheckInput(int channel) const {
  if (channel < 0 || channel >= kIoChannels) return E_INVALIDARG;
  std::lock_guard<std::mutex> guard(lock_);
  return kinds_[static_cast<std::size_t>(channel)] == kChannelInput ? S_OK : E_INVALIDARG;
}

HRESULT CPNetIoUnit::CheckOutput(int channel) const {
  if (channel < 0 || channel >= kIoChannels) return E_INVALIDARG;
  std::lock_guard<std::mutex> guard(lock_);
  return kinds_[static_cast<std::size_t>(channel)] == kChannelOutput ? S_OK : E_INVALIDARG;
}

// The wish is stored before it is sent, so it survives E_PENDING: Configure later sends the whole
// word. With outputs_ 0x10, switching channel 6 on gives 0x50, and switching it off again gives
// 0x10.
HRESULT CPNetIoUnit::SetOutput(int channel, bool on) {
  if (FAILED(CheckOutput(channel))) return E_INVALIDARG;
  {
    std::lock_guard<std::mutex> guard(lock_);
    const std::uint32_t bit = 1u << channel;
    outputs_ = on ? outputs_ | bit : outputs_ & ~bit;
  }
  // SendOutputs takes lock_ itself and the mutex is not recursive, so the block above has to end
  // first.
  return SendOutputs();
}

HRESULT CPNetIoUnit::SendOutputs() {
  if (CountsAsLost()) return E_PENDING;
  std::string command;
  {
    std::lock_guard<std::mutex> guard(lock_);
    command = IoOutputCommand(outputs_, channelCount_);
  }
  return SendCommand(command.data(), command.size());
}

// Counts over all 16 channels, so inputs and outputs together can be fewer than ChannelCount,
// which includes gaps and other kinds.
int CPNetIoUnit::CountOf(std::uint8_t kind) const {
  std::lock_guard<std::mutex> guard(lock_);
  int n = 0;
  for (std::uint8_t k : kinds_) n += k == kind ? 1 : 0;
  return n;
}

int CPNetIoUnit::NumberOfInputs() const { return CountOf(kChannelInput); }
int CPNetIoUnit::NumberOfOutputs() const { return CountOf(kChannelOutput); }

std::uint32_t CPNetIoUnit::Outputs() const {
  std::lock_guard<std::mutex> guard(lock_);
  return outputs_;
}
std::uint32_t CPNetIoUnit::Reported() const {
  std::lock_guard<std::mutex> guard(lock_);
  return reported_;
}
int CPNetIoUnit::ChannelCount() const {
  std::lock_guard<std::mutex> guard(lock_);
  return channelCount_;
}
std::array<std::uint8_t, kIoChannels> CPNetIoUnit::Kinds() const {
  std::lock_guard<std::mutex> guard(lock_);
  return kinds_;
}

// ---- layout and devices ----

void CPNetIoUnit::ApplyLayout(const std::array<std::uint8_t, kIoChannels>& kinds) {
  std::vector<std::pair<std::uint8_t, CPNetDeviceNode*>> dropped;
  {
    std::lock_guard<std::mutex> guard(lock_);
    bool changed = false;
    for (std::size_t ch = 0; ch < kinds_.size(); ++ch) {
      if (kinds_[ch] == kinds[ch]) continue;
      changed = true;
      // The old kind is kept with the device, since it selects the host map the device has to be
      // removed from.
      if (devices_[ch]) dropped.emplace_back(kinds_[ch], devices_[ch]);
      devices_[ch] = nullptr;
      kinds_[ch] = kinds[ch];
    }
    // One changed channel clears both words completely, so outputs that were on elsewhere are also
    // forgotten and the next output command sends zeros.
    if (changed) outputs_ = reported_ = 0;
    channelCount_ = CountForKinds(kinds_);
  }
  // Done after the lock is released: dropping an output waits for a Switch under way, and that
  // Switch may itself be waiting for lock_.
  for (auto& [kind, device] : dropped) DropChannelDevice(kind, device);
  RegisterChannelDevices();
}

// Works on a copy of the layout, because the host is called without lock_; each new device is then
// stored only if its slot is still free and its kind unchanged.
void CPNetIoUnit::RegisterChannelDevices() {
  std::array<std::uint8_t, kIoChannels> kinds;
  std::uint32_t reported = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    kinds = kinds_;
    reported = reported_;
    for (std::size_t ch = 0; ch < kinds.size(); ++ch)
      if (devices_[ch]) kinds[ch] = kChannelNone;  // has its device
  }
  IPNetLineHost* host = Host();
  for (std::size_t ch = 0; ch < kinds.size(); ++ch) {
    // Only inputs and outputs have devices; any other kind is sent as it is.
    if ((kinds[ch] != kChannelInput && kinds[ch] != kChannelOutput) || !host) continue;
    // The channel number goes into the second byte of the id, so channel 3 adds 0x300.
    CPNetDeviceNode* device = host->RegisterChannelDevice(this, MapOfKind(kinds[ch]), PNetID() | (ch << 8));
    if (!device) continue;
    // Gives the new device the last reported bit without firing an event.
    if (auto* channel = dynamic_cast<CPNetChannelDevice*>(device)) channel->Preset((reported >> ch) & 1u);
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (!devices_[ch] && kinds_[ch] == kinds[ch]) {
        devices_[ch] = device;
        // Null now means that the slot owns the reference; a device still set below found no slot
        // and is dropped.
        device = nullptr;
      }
    }
    if (device) DropChannelDevice(kinds[ch], device);  // the layout changed meanwhile
  }
  std::lock_guard<std::mutex> guard(lock_);
  devicesRegistered_ = true;
}

// Empties the slots under the lock and drops the devices after it, so a state answer can no longer
// pick up a device that is being released.
void CPNetIoUnit::ReleaseChannelDevices() {
  std::array<CPNetDeviceNode*, kIoChannels> devices;
  std::array<std::uint8_t, kIoChannels> kinds;
  {
    std::lock_guard<std::mutex> guard(lock_);
    devices = devices_;
    kinds = kinds_;
    devices_.fill(nullptr);
    devicesRegistered_ = false;
  }
  for (std::size_t ch = 0; ch < devices.size(); ++ch)
    if (devices[ch]) DropChannelDevice(kinds[ch], devices[ch]);
}

// Call without lock_. The kind must be the one the device was registered under. The release comes
// last, because it may destroy the device that the two steps before still use.
void CPNetIoUnit::DropChannelDevice(std::uint8_t kind, CPNetDeviceNode* device) {
  // A client may still hold the device: an output must not switch through this unit.
  if (auto* output = dynamic_cast<CPNetOutput*>(device)) output->DetachUnit();
  if (IPNetLineHost* host = Host()) host->UnregisterChannelDevice(MapOfKind(kind), device);
  device->Release();
}

// ---- answers ----

int CPNetIoUnit::ProcessStatusAnswer(const char* payload, std::size_t length) {
  // The base goes first: it sets Configured and the tail that the layout is read from.
  const int result = CPNetIoBaseUnit::ProcessStatusAnswer(payload, length);
  if (length == 0 || payload[0] != '0' || Failures() == kUnitDisabled) return result;
  bool registered = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    registered = devicesRegistered_;
  }
  // A unit that kept its configuration and has its devices keeps the present layout, including one
  // restored from the state file. In the other cases the answer decides.
  if (Configured() && registered) return result;
  std::array<std::uint8_t, kIoChannels> kinds{};
  if (!StatusHadTail()) {
    // Without a tail the unit gets the fixed layout of inputs 0 to 3 and outputs 4 to 15.
    for (int ch = 0; ch < kIoChannels; ++ch) kinds[static_cast<std::size_t>(ch)] = ch < 4 ? kChannelInput : kChannelOutput;
  } else {
    // The character after the configured digit separates; the kinds follow.
    const std::string& tail = StatusTail();
    // Kinds follow one another without separators up to a comma or the end. The tail ",1122" sets
    // channels 0 to 3 to 1, 1, 2, 2 and leaves the others at 0.
    for (std::size_t i = 1, ch = 0; i < tail.size() && tail[i] != ',' && ch < kinds.size(); ++i, ++ch)
      kinds[ch] = static_cast<std::uint8_t>(tail[i] & 0xF);
  }
  ApplyLayout(kinds);
  return result;
}

void CPNetIoUnit::ProcessAnswer(const char* answer, std::size_t length) {
  // A null answer becomes an empty text, which still passes through the base but matches no state
  // answer.
  const std::string text = answer && length ? std::string(answer, length) : std::string();
  CPNetIoBaseUnit::ProcessAnswer(text.c_str(), text.size());
  if (Failures() == kUnitDisabled) return;
  if (text.size() >= 2 && text[0] == 'S' && text[1] == '0') ProcessStateAnswer(text);
  // Checked after the answer was processed, so each answer that leaves the unit unconfigured leads
  // to another attempt.
  if (!Configured()) Configure();
}

// Merges the values into reported_ and then passes them to the devices. With reported_ 0x4, the
// text "S01,0,,1" sets channel 0, clears 1, keeps 2 and sets 3, giving 0xD; channel 2 gets no
// reading.
void CPNetIoUnit::ProcessStateAnswer(const std::string& text) {
  std::array<CPNetDeviceNode*, kIoChannels> updated{};
  std::uint32_t states = 0;
  {
    std::lock_guard<std::mutex> guard(lock_);
    std::uint32_t reported = reported_;
    std::size_t i = 2;
    for (std::size_t ch = 0; ch < updated.size() && i < text.size(); ++ch) {
      const char c = text[i];
      if (c == ',') {
        ++i;  // no value: the channel keeps its reported bit
        continue;
      }
      const std::uint32_t bit = 1u << ch;
      reported = c != '0' ? reported | bit : reported & ~bit;
      i += 2;  // the state and its separator
      if (devices_[ch]) {
        // The extra reference keeps the device alive until its reading below, even if the layout
        // drops it once the lock is gone.
        devices_[ch]->AddRef();
        updated[ch] = devices_[ch];
      }
    }
    reported_ = states = reported;
  }
  for (std::size_t ch = 0; ch < updated.size(); ++ch) {
    if (!updated[ch]) continue;
    // Runs without lock_, since a reading fires host events. It is sent for each value received,
    // changed or not.
    updated[ch]->ProcessReading((states >> ch) & 1u);
    updated[ch]->Release();
  }
}

void CPNetIoUnit::PostEvent() {
  CPNetIoBaseUnit::PostEvent();
  std::lock_guard<std::mutex> guard(lock_);
  // Only the unit's word is cleared; existing devices keep their State, and devices made from now
  // on start at 0.
  reported_ = 0;
}

// The layout goes before the outputs, and a failed layout keeps the outputs from being sent.
// ConfigurationResult receives the first failure or the final success.
HRESULT CPNetIoUnit::Configure() {
  std::string layout;
  {
    std::lock_guard<std::mutex> guard(lock_);
    layout = IoLayoutCommand(kinds_, channelCount_);
  }
  HRESULT hr = SendCommand(layout.data(), layout.size());
  if (SUCCEEDED(hr)) hr = SendOutputs();
  ConfigurationResult(hr);
  return hr;
}

// ---- state file ----

std::vector<std::uint8_t> CPNetIoUnit::StateBody() const {
  std::vector<std::uint8_t> body = CPNetIoBaseUnit::StateBody();
  std::lock_guard<std::mutex> guard(lock_);
  body.insert(body.end(), kinds_.begin(), kinds_.end());
  PutWord(body, outputs_);
  return body;
}

void CPNetIoUnit::RestoreState(const std::vector<std::uint8_t>& body) {
  // The exact size is required before any byte is read: 4 + 16 + 4 = 24. Any other body leaves the
  // unit as it was.
  if (body.size() != kIoStateBodySize) {
    logMessage(LOG_PRI_WARNING, "unit %c%c: state file of %u bytes discarded", address_[0], address_[1],
               static_cast<unsigned>(body.size()));
    return;
  }
  CPNetIoBaseUnit::RestoreState(body);
  std::lock_guard<std::mutex> guard(lock_);
  // Kinds lie at bytes 4 to 19 and the outputs at 20 to 23. The masks keep each kind to four bits
  // and the outputs to the 16 channels.
  for (std::size_t ch = 0; ch < kinds_.size(); ++ch) kinds_[ch] = static_cast<std::uint8_t>(body[4 + ch] & 0xF);
  outputs_ = GetWord(body, 4 + kIoChannels) & kIoOutputsMask;
  channelCount_ = CountForKinds(kinds_);
  restored_ = true;
}

void CPNetIoUnit::LoadState() {
  CPNetIoBaseUnit::LoadState();
  // Registration has to wait until RestoreState has released lock_. If the body was discarded, the
  // devices come with a later status answer instead.
  if (restored_) RegisterChannelDevices();
}

void CPNetIoUnit::SaveState() {
  // A stale unit leaves saving to the base; otherwise the full body with kinds and outputs is
  // written here.
  if (IsStale()) {
    CPNetIoBaseUnit::SaveState();
  } else if (!WriteUnitState(PNetID(), StateBody())) {
    logMessage(LOG_PRI_ERR, "unit %c%c: state file not written", address_[0], address_[1]);
  }
  // Happens even when writing failed, and only after StateBody was taken. The destructor does not
  // drop the devices, so this call has to come before the unit goes, or outputs held by clients
  // would keep a pointer to it.
  ReleaseChannelDevices();
}

}  // namespace zem::pnet
