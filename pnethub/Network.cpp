// The lines and units of CPNetNetwork, the discovery counter and the stale sweeps.
#include "pnethub/Network.h"

#include <algorithm>

#include "common/PNetDataStatus.h"
#include "common/interfaces/Pnethub.h"
#include "platform/log/Log.h"
#include "probenet/PNetComInterface.h"
#include "probenet/PNetUnitFactory.h"

namespace zem::pnethub {
namespace {

// The default LineMaker. The object comes back without a reference; RegisterInterface takes the
// first. A gauge line gives nullptr, which RegisterInterface logs as having no line class.
CPNetInterface* MakeLine(LineKind kind, pnet::IPNetLineHost* host) {
  switch (kind) {
    case LineKind::kCom:
      return new pnet::CPNetComInterface(host);
    case LineKind::kUdp:
      return new pnet::CPNetUdpInterface(host);
    case LineKind::kGauge:
      break;
  }
  return nullptr;
}

bool IsGauge(const std::optional<std::string>& protocol) { return protocol && *protocol == "pgauge"; }

// Drops one reference per entry and empties the list, so no pointer is released twice. Call it
// with the lock released, since a Release may destroy the object.
template <class T>
void ReleaseAll(std::vector<T*>& nodes) {
  for (T* n : nodes) n->Release();
  nodes.clear();
}

}  // namespace

// The protocol outranks the name: "ETH1" with "pgauge" is kGauge, with any other protocol kUdp.
// rfind at position 0 is a prefix test and is case-sensitive, so "eth1" is kCom.
LineKind LineKindFor(const std::string& name, const std::optional<std::string>& protocol) {
  if (IsGauge(protocol)) return LineKind::kGauge;
  if (name.rfind("ETH", 0) == 0 || name.rfind("NET", 0) == 0) return LineKind::kUdp;
  return LineKind::kCom;
}

// Must agree with what the line classes return from Kind(); otherwise ConfigureInterface would
// replace the line at each reload instead of reopening it.
int ProtocolKind(const std::optional<std::string>& protocol) { return IsGauge(protocol) ? 2 : 1; }

// An empty maker selects the default one, so a caller can replace either alone.
CPNetNetwork::CPNetNetwork(EventFirer fire, NetworkMakers makers)
    : fire_(std::move(fire)),
      makeLine_(makers.line ? std::move(makers.line) : LineMaker(MakeLine)),
      makeUnit_(makers.unit ? std::move(makers.unit) : UnitMaker(pnet::CreatePNetUnit)) {}

CPNetNetwork::~CPNetNetwork() {
  // ClearAll leaves the input and output maps alone and reaches units only through their lines.
  // What remains is collected below under the lock and released after it.
  ClearAll();
  std::vector<CPNetDeviceNode*> gone;
  std::vector<CPNetUnitCore*> units;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (DeviceKind kind : {DeviceKind::kInput, DeviceKind::kOutput}) {
      for (auto& [id, d] : Map(kind)) {
        d->SetHost(nullptr);
        gone.push_back(d);
      }
      Map(kind).clear();
    }
    for (auto& [id, u] : units_) units.push_back(u);
    units_.clear();
  }
  RetireAll(gone);
  ReleaseAll(units);
}

void CPNetNetwork::FireEvent(DISPID dispid, std::int32_t first, std::int32_t second) {
  if (fire_) fire_(dispid, first, second);
}

// ---- lines ----

void CPNetNetwork::ConfigureInterface(const std::string& name, int number, const std::optional<std::string>& protocol) {
  if (name.empty()) return;
  const pnet::LineConfig config{number, name};
  NodeRef<CPNetInterface> line = FindInterface(name, false);
  if (line) {
    // Closed even if the row is unchanged, because Open applies the row's number and name again.
    line->Close();
    if (line->Kind() != ProtocolKind(protocol)) {
      UnregisterInterface(line.get());
      line.Reset();
    } else if (FAILED(line->Open(config))) {
      UnregisterInterface(line.get());
      return;
    }
  }
  if (!line) {
    CPNetInterface* made = RegisterInterface(config, protocol);
    if (!made) return;
    // RegisterInterface returns the list's pointer without a reference for the caller, and NodeRef
    // adopts without adding one.
    made->AddRef();
    line = NodeRef<CPNetInterface>(made);
  }
  line->ClearStale();
}

