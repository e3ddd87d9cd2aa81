// CPNetProbeUnit: finds. A find sets the objects of its range aside in the discovery
// table; the unit's find answers bring them back (matched by position and serial, moved
// between sockets, or new under a forced find), and its 'U' answer returns the rest.
#include <new>

#include "platform/log/Log.h"
#include "probenet/AnswerCursor.h"
#include "probenet/LinkClock.h"
#include "probenet/PNetLineHost.h"
#include "probenet/ProbeConnector.h"
#include "probenet/ProbeUnit.h"
#include "probenet/ProbeUnitCommands.h"
#include "probenet/SensorConnector.h"

namespace zem::pnet {
namespace {

// The log's words for the two makes: another make counts as analog, the own make as digital.
const char* Make(bool foreign) { return foreign ? "analog" : "digital"; }

}  // namespace

// The result is a copy taken under maskLock_; a find may start or end as soon as the lock is
// released.
std::uint16_t CPNetProbeUnit::ForcedMask() const {
  std::lock_guard<std::mutex> guard(maskLock_);
  return forced_;
}

std::uint16_t CPNetProbeUnit::PendingMask() const {
  std::lock_guard<std::mutex> guard(maskLock_);
  return pending_;
}

// The order matters: the find is first marked as pending, then the objects are set aside, and the
// command goes out last, so that a quick answer already meets both. When sending fails, the two
// steps are undone in reverse order. The return value tells only whether the request was sent; the
// results come later through ProcessFindAnswer.
HRESULT CPNetProbeUnit::FindRequest(int c, int i, bool automatic) {
  if (!Configured()) return E_ACCESSDENIED;
  if (EnterDiscovery(c, automatic) == 0) return E_ACCESSDENIED;
  PrepareFind(c, i);
  const std::string command = FindRequestCommand(c, i);
  const HRESULT hr = SendCommand(command.data(), command.size());
  if (FAILED(hr)) {
    logMessage(LOG_PRI_WARNING, "Eq. find request error %x", static_cast<unsigned>(hr));
    RestoreFind(c, i);
    LeaveDiscovery(c, false);
  }
  return hr;
}

// Returns the pending mask after this find was added, or 0 when the find is refused, in which case
// nothing has changed.
int CPNetProbeUnit::EnterDiscovery(int c, bool automatic) {
  int pending = 0;
  {
    std::lock_guard<std::mutex> guard(maskLock_);
    const int n = NumberOfConnectors();
    // One bit for each connector: with 8 connectors, c = -1 gives 0xFFFF >> 8 = 0x00FF, and c = 2
    // gives 0x0004.
    const std::uint16_t mask =
        c < 0 ? static_cast<std::uint16_t>(0xFFFFu >> (16 - n)) : static_cast<std::uint16_t>(1u << (c & 15));
    // A running forced find blocks every new find, an automatic one only those that share a
    // connector with it: with pending_ at 0x0001 a find on connector 0 is refused, and one on
    // connector 1 raises the mask to 0x0003.
    if (forced_ != 0 || (pending_ & mask) != 0) return 0;
    pending_ |= mask;
    automatic_ = automatic;
    if (!automatic) forced_ |= mask;
    logMessage(LOG_PRI_INFO, "unit %c%c enter to %s[%d]", address_[0], address_[1],
               automatic ? "AUTO DISCOVERY" : "FORCE DISCOVERY", c);
    discoveryDeadline_.StartAt(GetLinkClock().Now(), kDiscoveryDeadlineMs);
    pending = pending_;
  }
  // The host is called after maskLock_ is released. The mutex is not recursive, so a host that
  // asked for a mask from within the call would otherwise deadlock.
  if (!automatic)
    if (IPNetLineHost* host = Host()) host->DiscoveryBegin(1);
  return pending;
}

// Ends the find on one connector or, with c = -1, on all of them. The result is true when no find
// is pending any more: from 0x0003, leaving connector 0 gives false and leaving connector 1 then
// gives true. The host hears of the end once, when the last bit of a forced run goes.
bool CPNetProbeUnit::LeaveDiscovery(int c, bool complete) {
  bool ended = false, forcedRun = false;
  {
    std::lock_guard<std::mutex> guard(maskLock_);
    // For "all", the full 16 bits are used and not the number of connectors, so no bit can be left
    // over.
    const std::uint16_t bits = c < 0 ? 0xFFFFu : static_cast<std::uint16_t>(1u << (c & 15));
    // A late answer for a find that has already ended changes nothing.
    if ((pending_ & bits) == 0) return pending_ == 0;
    pending_ &= static_cast<std::uint16_t>(~bits);
    forced_ &= static_cast<std::uint16_t>(~bits);
    if (pending_ == 0) {
      ended = true;
      forcedRun = !automatic_;
      logMessage(LOG_PRI_INFO, "unit: %c%c %s %s", address_[0], address_[1],
                 automatic_ ? "AUTO DISCOVERY" : "FORCE DISCOVERY", complete ? "complete" : "abort");
    }
  }
  // As in EnterDiscovery, the host is called without maskLock_.
  if (ended && forcedRun)
    if (IPNetLineHost* host = Host()) host->DiscoveryEnd(1, complete ? 1 : 0);
  return ended;
}

// Moves the objects in range from live_ to discovery_. EnterDiscovery must have run before, as the
// forced mask read here has to include the new find already.
void CPNetProbeUnit::PrepareFind(int c, int i) {
  // Read before tableLock_ is taken, so that this method does not hold the two locks together.
  const std::uint16_t forced = ForcedMask();
  std::vector<CConnector*> gone;
  {
    std::lock_guard<std::recursive_mutex> guard(tableLock_);
    for (int cc = 0; cc < kUnitConnectors; ++cc) {
      if (c >= 0 && cc != c) continue;
      for (int ii = 0; ii < kConnectorPositions; ++ii) {
        if (i >= 0 && ii != i) continue;
        CConnector* o = At(live_, cc, ii);
        // A position that already has an object set aside keeps its live one; moving that too
        // would overwrite the pointer in discovery_.
        if (o && !At(discovery_, cc, ii)) {
          Put(live_, cc, ii, nullptr);
          if (o->NewObjectMark()) gone.push_back(o);
          else Put(discovery_, cc, ii, o);
        }
        // This looks at discovery_ and not only at what was just moved, so an object left there by
        // an earlier find is marked stale as well.
        if ((forced & (1u << cc)) != 0)
          if (CConnector* aside = At(discovery_, cc, ii)) aside->MarkStale();
      }
    }
  }
  // Objects that nobody registered since their find: no device is attached to them.
  for (CConnector* o : gone) {
    // These objects are in neither table by now, and tableLock_ is released before they are
    // destroyed.
    o->SetOwner(nullptr);
    delete o;
  }
}

// The way back for a request that could not be sent. An object returns only to an empty live
// position; those PrepareFind deleted do not come back.
void CPNetProbeUnit::RestoreFind(int c, int i) {
  std::lock_guard<std::recursive_mutex> guard(tableLock_);
  for (int cc = 0; cc < kUnitConnectors; ++cc) {
    if (c >= 0 && cc != c) continue;
    for (int ii = 0; ii < kConnectorPositions; ++ii) {
      if (i >= 0 && ii != i) continue;
      CConnector* aside = At(discovery_, cc, ii);
      if (aside && !At(live_, cc, ii)) {
        Put(live_, cc, ii, aside);
        Put(discovery_, cc, ii, nullptr);
      }
    }
  }
}

// Returns to live_ what no answer has claimed, so that a silent device keeps its object and shows
// as not answering instead of vanishing. It needs the forced bits and therefore has to run before
// LeaveDiscovery clears them.
void CPNetProbeUnit::FinishFind(int c, int i) {
  const std::uint32_t now = GetLinkClock().Now();
  const std::uint16_t forced = ForcedMask();
  std::lock_guard<std::recursive_mutex> guard(tableLock_);
  for (int cc = 0; cc < kUnitConnectors; ++cc) {
    if (c >= 0 && cc != c) continue;
    for (int ii = 0; ii < kConnectorPositions; ++ii) {
      if (i >= 0 && ii != i) continue;
      CConnector* o = At(discovery_, cc, ii);
      if (!o) continue;
      // An occupied live position is not overwritten: the conflict is logged and the object stays
      // in discovery_.
      if (CConnector* there = At(live_, cc, ii)) {
        logMessage(LOG_PRI_ERR, "conflict at [%d:%x] %d:%s:%d vs %d:%s:%d", cc, ii, o->DeviceKind(), o->Model().c_str(),
                   o->Dirty() ? 1 : 0, there->DeviceKind(), there->Model().c_str(), there->Dirty() ? 1 : 0);
      } else {
        o->SetLastService(now);
        // FindSensorAnswer looks for own-make sensors only, so no answer brings back a sensor of
        // another make. Under a forced find it is registered here instead, and it is not marked as
        // unanswered.
        if (o->DeviceKind() == 1 && o->IsForeign() && (forced & (1u << cc)) != 0) {
          if (RegisterDevice(DeviceKind::kSensor, o->PNetID(), 0, o->Serial())) o->ClearStale();
        } else {
          o->SetLinkState(CConnector::kNoAnswer);
        }
        Put(live_, cc, ii, o);
        Put(discovery_, cc, ii, nullptr);
      }
      // Another make's device ends the walk along this connector's positions; the outer loop goes
      // on with the next connector.
      if (o->IsForeign()) break;
    }
  }
}

// Looks for the answering device among the objects set aside, first at its own position, then by
// serial at all others. A returned object is already out of discovery_, so the caller has to put
// it into a table again.
CConnector* CPNetProbeUnit::MatchConnector(int kind, bool foreign, const std::string& serial, int c, int i) {
  CConnector* here = At(discovery_, c, i);
  if (here && here->DeviceKind() == kind) {
    // The same kind of device but of the other make is refused: the object stays set aside, and
    // the other positions are not searched.
    if (here->IsForeign() != foreign) {
      logMessage(LOG_PRI_ERR, "configuration %s/%s model mismatch at %d:%d", Make(here->IsForeign()), Make(foreign), c, i);
      here->SetLinkState(CConnector::kRefused);
      return nullptr;
    }
    // Another make's answer brings no serial, so for it kind and position have to be enough; an
    // own-make device must match by serial too.
    if (foreign || here->Serial() == serial) {
      Put(discovery_, c, i, nullptr);
      return here;
    }
  }
  // Without a serial a device cannot be recognised at another socket.
  if (foreign) return nullptr;
  for (int c2 = 0; c2 < kUnitConnectors; ++c2) {
    const Positions& list = discovery_[static_cast<std::size_t>(c2)];
    for (std::size_t k = 0; k < list.size(); ++k) {
      CConnector* o = list[k];
      if (!o || o->DeviceKind() != kind || o->IsForeign() || o->Serial() != serial) continue;
      // The two positions differ, since a match at [c:i] has returned above. Example: serial 1234
      // was at [0:1] and answers at [2:0], where 5678 was set aside. 5678 goes to discovery_ [0:1]
      // with that PNetID, and 1234 is returned with the PNetID of [2:0]. With nothing set aside at
      // [2:0], the null pointer simply clears the old place.
      const int i2 = static_cast<int>(k);
      // The device went to another socket: what was set aside here takes its old place
      // (and that place's PNetID), the device takes this one's.
      Put(discovery_, c2, i2, here);
      if (here) here->SetPNetID(PositionId(c2, i2));
      Put(discovery_, c, i, nullptr);
      o->SetPNetID(PositionId(c, i));
      return o;
    }
  }
  return nullptr;
}

// Returns the object an answer belongs to, or null when the answer ends the find or fits no
// object.
CConnector* CPNetProbeUnit::ProcessFindAnswer(int c, const char* text) {
  // text: 'C', the index character ('@' all), the kind letter, the rest.
  if (text[1] == '\0') return nullptr;
  const char index = text[1];
  // The reverse of the digit coding in commands: '@' gives -1, '3' gives 3, and '<' (0x3C) gives
  // 12.
  const int i = index == '@' ? -1 : index & 15;
  // text[1] is not the terminator here, so this reads at worst the terminator itself, which ends
  // in the default branch and is logged as '?'.
  const char kind = text[2];
  switch (kind) {
    case 'O':
      logMessage(LOG_PRI_NOTICE, "unit %c%c overload on [%x]", address_[0], address_[1], c);
      LeaveDiscovery(c, true);
      return nullptr;
    case 'U':
      logMessage(LOG_PRI_INFO, "unit: %c%c %s on [%d:%d]", address_[0], address_[1],
                 ForcedOn(c) ? "no more devices" : "finish", c, i);
      // FinishFind comes first: it still needs the forced bit, and the host should hear of the end
      // only when the objects are back in live_.
      FinishFind(c, i);
      LeaveDiscovery(c, true);
      return nullptr;
    case 'P':
      // A device answer has to name one position; with '@' it is ignored.
      return i < 0 ? nullptr : FindProbeAnswer(c, i, text + 3);
    case 'S':
      return i < 0 ? nullptr : FindSensorAnswer(c, i, text + 3);
    default:
      logMessage(LOG_PRI_WARNING, "unit: %c%c [%d:%d] unsupprted device code: %c", address_[0], address_[1], c, i,
                 kind ? kind : '?');
      return nullptr;
  }
}

// A status other than '0' leaves the tables alone and returns whatever is live at the position,
// possibly null. With '0' the probe is looked for in live_, then among the objects set aside, and
// is created only as the last resort.
CConnector* CPNetProbeUnit::FindProbeAnswer(int c, int i, const char* rest) {
  // rest: the status digit, then the float count (own make) and serial, or the maker letter.
  if (rest[0] != '0') return At(live_, c, i);
  const char what = rest[1];
  // A digit here is the float count and means the own make; anything else is taken as the maker
  // letter.
  const bool analog = !(what >= '0' && what <= '9');
  std::string serial;
  if (!analog) {
    AnswerCursor in(rest + 2);
    // Turned into decimal text, because serials are stored and compared as strings.
    serial = std::to_string(in.Number());
  }
  CConnector* here = At(live_, c, i);
  CConnector* match = nullptr;
  // A repeated answer finds its probe back in live_ already and must not search discovery_ again.
  // For another make, any such probe at this position counts as the same one.
  if (here && here->DeviceKind() == 3 && (analog ? here->IsForeign() : here->Serial() == serial)) match = here;
  else match = MatchConnector(3, analog, serial, c, i);
  if (match) {
    logMessage(LOG_PRI_INFO, "unit: %c%c %d:%d probe SN: %s", address_[0], address_[1], c, i, match->Serial().c_str());
  } else if (ForcedOn(c) && !here) {
    // New probes come only from a forced find and only at an empty position; an automatic find
    // just logs the unknown device. Code 4 stands for another make, 3 for the own make.
    match = CreateConnector(analog ? 4 : 3, PositionId(c, i), serial);
    if (match)
      logMessage(LOG_PRI_INFO, "unit: %c%c %d:%d new %s probe SN: %s", address_[0], address_[1], c, i,
                 analog ? MakerName(static_cast<unsigned char>(what)) : "Kastro", serial.c_str());
  }
  if (!match) {
    logMessage(LOG_PRI_WARNING, "unit: %c%c %d:%d unknown %s probe SN: %s", address_[0], address_[1], c, i,
               analog ? MakerName(static_cast<unsigned char>(what)) : "Kastro", serial.c_str());
    return nullptr;
  }
  if (here && here != match) {
    // The position holds another object already: the answer cannot go to both.
    logMessage(LOG_PRI_ERR, "conflict at [%d:%x] %d:%s:%d vs %d:%s:%d", c, i, here->DeviceKind(), here->Model().c_str(),
               here->Dirty() ? 1 : 0, match->DeviceKind(), match->Model().c_str(), match->Dirty() ? 1 : 0);
    // MatchConnector has taken the object out of discovery_ and emptied this position there, so
    // the object is kept here until FinishFind meets it; without this no table would point to it.
    if (!At(discovery_, c, i)) Put(discovery_, c, i, match);
    return nullptr;
  }
  Put(live_, c, i, match);
  return match;
}

// A sensor that is live at the position is returned without comparing serials, so its further
// answers reach it directly; a live object of another kind gives null.
CConnector* CPNetProbeUnit::FindSensorAnswer(int c, int i, const char* rest) {
  // rest: '/', '0', the status digit and the serial (the sensor's item 0), then the
  // item's further data and sub-items.
  if (CConnector* here = At(live_, c, i)) return here->DeviceKind() == 1 ? here : nullptr;
  // The characters are tested in order and the tests stop at the first mismatch, so a short text
  // is not read beyond its terminator.
  if (rest[0] != '/' || rest[1] != '0' || rest[2] == '\0') return nullptr;
  const bool identification = rest[2] == '0';
  AnswerCursor in(rest + 3);
  const std::string serial = std::to_string(in.Number());
  CConnector* match = MatchConnector(1, false, serial, c, i);
  if (match) {
    logMessage(LOG_PRI_INFO, "unit: %c%c %d:%d sensor SN: %s", address_[0], address_[1], c, i, serial.c_str());
  } else if (ForcedOn(c) && identification) {
    // Created only under a forced find and from an answer with status '0'. The object gets its
    // PNetID, serial and owner before it enters live_, where others can see it.
    match = new (std::nothrow) CNativeSensorConnector();
    if (match) {
      match->SetPNetID(PositionId(c, i));
      match->SetSerial(serial);
      match->SetOwner(this);
      logMessage(LOG_PRI_NOTICE, "unit: %c%c %d:%d new sensor SN: %s", address_[0], address_[1], c, i, serial.c_str());
    }
  } else {
    logMessage(LOG_PRI_WARNING, "unit: %c%c %d:%d unknown sensor SN: %s", address_[0], address_[1], c, i, serial.c_str());
    return nullptr;
  }
  if (match && identification) Put(live_, c, i, match);
  return identification ? match : nullptr;
}

}  // namespace zem::pnet
