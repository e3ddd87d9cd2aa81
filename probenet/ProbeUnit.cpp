// CPNetProbeUnit: its tables, the device service, the commands and the answers that are
// not finds (ProbeUnitFind.cpp).
#include "probenet/ProbeUnit.h"

#include <cstring>
#include <new>
#include <thread>

#include "common/PNetDataStatus.h"
#include "platform/log/Log.h"
#include "probenet/AnswerCursor.h"
#include "probenet/LinkClock.h"
#include "probenet/PNetLineHost.h"
#include "probenet/ProbeConnector.h"
#include "probenet/ProbeUnitCommands.h"
#include "probenet/SensorConnector.h"

namespace zem::pnet {

CPNetProbeUnit::CPNetProbeUnit(const char* address, CPNetInterface* line) : CPNetUnit(address, line) {}

// Works in two passes. Under the locks each connector loses its owner and the ones nobody
// references are collected; they are deleted only after the locks are dropped, because
// connectorGuard still uses the connector's own mutex until its scope ends. The last line then
// waits until each announced ConnectorEmptying has been matched by its ConnectorEmptied, which
// still touches this unit's members.
CPNetProbeUnit::~CPNetProbeUnit() {
  std::vector<CConnector*> unheld;
  {
    // Held over the owner's clearing: a connector whose last device detached meanwhile
    // on another thread tells this unit (RemoveConnector takes this lock) before it
    // deletes itself, so it is not deleted while this loop uses it.
    std::lock_guard<std::recursive_mutex> guard(tableLock_);
    for (auto* table : {&live_, &discovery_})
      for (Positions& list : *table) {
        for (CConnector* c : list) {
          if (!c) continue;
          // A device detaching on another thread holds this lock while it looks at the
          // connector's devices and owner.
          std::lock_guard<std::recursive_mutex> connectorGuard(c->Lock());
          c->SetOwner(nullptr);
          // A connector that devices (or a walk) still hold deletes itself on its last
          // Release; one already releasing is pinned, above 0.
          if (c->RefCount() == 0) unheld.push_back(c);
        }
        // From here a late RemoveConnector finds no entry and returns nullptr, so it has no effect
        // on the tables.
        list.clear();
      }
  }
  for (CConnector* c : unheld) delete c;
  while (emptying_.load() != 0) std::this_thread::yield();
}

// ---- tables ----

std::uint32_t CPNetProbeUnit::PositionId(int c, int i) const {
  // The connector goes into bits 8 to 11 and the position into bits 4 to 7: c = 3, i = 2 adds
  // 0x320 to the unit's id. CreateConnector takes the same bits apart again, so both must change
  // together.
  return PNetID() | (static_cast<std::uint32_t>(c & 0xF) << 8) | (static_cast<std::uint32_t>(i & 0xF) << 4);
}

// Takes no lock itself, so the caller holds tableLock_. Null means out of range, beyond the end of
// the list or an empty slot; callers can't tell these apart.
CConnector* CPNetProbeUnit::At(const std::array<Positions, kUnitConnectors>& table, int c, int i) {
  if (c < 0 || c >= kUnitConnectors || i < 0) return nullptr;
  const Positions& list = table[static_cast<std::size_t>(c)];
  return static_cast<std::size_t>(i) < list.size() ? list[static_cast<std::size_t>(i)] : nullptr;
}

// The list grows on demand and never shrinks here: storing at position 3 of an empty list gives
// four slots, the first three null. Clearing a position beyond the end does nothing, and a
// replaced object is not deleted. The caller holds tableLock_.
void CPNetProbeUnit::Put(std::array<Positions, kUnitConnectors>& table, int c, int i, CConnector* connector) {
  if (c < 0 || c >= kUnitConnectors || i < 0 || i >= kConnectorPositions) return;
  Positions& list = table[static_cast<std::size_t>(c)];
  if (static_cast<std::size_t>(i) >= list.size()) {
    if (!connector) return;
    list.resize(static_cast<std::size_t>(i) + 1, nullptr);
  }
  list[static_cast<std::size_t>(i)] = connector;
}

int CPNetProbeUnit::NumberOfConnectors() const {
  if (Letter() == 'V') return kUnitConnectors;
  const int slots = barrierSlots_.load();
  return slots > 0 ? slots : 4;
}

// Counts live objects only, skipping empty slots. An id of -1 means the whole unit, 0 to 8 is
// taken as a connector index, and a larger value as a PNet id whose bits 8 to 11 name the
// connector: 0x320 gives connector 3. An index outside the table gives 0.
int CPNetProbeUnit::NumberOfDevices(int id) const {
  std::lock_guard<std::recursive_mutex> guard(tableLock_);
  auto count = [this](int c) {
    int n = 0;
    for (CConnector* object : live_[static_cast<std::size_t>(c)]) n += object ? 1 : 0;
    return n;
  };
  if (id == -1) {
    int n = 0;
    for (int c = 0; c < kUnitConnectors; ++c) n += count(c);
    return n;
  }
  const int c = id > 8 ? (id >> 8) & 15 : id;
  return c >= 0 && c < kUnitConnectors ? count(c) : 0;
}

// The lock covers only the lookup. A caller that goes on using the object holds TableLock() around
// both, since another thread may remove it from the table in between.
CConnector* CPNetProbeUnit::ConnectorAt(int c, int i) const {
  std::lock_guard<std::recursive_mutex> guard(tableLock_);
  return At(live_, c, i);
}

CConnector* CPNetProbeUnit::DiscoveryAt(int c, int i) const {
  std::lock_guard<std::recursive_mutex> guard(tableLock_);
  return At(discovery_, c, i);
}

void CPNetProbeUnit::SetConnectorAt(int c, int i, CConnector* connector) {
  std::lock_guard<std::recursive_mutex> guard(tableLock_);
  Put(live_, c, i, connector);
}

// The length of the position list, empty slots included, so it is the bound for walking positions
// with ConnectorAt and not a count of objects; NumberOfDevices gives that.
int CPNetProbeUnit::CountAt(int c) const {
  std::lock_guard<std::recursive_mutex> guard(tableLock_);
  return c >= 0 && c < kUnitConnectors ? static_cast<int>(live_[static_cast<std::size_t>(c)].size()) : 0;
}

// Finds or makes the connector for a device id. A live object of the same kind is returned
// whatever its serial, one of another kind refuses the request with nullptr, and an object set
// aside by a find is reused only when its serial matches; it then stays in the discovery table.
// Otherwise a new object gets its id, serial and owner before it enters the live table.
CConnector* CPNetProbeUnit::CreateConnector(int code, std::uint32_t id, const std::string& serial) {
  const int c = static_cast<int>((id >> 8) & 15), i = static_cast<int>((id >> 4) & 15);
  if (c >= kUnitConnectors) {
    logMessage(LOG_PRI_WARNING, "wrong eqp. ID %x for %c unit", static_cast<unsigned>(id), Letter());
    return nullptr;
  }
  CConnector* made = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(tableLock_);
    if (CConnector* known = At(live_, c, i)) {
      if (known->DeviceKind() == DeviceKindByCode(code)) return known;
      logMessage(LOG_PRI_WARNING, "unit: %c%c [%d:%d] occupates by different device type", address_[0], address_[1],
                 c, i);
      return nullptr;
    }
    if (CConnector* aside = At(discovery_, c, i); aside && aside->Serial() == serial) return aside;
    made = CreateConnectorDevice(code);
    if (made) {
      made->SetPNetID(PositionId(c, i));
      made->SetSerial(serial);
      made->SetOwner(this);
    }
    Put(live_, c, i, made);
  }
  // Sent only for a newly made object, and after this method's own table guard has ended. A
  // connector already in a forced find is left alone, as that find covers it.
  if (made && code == 2 && !ForcedOn(c)) FindRequest(c, -1, true);
  return made;
}