CPNetInterface* CPNetNetwork::RegisterInterface(const pnet::LineConfig& config,
                                                const std::optional<std::string>& protocol) {
  const std::string word = protocol && !protocol->empty() ? *protocol : "pnet";
  CPNetInterface* line = makeLine_(LineKindFor(config.name, protocol), this);
  if (!line) {
    logMessage(LOG_PRI_WARNING, "pnethub: no line class for PNET%d on %s [%s]", config.number, config.name.c_str(),
               word.c_str());
    return nullptr;
  }
  // The first reference, which becomes the list's. If Open fails, the Release below destroys the
  // line.
  line->AddRef();
  if (FAILED(line->Open(config))) {
    line->Release();
    return nullptr;
  }
  {
    // Listed only once open, so other threads cannot find a line that is not running.
    std::lock_guard<std::recursive_mutex> guard(lock_);
    lines_.push_back(line);
  }
  logMessage(LOG_PRI_INFO, "pnethub: register PNET%d on %s [%s]", config.number, config.name.c_str(), word.c_str());
  return line;
}

// The caller must hold a reference of its own if it uses the line afterwards, as
// ConfigureInterface does.
void CPNetNetwork::UnregisterInterface(CPNetInterface* line) {
  if (!line) return;
  logMessage(LOG_PRI_INFO, "pnethub: unregister PNET%d", line->Number());
  line->Close();
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = std::find(lines_.begin(), lines_.end(), line);
    // Of two callers racing here only the one that finds the entry goes on, so the list's
    // reference is dropped once. The other has merely closed the line again.
    if (it == lines_.end()) return;
    lines_.erase(it);
  }
  // What the line's destruction does: each of its units is unregistered.
  for (;;) {
    NodeRef<CPNetUnitCore> unit(line->FindUnit(nullptr, true));
    if (!unit) break;
    UnregisterUnit(unit.get());
    // UnregisterUnit returns early, without touching the line, when the map no longer holds this
    // unit. Without this call FindUnit would return the same unit again and the loop would not
    // end.
    line->RemoveUnit(unit.get());  // a unit no longer in the map
  }
  line->Release();
}

NodeRef<CPNetInterface> CPNetNetwork::FindInterface(const std::string& name, bool confirmedOnly) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (CPNetInterface* l : lines_) {
    if (l->Name() == name && (!confirmedOnly || !l->IsStale())) {
      // Taken under the lock, so the line cannot be released between the find and its use.
      l->AddRef();
      return NodeRef<CPNetInterface>(l);
    }
  }
  return {};
}

// A snapshot: the caller may unregister lines while walking it, as ClearAll does.
std::vector<NodeRef<CPNetInterface>> CPNetNetwork::Interfaces() {
  std::vector<NodeRef<CPNetInterface>> out;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (CPNetInterface* l : lines_) {
    l->AddRef();
    out.emplace_back(l);
  }
  return out;
}

// ---- units ----

