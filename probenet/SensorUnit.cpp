/*
 * Runs a sensor module: keeps a table with at most one connector per position, tells the module in
 * a layout command what sits on each, and passes connector answers to the decoders. Adding or
 * removing a connector, or a probe whose settings differ, only clears the configured mark;
 * ProcessAnswer sends the layout on a later answer that is not a connector's, if the mark is still
 * clear. tableLock_ guards the table and is held while layouts are built and answers decoded. A
 * connector's own lock is taken inside it, so code that holds a connector's lock must not go on to
 * take the table's.
 */
#include "probenet/SensorUnit.h"

#include <new>
#include <thread>
#include <vector>

#include "platform/log/Log.h"
#include "probenet/AnswerCursor.h"
#include "probenet/LinkClock.h"
#include "probenet/PNetFrame.h"
#include "probenet/ProbeConnector.h"
#include "probenet/SensorConnector.h"
#include "probenet/SensorModuleDecoder.h"

namespace zem::pnet {
namespace {

// The closing field of every layout and its end.
constexpr const char* kLayoutEnd = "1,1/0";
// A connector character of a connector answer: '0' to '?'.
bool IsConnectorCharacter(char c) { return c >= 0x30 && c <= 0x3F; }

// In the basic layout a probe gives "1,5,1,2" with a water float and "1,5,1,0" without. In the
// extended one a shared probe with a water float gives "1,5,1,4,2,2", and an unshared one
// "1,5,1,2,0,2".
void AppendProbeField(std::string& out, const CProbeConnector& probe, bool extended) {
  const bool water = probe.hasWaterFloat != 0;
  const bool shared = probe.DeviceCount() > 1;
  out += "1,5,1,";
  if (!extended) {
    out += water ? '2' : '0';
    return;
  }
  out += !water ? '0' : shared ? '4' : '2';
  out += ',';
  out += shared ? '2' : '0';
  out += ",2";
}

}  // namespace

// The module knows a connector by the position of its field, so an empty or unsuited one still has
// to give "0/". In the basic layout, a sensor on connector 0 and an unshared probe with a water
// float on 1 start the command with "A2/1,5,1,2/".
std::string SensorModuleLayout(const std::array<CConnector*, kSensorModuleConnectors>& connectors, bool extended) {
  std::string out(1, extended ? 'B' : 'A');
  for (CConnector* c : connectors) {
    if (!c) {
      out += '0';
    } else if (c->DeviceKind() == 1) {
      out += '2';
    } else if (auto* probe = dynamic_cast<CProbeConnector*>(c)) {
      std::lock_guard<std::recursive_mutex> guard(probe->Lock());
      AppendProbeField(out, *probe, extended);
    } else {
      out += '0';
    }
    out += '/';
  }
  return out + kLayoutEnd;
}

CPNetSensorInterfaceUnit::CPNetSensorInterfaceUnit(const char* address, CPNetInterface* line) : CPNetUnit(address, line) {}

// Connectors that nobody references are deleted here; the others lose their owner and are left to
// their holders. Deletion waits until the loop is over, because inside it the connector's own
// mutex is still locked.
CPNetSensorInterfaceUnit::~CPNetSensorInterfaceUnit() {
  std::vector<CConnector*> unheld;
  {
    // Held over the owner's clearing, as the probe interface unit does (ProbeUnit.cpp).
    std::lock_guard<std::recursive_mutex> guard(tableLock_);
    for (CConnector*& c : connectors_) {
      if (!c) continue;
      std::lock_guard<std::recursive_mutex> connectorGuard(c->Lock());
      c->SetOwner(nullptr);
      if (c->RefCount() == 0) unheld.push_back(c);
      c = nullptr;
    }
  }
  for (CConnector* c : unheld) delete c;
  while (emptying_.load() != 0) std::this_thread::yield();
}

// ---- table ----

int CPNetSensorInterfaceUnit::NumberOfDevices(int id) const {
  std::lock_guard<std::recursive_mutex> guard(tableLock_);
  if (id == -1) {
    int n = 0;
    for (CConnector* c : connectors_) n += c ? 1 : 0;
    return n;
  }
  // A larger id is a PNetID with the connector number in bits 8 to 11: 0x20500 gives 5.
  const int c = id > kSensorModuleConnectors ? (id >> 8) & 15 : id;
  return c >= 0 && c < kSensorModuleConnectors && connectors_[static_cast<std::size_t>(c)] ? 1 : 0;
}

// A position holds one connector, so any i but 0 finds nothing. No reference is taken for the
// caller.
CConnector* CPNetSensorInterfaceUnit::ConnectorAt(int c, int i) const {
  if (c < 0 || c >= kSensorModuleConnectors || i != 0) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(tableLock_);
  return connectors_[static_cast<std::size_t>(c)];
}

// Only stores the pointer: the owner, the PNetID and the configured mark are not touched, and a
// connector that was there before is not freed.
void CPNetSensorInterfaceUnit::SetConnectorAt(int c, int i, CConnector* connector) {
  if (c < 0 || c >= kSensorModuleConnectors || i != 0) return;
  std::lock_guard<std::recursive_mutex> guard(tableLock_);
  connectors_[static_cast<std::size_t>(c)] = connector;
}

int CPNetSensorInterfaceUnit::CountAt(int c) const { return ConnectorAt(c, 0) ? 1 : 0; }

CConnector* CPNetSensorInterfaceUnit::CreateConnector(int code, std::uint32_t id, const std::string& serial) {
  // A small id is a connector number, a larger one a PNetID.
  const std::uint32_t c = id > kSensorModuleConnectors ? (id >> 8) & 15 : id;
  if (c >= kSensorModuleConnectors) {
    logMessage(LOG_PRI_WARNING, "wrong eqp. ID; %X for this periperial: %c", static_cast<unsigned>(id), Letter());
    return nullptr;
  }
  CConnector* made = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(tableLock_);
    CConnector*& at = connectors_[c];
    if (at) {
      // An existing connector of the same kind is returned as it is: the serial passed in is not
      // applied and the layout is not sent again.
      if (at->DeviceKind() == DeviceKindByCode(code)) return at;
      logMessage(LOG_PRI_WARNING, "unit: %c%c [%d] occupates by different device type", address_[0], address_[1],
                 static_cast<int>(c));
      return nullptr;
    }
    made = CreateConnectorDevice(code);
    if (!made) return nullptr;
    // Puts the number where the lookups above find it: connector 3 adds 0x300, and (id >> 8) & 15
    // gives 3 again.
    made->SetPNetID(PNetID() | (c << 8));
    made->SetSerial(serial);
    made->SetOwner(this);
    at = made;
  }
  SetConfigured(false);
  return made;
}