// Only empties the slot: the object is not deleted, and later entries keep their index, which is
// their position on the connector. The result is the same pointer when it was in a table, else
// nullptr.
CConnector* CPNetProbeUnit::RemoveConnector(CConnector* connector) {
  if (!connector) return nullptr;
  std::lock_guard<std::recursive_mutex> guard(tableLock_);
  for (auto* table : {&live_, &discovery_})
    for (Positions& list : *table)
      for (CConnector*& at : list)
        if (at == connector) {
          at = nullptr;
          return connector;
        }
  return nullptr;
}

// Decode passes this unit to the decoders as their DeviceRegistrar, so a device they come across
// reaches the host here. Without a host the answer is false.
bool CPNetProbeUnit::RegisterDevice(DeviceKind kind, std::uint32_t pnetId, int subKind, const std::string& serial) {
  IPNetLineHost* host = Host();
  return host && host->RegisterUnitDevice(this, kind, pnetId, subKind, serial);
}

// ---- commands ----

HRESULT CPNetProbeUnit::Configure() {
  {
    std::lock_guard<std::recursive_mutex> guard(tableLock_);
    bool any = false;
    for (auto* table : {&live_, &discovery_})
      for (const Positions& list : *table)
        for (CConnector* c : list) any = any || c != nullptr;
    // Only ever raised here. ProcessAnswer turns it into one automatic find over all connectors
    // once the unit reports itself configured, and clears it when that find went out.
    if (any) devicesKnown_ = true;
  }
  const std::string command = UnitConfigurationCommand();
  const HRESULT hr = SendCommand(command.data(), command.size());
  ConfigurationResult(hr);
  return hr;
}