CPNetUnitCore* CPNetNetwork::RegisterUnit(const char* address, CPNetInterface* line) {
  if (!address || !line) return nullptr;
  const std::uint32_t id = pnet::UnitPNetID(address[0], static_cast<unsigned>(address[1]));
  bool created = false;
  CPNetUnitCore* unit = nullptr;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = units_.find(id);
    if (it == units_.end()) {
      unit = makeUnit_(address, this, line);  // the map's reference
      if (!unit) return nullptr;
      created = true;
    } else {
      unit = it->second;
      // A confirmed unit has already claimed this address, so a second claim is a conflict, even
      // from the same line.
      if (!unit->IsStale()) {
        logMessage(LOG_PRI_WARNING, "pnethub: address conflict");
        return nullptr;
      }
    }
    if (created || unit->Line() != line) {
      // A stale unit that answers on another line moves there. It must leave the old line first,
      // or both would list it. The move is announced like a new unit; a return on the same line
      // fires nothing.
      if (!created && unit->Line()) unit->Line()->RemoveUnit(unit);
      unit->SetLine(line);
      line->AddUnit(unit);
      created = true;  // new on this line
    }
    unit->ClearStale();
    units_[id] = unit;
    unit->AddRef();  // the caller's
  }
  logMessage(LOG_PRI_INFO, "pnethub: register unit [%c%c]", address[0], address[1]);
  if (created) FireEvent(DISPID_PNET_ONCHANGE, static_cast<std::int32_t>(pnet::PNET_CHANGE_UNIT), static_cast<std::int32_t>(id));
  return unit;
}

void CPNetNetwork::UnregisterUnit(CPNetUnitCore* unit, bool staleOnly) {
  if (!unit) return;
  const std::uint32_t id = unit->PNetID();
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto it = units_.find(id);
    // The pointer is compared too, because another unit may hold this id by now. That also makes a
    // second call harmless.
    if (it == units_.end() || it->second != unit || (staleOnly && !unit->IsStale())) return;
    units_.erase(it);
    if (unit->Line()) unit->Line()->RemoveUnit(unit);
  }
  FireEvent(DISPID_PNET_ONCHANGE, static_cast<std::int32_t>(pnet::PNET_CHANGE_UNIT_REMOVED), static_cast<std::int32_t>(id));
  logMessage(LOG_PRI_INFO, "pnethub: unregister unit [%c%c]", unit->Letter(), unit->Digit());
  // The map's reference goes last: the log line above still reads the unit.
  unit->Release();
}

NodeRef<CPNetUnitCore> CPNetNetwork::FindUnitById(std::uint32_t pnetId, bool confirmedOnly) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  auto it = units_.find(pnetId);
  if (it == units_.end() || (confirmedOnly && it->second->IsStale())) return {};
  it->second->AddRef();
  return NodeRef<CPNetUnitCore>(it->second);
}

// `keep` runs with the lock held, so it should be brief and must not wait for another thread that
// needs the network.
std::vector<std::uint32_t> CPNetNetwork::UnitIds(const std::function<bool(char)>& keep) {
  std::vector<std::uint32_t> ids;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (const auto& [id, unit] : units_)
    if (keep(pnet::UnitLetter(id))) ids.push_back(id);
  return ids;
}

// ---- discovery ----

void CPNetNetwork::DiscoveryBegin(int flag) {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Only the first of overlapping walks marks. Marking again would turn units already found back
  // to stale, and the sweep would remove them. A nonzero flag counts the walk without marking.
  if (discoveries_ == 0 && flag == 0)
    for (auto& [id, unit] : units_) unit->MarkStale();
  ++discoveries_;
}

void CPNetNetwork::DiscoveryEnd(int mode, int sweep) {
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // An end that arrives after ResetDiscoveries has nothing to count down.
    if (discoveries_ == 0) return;
    // With two walks running, the first end takes the counter from 2 to 1 without a sweep and the
    // second sweeps. Mode 2 never sweeps, so units marked by this walk stay stale.
    if (discoveries_ > 1 || mode == 2) {
      --discoveries_;
      return;
    }
  }
  // The last walk: the counter reaches 0 only after the sweep, so no new discovery marks
  // units stale while the sweep removes what this one did not find.
  Sweep(sweep != 0);
  std::lock_guard<std::recursive_mutex> guard(lock_);
  // Tested again because ResetDiscoveries may have run during the sweep, when the lock was free.
  if (discoveries_ > 0) --discoveries_;
}

