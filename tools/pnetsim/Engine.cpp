/*
 * Answers the host on behalf of the scene's units: a poll brings the unit's next answer or an EOT,
 * a data frame an ACK or NAK. Bytes given to Feed pass through the parser, and each message goes
 * to OnPoll, OnData or the resend of the pending frame, with replies leaving through the line.
 * Units with a personality keep their answering state in one of three maps, while scripted units
 * just rotate through their answers. Faults are taken from the unit at the step they disturb.
 * SetScene must come first, as an address the scene lacks gets no reply.
 */
#include "tools/pnetsim/Engine.h"

namespace pnetsim {

void Engine::SetScene(Scene scene) {
  // The new scene must be in place before the loops, which look up each kept state in it.
  scene_ = std::move(scene);
  for (auto it = vw_.begin(); it != vw_.end();) {
    const SimUnit* u = scene_.Find(it->first);
    it = u && u->Personality() ? std::next(it) : vw_.erase(it);
  }
  for (auto it = modules_.begin(); it != modules_.end();) {
    const SimUnit* u = scene_.Find(it->first);
    it = u && u->Module() ? std::next(it) : modules_.erase(it);
  }
  for (auto it = io_.begin(); it != io_.end();) {
    const SimUnit* u = scene_.Find(it->first);
    it = u && (u->Io() || u->Lim()) ? std::next(it) : io_.erase(it);
  }
  // Scripted answers start again at the first one, and a NAK for a frame of the old scene resends
  // nothing. The counters are left alone, so counts run on across reloads.
  nextAnswer_.clear();
  pending_ = Pending{};
  parser_.Reset();
}

// Returns a copy made under the lock, so the caller may keep it while Feed goes on counting. An
// unknown address gives zero counts.
UnitCounters Engine::Counters(const std::string& address) const {
  std::lock_guard<std::mutex> guard(countersLock_);
  const auto it = counters_.find(address);
  return it == counters_.end() ? UnitCounters{} : it->second;
}

// The pointer leads into scene_ and is good until the next SetScene.
SimUnit* Engine::Addressed(const std::string& address, const std::string& toIp) {
  SimUnit* u = scene_.Find(address);
  if (!u || (!toIp.empty() && toIp != u->ip)) return nullptr;
  return u;
}

void Engine::Feed(const std::uint8_t* p, std::size_t n, const std::string& toIp) {
  std::vector<HostMessage> messages;
  parser_.Feed(p, n, &messages);
  for (const HostMessage& m : messages) {
    switch (m.kind) {
      case HostMessage::kPoll: pending_.active = false; OnPoll(m, toIp); break;
      case HostMessage::kData: pending_.active = false; OnData(m, toIp); break;
      case HostMessage::kAck: pending_.active = false; break;
      case HostMessage::kNak:
        // The frame stays pending after a resend, so a second NAK brings it again. A poll, a data
        // frame or an ACK ends that.
        if (pending_.active) {
          if (SimUnit* u = scene_.Find(pending_.unit)) {
            // The stored payload is sent again instead of asking for a new answer, so the unit's
            // turn does not advance. The check fault is taken afresh, which lets a resend be bad
            // too.
            const bool bad = u->Take("badcheck") != nullptr;
            line_.Send(*u, DataFrame(pending_.frameAddress, pending_.payload, bad), u->Take("from"));
          }
        }
        break;
      case HostMessage::kStray: break;
    }
  }
}

void Engine::OnPoll(const HostMessage& m, const std::string& toIp) {
  SimUnit* unit = Addressed(m.address, toIp);
  if (!unit || !m.checkOk) return;
  {
    // The lock covers just the count, so a pause while answering does not hold up Counters.
    std::lock_guard<std::mutex> guard(countersLock_);
    ++counters_[unit->address].polls;
  }
  if (unit->Take("silent")) return;
  if (unit->Take("hangup")) {
    line_.HangUp();
    return;
  }
  SendAnswer(*unit);
}

void Engine::SendAnswer(SimUnit& unit) {
  // An oversize answer replaces the regular one without using up the unit's turn.
  const Fault* oversize = unit.Take("oversize");
  Bytes payload;
  if (oversize) {
    payload.assign(static_cast<std::size_t>(oversize->number), 'X');
  } else if (unit.Personality()) {
    const std::string answer = unit.Module()                ? modules_[unit.address].NextAnswer(unit)
                               : unit.Io() || unit.Lim()   ? io_[unit.address].NextAnswer(unit)
                                                           : vw_[unit.address].NextAnswer(unit);
    payload.assign(answer.begin(), answer.end());
  } else if (!unit.answers.empty()) {
    std::size_t& next = nextAnswer_[unit.address];
    // With three answers, four polls give the first, second, third and first again.
    payload = unit.answers[next++ % unit.answers.size()];
  }
  // A scripted unit is empty when it has no answers at all; a blank answer in its list still goes
  // out as a data frame.
  const bool empty = !oversize && (unit.Personality() ? payload.empty() : unit.answers.empty());
  const Fault* addr = unit.Take("addr");
  const std::string frameAddress = addr ? addr->text : unit.address;

  Bytes wire;
  if (const Fault* stray = unit.Take("stray")) wire = stray->bytes;
  bool noEtx = false;
  if (empty) {
    wire.push_back(kEot);
  } else {
    Bytes frame = DataFrame(frameAddress, payload, unit.Take("badcheck") != nullptr);
    if (unit.Take("noetx")) {
      frame.resize(frame.size() - 2);  // no ETX, no check byte
      noEtx = true;
    }
    wire.insert(wire.end(), frame.begin(), frame.end());
  }
  const Fault* from = unit.Take("from");
  if (const Fault* late = unit.Take("late")) line_.Pause(late->number);
  if (const Fault* stall = unit.Take("stall")) {
    // Up to and including STX, then the stall, then the rest.
    std::size_t stx = 0;
    while (stx < wire.size() && wire[stx] != kStx) ++stx;
    // With STX at index 2 of 10 bytes, 3 go before the stall and 7 after. Without an STX, as with
    // a lone EOT, everything goes first and the pause follows.
    const std::size_t head = stx < wire.size() ? stx + 1 : wire.size();
    line_.Send(unit, Bytes(wire.begin(), wire.begin() + static_cast<std::ptrdiff_t>(head)), from);
    line_.Pause(stall->number);
    if (head < wire.size()) line_.Send(unit, Bytes(wire.begin() + static_cast<std::ptrdiff_t>(head), wire.end()), from);
  } else {
    line_.Send(unit, wire, from);
  }
  // An EOT or a frame cut short is not kept, so a NAK after it gets no resend.
  if (!empty && !noEtx) pending_ = Pending{true, unit.address, frameAddress, payload, false};
}

void Engine::OnData(const HostMessage& m, const std::string& toIp) {
  // A broadcast is counted for each unit that hears it and gets no reply.
  if (m.address == "@@") {
    std::lock_guard<std::mutex> guard(countersLock_);
    for (const SimUnit& u : scene_.units)
      if (toIp.empty() || toIp == u.ip) ++counters_[u.address].broadcasts;
    return;
  }
  SimUnit* unit = Addressed(m.address, toIp);
  if (!unit) return;
  // The NAK for a bad check comes before the faults are looked at, so they stay for a later frame.
  if (!m.checkOk) {
    line_.Send(*unit, Bytes{kNak}, nullptr);
    return;
  }
  if (unit->Take("silent")) return;
  const Fault* from = unit->Take("from");
  if (const Fault* late = unit->Take("late")) line_.Pause(late->number);
  // A refused payload is neither counted as received nor passed to the unit's state.
  if (unit->Take("nak") || (unit->Module() && !ModuleUnit::Accepts(*unit, m.payload))) {
    line_.Send(*unit, Bytes{kNak}, from);
    return;
  }
  Bytes reply;
  // The wrong bytes go ahead of the ACK in the same send.
  if (const Fault* wrong = unit->Take("wrongack")) reply = wrong->bytes;
  reply.push_back(kAck);
  {
    std::lock_guard<std::mutex> guard(countersLock_);
    counters_[unit->address].received.push_back(m.payload);
  }
  line_.Send(*unit, reply, from);
  if (unit->Module())
    modules_[unit->address].OnCommand(*unit, m.payload);
  else if (unit->Io() || unit->Lim())
    io_[unit->address].OnCommand(*unit, m.payload);
  else if (unit->Personality())
    vw_[unit->address].OnCommand(*unit, m.payload);
}

}  // namespace pnetsim