// The result alone does not show whether a command went out: 0 and 1 both pass SUCCEEDED, even
// when nothing was sent. Poll therefore relies on *sent before it clears the dirty flag.
HRESULT CPNetProbeUnit::ConfigureConnector(int c, int i, CConnector* connector, bool* sent) {
  if (sent) *sent = false;
  if (!connector) return 0;
  std::string command;
  if (auto* probe = dynamic_cast<CProbeConnector*>(connector)) {
    if (probe->IsForeign()) {
      std::lock_guard<std::recursive_mutex> guard(probe->Lock());
      if (probe->velocity == 0 || probe->Model().empty()) return 1;
    }
    command = ProbeConfigurationCommand(c, i, *probe);
    if (probe->IsForeign() && probe->LinkState() == CConnector::kConnected) probe->Notify(PNET_DATA_IDENTITY);
  } else if (auto* sensor = dynamic_cast<CSensorConnector*>(connector)) {
    command = SensorConfigurationCommand(c, i, *sensor);
  } else {
    return 0;
  }
  const HRESULT hr = SendCommand(command.data(), command.size());
  if (FAILED(hr))
    logMessage(LOG_PRI_WARNING, "can not set configuration for %X. error: %x ", static_cast<unsigned>(connector->PNetID()),
               static_cast<unsigned>(hr));
  else if (sent)
    *sent = true;
  return hr;
}

HRESULT CPNetProbeUnit::RequestFirmwareUpload(int) { return E_FAIL; }

HRESULT CPNetProbeUnit::Discover(int connector) {
  // Any pending find blocks a new one, even if it runs on a different connector.
  const std::int32_t failures = Failures();
  if (failures >= kUnitLost || failures == kUnitDisabled || PendingMask() != 0) return E_ACCESSDENIED;
  return FindRequest(connector, -1, false);
}

// ---- device service ----

std::uint32_t CPNetProbeUnit::ServicePeriod(const CConnector& connector, int objectsOnConnector) {
  switch (connector.LinkState()) {
    case CConnector::kConnected:
      return connector.Dirty() ? kDirtyPeriodMs : kNever;
    case CConnector::kNoAnswer: {
      const int interval = connector.RetryInterval();
      // Alone on its connector, an object waits in proportion to its interval: 3 gives 270 s. On a
      // shared connector the wait doubles per step instead, 3 giving 720 s, because Poll retries
      // with a find over the whole connector and so involves the neighbours as well.
      if (objectsOnConnector <= 1) return kRetryPeriodMs * static_cast<std::uint32_t>(interval);
      const int exponent = interval < kMaxRetryExponent ? interval : kMaxRetryExponent;
      return kRetryPeriodMs << exponent;
    }
    default:
      return kRetryPeriodMs;
  }
}

// Among the objects that are due, the one with the longest time since its last service wins, not
// the one furthest past its period: an unanswered object at 95 s goes before a dirty one at 2 s.
// Equal times keep the first in table order. The pointer is good only while the caller holds
// tableLock_.
CPNetProbeUnit::Picked CPNetProbeUnit::PickConnector(std::uint32_t now) const {
  Picked best;
  std::uint32_t longest = 0;
  const std::uint16_t forced = ForcedMask();
  std::lock_guard<std::recursive_mutex> guard(tableLock_);
  for (int c = 0; c < kUnitConnectors; ++c) {
    // A forced find is working on this connector, so none of its objects is serviced meanwhile.
    if ((forced & (1u << c)) != 0) continue;
    const Positions& list = live_[static_cast<std::size_t>(c)];
    int objects = 0;
    for (CConnector* o : list) objects += o ? 1 : 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      CConnector* o = list[i];
      if (!o) continue;
      const std::uint32_t period = ServicePeriod(*o, objects);
      if (period == kNever) continue;
      // Unsigned subtraction stays right when the millisecond clock wraps: now = 100 and a last
      // service at 0xFFFFFF00 give 356 ms.
      const std::uint32_t since = now - o->LastService();
      if (since >= period && (!best.connector || since > longest)) {
        best = {c, static_cast<int>(i), o};
        longest = since;
      }
    }
  }
  return best;
}