void CPNetNetwork::ResetDiscoveries() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  discoveries_ = 0;
}

int CPNetNetwork::DiscoveryCount() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  return discoveries_;
}

// ---- stale ----

void CPNetNetwork::MarkAllStale() {
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (CPNetInterface* l : lines_) l->MarkStale();
  for (auto& [id, unit] : units_) unit->MarkStale();
  // Inputs and outputs are not marked, and SweepDevices skips them too.
  for (DeviceKind kind : {DeviceKind::kDensityMeter, DeviceKind::kVlldSensor, DeviceKind::kSensor, DeviceKind::kProductProbe})
    for (auto& [id, device] : Map(kind)) device->MarkStale();
}

// Candidates are collected with references under the lock and unregistered outside it, since
// unregistering closes lines and fires events. Without those references another thread could
// destroy an object before its turn.
void CPNetNetwork::Sweep(bool remove) {
  std::vector<NodeRef<CPNetInterface>> staleLines;
  std::vector<NodeRef<CPNetUnitCore>> staleUnits;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    for (CPNetInterface* l : lines_) {
      if (!l->IsStale()) continue;
      if (remove) {
        l->AddRef();
        staleLines.emplace_back(l);
      } else {
        l->ClearStale();
      }
    }
    for (auto& [id, unit] : units_) {
      if (!unit->IsStale()) continue;
      if (remove) {
        unit->AddRef();
        staleUnits.emplace_back(unit);
      } else {
        unit->ClearStale();
      }
    }
  }
  // Lines go first and take all their units along, stale or not. A unit also in staleUnits is then
  // gone from the map, and UnregisterUnit returns without a second event.
  for (auto& l : staleLines) UnregisterInterface(l.get());
  for (auto& u : staleUnits) UnregisterUnit(u.get(), true);
  std::vector<CPNetDeviceNode*> gone;
  SweepDevices(remove, gone);
  RetireAll(gone);
}

void CPNetNetwork::SweepDevices(bool remove, std::vector<CPNetDeviceNode*>& gone) {
  // The connectors of the devices confirmed here, released after the lock (declared
  // before the guard): a connector whose last device detaches on another thread meanwhile
  // goes then, and its owner's table lock is never taken under this one (a unit's find
  // holds that lock while it registers devices here).
  std::vector<NodeRef<pnet::CConnector>> confirmed;
  std::lock_guard<std::recursive_mutex> guard(lock_);
  for (DeviceKind kind : {DeviceKind::kDensityMeter, DeviceKind::kVlldSensor, DeviceKind::kSensor, DeviceKind::kProductProbe}) {
    DeviceMap& map = Map(kind);
    for (auto it = map.begin(); it != map.end();) {
      if (!it->second->IsStale()) {
        ++it;
      } else if (remove) {
        gone.push_back(it->second);
        // erase returns the next entry, so the iterator stays valid. The map's reference moves to
        // `gone`, and the caller must retire it.
        it = map.erase(it);
      } else {
        if (auto* device = dynamic_cast<CPNetDevice*>(it->second)) confirmed.push_back(device->HeldConnector());
        it->second->ClearStale();
        ++it;
      }
    }
  }
}

void CPNetNetwork::ClearAll() {
  std::vector<CPNetDeviceNode*> gone;
  {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Devices leave their connectors before the lines and units go. Collecting under the lock and
    // retiring after it keeps connector work out of the lock.
    for (DeviceKind kind : {DeviceKind::kProductProbe, DeviceKind::kDensityMeter, DeviceKind::kVlldSensor, DeviceKind::kSensor}) {
      for (auto& [id, device] : Map(kind)) gone.push_back(device);
      Map(kind).clear();
    }
  }
  RetireAll(gone);
  for (auto& line : Interfaces()) UnregisterInterface(line.get());
}

}  // namespace zem::pnethub