// Takes the connector out of the table without deleting it; the caller gets it back and decides
// its fate. The result is null, and the layout stays valid, when it was not in the table.
CConnector* CPNetSensorInterfaceUnit::RemoveConnector(CConnector* connector) {
  if (!connector) return nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(tableLock_);
    bool found = false;
    for (CConnector*& at : connectors_)
      if (at == connector) {
        at = nullptr;
        found = true;
      }
    if (!found) return nullptr;
  }
  SetConfigured(false);
  return connector;
}

// The copy holds bare pointers with no references, so it fixes the set of connectors but does not
// keep them alive.
std::array<CConnector*, kSensorModuleConnectors> CPNetSensorInterfaceUnit::Snapshot() const {
  std::lock_guard<std::recursive_mutex> guard(tableLock_);
  return connectors_;
}

// ---- commands ----

HRESULT CPNetSensorInterfaceUnit::Configure() {
  extendedSupported_ = firmwareVersion_ > kExtendedLayoutFirmware;
  // Held over the commands: no connector object goes while its field is built.
  std::lock_guard<std::recursive_mutex> guard(tableLock_);
  // One probe with more than one device is enough to put the whole command in the extended form.
  bool extended = false;
  if (extendedSupported_)
    for (CConnector* c : connectors_)
      if (c && c->DeviceKind() == 3 && c->DeviceCount() > 1) extended = true;
  std::string command = SensorModuleLayout(connectors_, extended);
  HRESULT hr = SendCommand(command.data(), command.size());
  // Silence is taken as a module that does not know the extended form, so the basic one is sent at
  // once; other errors are not retried. The cleared flag also makes the decoder count floats by
  // the basic layout, until the next Configure sets it from the firmware number again.
  if (extended && hr == PNET_E_NOANSWER) {
    command = SensorModuleLayout(connectors_, false);
    hr = SendCommand(command.data(), command.size());
    extendedSupported_ = false;
  }
  ConfigurationResult(hr);
  return hr;
}