HRESULT CPNetProbeUnit::Poll() {
  const std::int32_t failures = Failures();
  if (!IsStale() && failures >= 0 && failures < kUnitLost && Configured()) {
    const std::uint32_t now = GetLinkClock().Now();
    // Held over the service, so the picked object stays in the unit's tables meanwhile.
    std::lock_guard<std::recursive_mutex> guard(tableLock_);
    const Picked p = PickConnector(now);
    if (p.connector) {
      bool sent = false;
      if (p.connector->LinkState() == CConnector::kConnected) {
        if (p.connector->Dirty()) {
          ConfigureConnector(p.c, p.i, p.connector, &sent);
          // An object whose command was not sent stays dirty and comes up again after
          // kDirtyPeriodMs.
          if (sent) p.connector->SetDirty(false);
        } else {
          sent = SUCCEEDED(FindRequest(p.c, p.i, true));
        }
      } else {
        // After MarkConnectorsUnknown many native objects are in this state at once, so a single
        // find over all connectors serves them together. Foreign objects and those that gave no
        // answer get a find on their own connector only.
        const bool all = !p.connector->IsForeign() && p.connector->LinkState() == CConnector::kNeverAnswered;
        sent = SUCCEEDED(FindRequest(all ? -1 : p.c, -1, true));
      }
      // A find set the object aside in the discovery table, or destroyed it when nobody
      // had registered it.
      if (At(live_, p.c, p.i) == p.connector || At(discovery_, p.c, p.i) == p.connector) p.connector->SetLastService(now);
      if (sent) return 1;
    }
  }
  return CPNetUnit::Poll();
}

// ---- answers ----

void CPNetProbeUnit::MarkConnectorsUnknown() {
  // Live objects in kNoAnswer keep that state and with it their longer retry wait. The forced mask
  // is copied under the lock, and the finds are ended after it is released.
  std::uint16_t forced = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(tableLock_);
    for (const Positions& list : live_)
      for (CConnector* o : list)
        if (o && (o->LinkState() == CConnector::kConnected || o->LinkState() == CConnector::kNeverAnswered))
          o->SetLinkState(CConnector::kNeverAnswered);
    for (const Positions& list : discovery_)
      for (CConnector* o : list)
        if (o && o->LinkState() == CConnector::kConnected) o->SetLinkState(CConnector::kNeverAnswered);
    forced = ForcedMask();
  }
  for (int c = 0; c < 16; ++c)
    if ((forced & (1u << c)) != 0) LeaveDiscovery(c, true);
}

void CPNetProbeUnit::PostEvent() {
  MarkConnectorsUnknown();
  CPNetUnit::PostEvent();
}

int CPNetProbeUnit::ProcessStatusAnswer(const char* payload, std::size_t length) {
  // The payload comes with a length, while the cursor reads up to a terminator, hence the copy.
  const std::string text(payload, length);
  AnswerCursor in(text.c_str());
  const char first = in.Take();
  if (first != '0') {
    // A request for a firmware image of kind `first`: this build stores none, so the
    // upload cannot start.
    logMessage(LOG_PRI_WARNING, "unit: %c%c asks for firmware image %c, none stored", address_[0], address_[1],
               first ? first : '?');
    Disable();
    return 0;
  }
  firmwareVersion_ = in.Number();
  qf_ = in.Number();
  const char configuredDigit = in.Take();
  // A text that ends before this digit counts as not configured.
  SetConfigured(configuredDigit != '0' && configuredDigit != '\0');
  if (!Configured())
    logMessage(LOG_PRI_INFO, "SM firmware: %d.%02d Qf: %u", static_cast<int>(firmwareVersion_ / 100),
               static_cast<int>(firmwareVersion_ % 100), static_cast<unsigned>(qf_.load()));
  CPNetUnit::ProcessStatusAnswer(payload, length);
  // The hardware fields are read only while the unit is unconfigured, and only if a comma follows.
  if (Configured() || !in.TakeIf(',')) return 0;
  const std::uint32_t fpga = in.Number();
  const std::uint32_t cpld = in.Number();
  const char slot = in.Peek();
  // The test for the terminator is needed because strchr also finds the '\0' that ends the set. It
  // also ensures that Rest()[1] is still inside the text.
  if (slot != '\0' && std::strchr("0123456789ABCDEF", slot) && in.Rest()[1] == ',') {
    // '6' gives 6, while 'A' gives 17 and is cut to kUnitConnectors, as are the other letters. '0'
    // leaves 0, for which NumberOfConnectors falls back to 4.
    const int slots = slot - '0';
    barrierSlots_ = slots > kUnitConnectors ? kUnitConnectors : slots;
    logMessage(LOG_PRI_INFO, "QZ barrier slots: %d", barrierSlots_.load());
    in.Take();
    in.Take();
  }
  // Only the low byte counts: 0x0203 gives 300.
  hardwareVersion_ = (fpga & 0xFF) * 100;
  logMessage(LOG_PRI_INFO, "QZ hardware FPGA: %u CLPD: %u  [ %x, %s ]", static_cast<unsigned>(fpga & 0xFF),
             static_cast<unsigned>(cpld), static_cast<unsigned>(fpga >> 8), in.Rest());
  // The search for newer images of kinds 1 and 2 finds none: nothing is stored here.
  return 0;
}