HRESULT CPNetSensorInterfaceUnit::RequestFirmwareUpload(int) { return E_FAIL; }

// ---- answers ----

int CPNetSensorInterfaceUnit::ProcessStatusAnswer(const char* payload, std::size_t length) {
  // The copy gives the cursor a terminated text, which a payload with a separate length need not
  // be.
  const std::string text(payload, length);
  AnswerCursor in(text.c_str());
  const char first = in.Take();
  if (first != '0') {
    // A request for a firmware image of kind `first`: this build stores none, so the
    // upload cannot start.
    logMessage(LOG_PRI_WARNING, "unit: %c%c asks for firmware image %c, none stored", address_[0], address_[1],
               first ? first : '?');
    Disable();
  } else {
    firmwareVersion_ = in.Number();
    qf_ = in.Number();
    const char configuredDigit = in.Take();
    // A missing digit counts as not configured, the same as '0'.
    SetConfigured(configuredDigit != '0' && configuredDigit != '\0');
    // The version is logged only while the module is unconfigured, which keeps it out of the log
    // on routine answers. A number of 305 prints as 3.05.
    if (!Configured())
      logMessage(LOG_PRI_INFO, "SM firmware: %d.%02d Qf: %u", static_cast<int>(firmwareVersion_ / 100),
                 static_cast<int>(firmwareVersion_ % 100), static_cast<unsigned>(qf_.load()));
  }
  return CPNetUnit::ProcessStatusAnswer(payload, length);
}

void CPNetSensorInterfaceUnit::ProcessAnswer(const char* answer, std::size_t length) {
  const std::string text = answer && length ? std::string(answer, length) : std::string();
  CPNetUnit::ProcessAnswer(text.c_str(), text.size());
  // The base class has handled the answer by now and may have left the unit disabled; such a unit
  // gets neither decoding nor a layout.
  if (Failures() == kUnitDisabled) return;
  // "3/" and what follows goes to connector 3 without those two characters. The range '0' to '?'
  // gives the numbers 0 to 15.
  if (text.size() >= 2 && IsConnectorCharacter(text[0]) && text[1] == '/') {
    ProcessConnectorAnswer(text[0] & 15, text.c_str() + 2);
    return;
  }
  if (!Configured()) Configure();
}

void CPNetSensorInterfaceUnit::ProcessConnectorAnswer(int c, const char* text) {
  // Held through the decoding, so the connector cannot leave the table meanwhile. The devices are
  // therefore notified with this lock held.
  std::lock_guard<std::recursive_mutex> guard(tableLock_);
  CConnector* target = connectors_[static_cast<std::size_t>(c)];
  if (!target) return;
  // Whole division turns the time of the last exchange into the units of the readings: 12345
  // becomes 123.
  const ModuleAnswerContext context{LastExchange() / 100, extendedSupported_.load()};
  if (target->DeviceKind() == 3) {
    if (DecodeModuleProbeAnswer(static_cast<CProbeConnector&>(*target), text, context)) SetConfigured(false);
  } else if (target->DeviceKind() == 1) {
    DecodeModuleSensorAnswer(static_cast<CSensorConnector&>(*target), text, context);
  }
  // Stamped for any answer from a known connector, even one that says the probe is missing.
  target->SetLastService(GetLinkClock().Now());
}

// Connected connectors go back to never answered, while lost ones stay lost. The probes'
// moduleFlags are kept, so an identified probe can connect again on its next product item without
// a new descriptor.
void CPNetSensorInterfaceUnit::MarkConnectorsUnknown() {
  std::lock_guard<std::recursive_mutex> guard(tableLock_);
  for (CConnector* c : connectors_)
    if (c && (c->LinkState() == CConnector::kConnected || c->LinkState() == CConnector::kNeverAnswered))
      c->SetLinkState(CConnector::kNeverAnswered);
}

void CPNetSensorInterfaceUnit::PostEvent() {
  // Done first, so that the link states have already changed when the base class's PostEvent runs.
  MarkConnectorsUnknown();
  CPNetUnit::PostEvent();
}

}  // namespace zem::pnet