void CPNetProbeUnit::ProcessAnswer(const char* answer, std::size_t length) {
  const std::string text = answer && length ? std::string(answer, length) : std::string();
  CPNetUnit::ProcessAnswer(text.c_str(), text.size());
  // Checked after the base call, since handling the answer may have disabled the unit.
  if (Failures() == kUnitDisabled) return;
  // An answer such as "3/C..." belongs to connector 3 and ends here; the upkeep below runs only on
  // other answers.
  if (text.size() >= 2 && text[1] == '/' && text[0] >= '0' && text[0] <= '7') {
    ProcessConnectorAnswer(text[0] & 15, text.c_str() + 2);
    return;
  }
  bool expired = false;
  if (PendingMask() != 0) {
    {
      std::lock_guard<std::mutex> guard(maskLock_);
      // maskLock_ is not recursive, so it is released before FinishFind and LeaveDiscovery run.
      expired = discoveryDeadline_.ExpiredAt(GetLinkClock().Now());
    }
    if (!Configured() || expired) {
      if (expired) {
        logMessage(LOG_PRI_WARNING, "unit: %c%c discovery timeout", address_[0], address_[1]);
        FinishFind(-1, -1);
      }
      LeaveDiscovery(-1, false);
    }
  }
  if (Configured()) {
    // If the find can't be sent the flag stays set, and the next such answer tries again.
    if (devicesKnown_ && SUCCEEDED(FindRequest(-1, -1, true))) {
      const std::uint32_t now = GetLinkClock().Now();
      std::lock_guard<std::recursive_mutex> guard(tableLock_);
      // The find may have moved objects to the discovery table, so both are stamped; otherwise the
      // device service could soon repeat a find for native objects just covered.
      for (auto* table : {&live_, &discovery_})
        for (const Positions& list : *table)
          for (CConnector* o : list)
            if (o && !o->IsForeign()) o->SetLastService(now);
      devicesKnown_ = false;
    }
  } else if (firmwareVersion_ != 0) {
    Configure();
  } else {
    logMessage(LOG_PRI_WARNING, "unit: %c%c force off line", address_[0], address_[1]);
    PostEvent();
  }
}

void CPNetProbeUnit::ProcessConnectorAnswer(int c, const char* text) {
  std::lock_guard<std::recursive_mutex> guard(tableLock_);
  CConnector* target = nullptr;
  if (text[0] == 'C') {
    target = ProcessFindAnswer(c, text);
  } else if (text[0] != '\0') {
    const char index = text[1];
    // '@' stands for no single position and must be caught first, because '@' & 15 would be 0, a
    // real position. With -1 the lookup yields null and the answer is dropped.
    const int i = index == '@' ? -1 : index & 15;
    target = At(live_, c, i);
    // An object marked as not answering takes no data; a find answer has to bring it back first.
    if (target && target->LinkState() == CConnector::kNoAnswer) target = nullptr;
  }
  // Only a decoded answer counts as service, so an unreadable one doesn't postpone the next turn.
  if (target && Decode(target, text)) target->SetLastService(GetLinkClock().Now());
}

// The dynamic type picks the decoder; an object of another type decodes nothing and gives false.
bool CPNetProbeUnit::Decode(CConnector* connector, const char* text) {
  if (auto* probe = dynamic_cast<CProbeConnector*>(connector)) return DecodeProbeAnswer(*probe, text, *this);
  if (auto* sensor = dynamic_cast<CSensorConnector*>(connector)) return DecodeSensorAnswer(*sensor, text, *this);
  return false;
}

}  // namespace zem::pnet
