// A product line: its state from its hoses and STPs, the candidate tank of each hose and
// the attribution of a dispensed volume to one tank.
#include <algorithm>

#include "platform/log/Log.h"
#include "sales/SalesModel.h"

namespace zem::sales {

// An STP is listed once per line, however often it is added.
void cLine::AddStp(cStp* stp) {
  if (std::find(stps_.begin(), stps_.end(), stp) == stps_.end()) stps_.push_back(stp);
}

cLine::HoseEntry* cLine::Entry(cHose* hose) {
  for (HoseEntry& e : entries_)
    if (e.hose == hose) return &e;
  return nullptr;
}

// Keeps factor_ as the running mean of the attached meters: 1.00 followed by 1.02 gives 1.01. The
// mean is computed before the entry is added, because n must be the earlier count.
void cLine::AttachHose(cHose* hose, double meterFactor) {
  const double n = static_cast<double>(entries_.size());
  factor_ = (meterFactor + factor_ * n) / (n + 1.0);
  CopyFactorToTanks();
  if (!Entry(hose)) entries_.push_back(HoseEntry{hose});
}

void cLine::ChangeFactor(double oldFactor, double newFactor) {
  if (entries_.empty()) return;
  const double n = static_cast<double>(entries_.size());
  factor_ = (newFactor + factor_ * n - oldFactor) / n;
  CopyFactorToTanks();
}

void cLine::CopyFactorToTanks() {
  for (cStp* s : stps_)
    if (s->tank) s->tank->compFactor = factor_;
}

void cLine::FeedPumpData() {
  for (cStp* s : stps_)
    if (s->tank) s->tank->SetFeedMode(0);
}

cTank* cLine::ServedTank(std::int32_t tankId) const {
  // Rejects the markers 0 (none) and -1 (ambiguous), so callers may pass a candidate unchecked.
  if (tankId <= 0) return nullptr;
  for (cStp* s : stps_)
    if (s->tank && s->tank->Id() == tankId) return s->tank;
  return nullptr;
}

void cLine::Candidate(HoseEntry& entry, std::int32_t tankId) {
  // Collects the tanks that may have fed the hose: 0 then 5 gives 5, another 5 keeps it, 7 makes
  // it -1. From -1 it returns to a tank only after being reset to 0.
  entry.candidate = entry.candidate == 0 || entry.candidate == tankId ? tankId : -1;
}

void cLine::HoseStateChange(cHose* hose) {
  if (hose->Idle()) {
    // An ended delivery still waiting for its transaction counts as busy here. Going idle earlier
    // would clear the candidates that Attribute needs for it.
    const bool allIdle = std::all_of(entries_.begin(), entries_.end(), [](const HoseEntry& e) {
      return e.hose->Idle() && e.hose->trState == kTrNone;
    });
    if (!allIdle) return;
    for (HoseEntry& e : entries_) e.candidate = 0;
    SetState(kStateIdle);
    return;
  }
  if (HoseEntry* entry = Entry(hose)) {
    // Every running STP is offered, so two running STPs on different tanks make the hose ambiguous
    // at once.
    for (cStp* s : stps_)
      if (s->tank && !s->Off()) Candidate(*entry, s->tank->Id());
  }
  SetState(kStateActive);
}

void cLine::StpStateChange(cStp* stp) {
  if (!stp->tank) return;
  UpdateTanks();
  if (stp->Off()) return;
  // An STP that starts during a delivery can also feed it, so busy hoses get its tank as a further
  // candidate.
  for (HoseEntry& e : entries_)
    if (!e.hose->Idle()) Candidate(e, stp->tank->Id());
}

void cLine::SetState(int state) {
  if (state == state_) return;
  state_ = state;
  if (state == kStateIdle) {
    // Going idle reaches every tank regardless of relay states; only an active line is filtered by
    // UpdateTanks.
    for (cStp* s : stps_)
      if (s->tank) s->tank->LineState(kStateIdle);
    return;
  }
  UpdateTanks();
}

void cLine::UpdateTanks() {
  // Settled: the relays are known and at least one STP runs; then only the tanks of
  // running STPs follow the line.
  const bool anyRunning = std::any_of(stps_.begin(), stps_.end(), [](const cStp* s) { return !s->Off(); });
  // States below kStateActive count as unknown. While one STP is unknown, tanks of stopped STPs
  // follow the line too: with one running, one off and one unknown, all three are set to the
  // line's state.
  const bool anyUnknown = std::any_of(stps_.begin(), stps_.end(), [](const cStp* s) { return s->state < kStateActive; });
  const bool settled = anyRunning && !anyUnknown;
  logMessage(LOG_PRI_DEBUG, "cLine::UpdateTankActiveState Line Id:%d State:%d size:%d", id_, state_,
             static_cast<int>(stps_.size()));
  for (cStp* s : stps_) {
    if (!s->tank) continue;
    if (!s->Off() || !settled) {
      logMessage(LOG_PRI_DEBUG, "cLine::UpdateTankActiveState2 Line Id:%d Tank:%d State:%d", id_, s->tank->Id(),
                 state_);
      s->tank->LineState(state_);
    } else {
      logMessage(LOG_PRI_DEBUG, "cLine::UpdateTankActiveState3 Line Id:%d Tank:%d off", id_, s->tank->Id());
      s->tank->LineState(kStateIdle);
    }
  }
}

void cLine::Attribute(cHose* hose, double volume, double compensated) {
  HoseEntry* entry = Entry(hose);
  if (entry) {
    const std::int32_t c = entry->candidate;
    if (c != 0) {
      // The candidate is used up by this transaction, while lastTank remembers it for a later one
      // that arrives without a candidate.
      entry->lastTank = c;
      entry->candidate = 0;
    }
    if (cTank* tank = ServedTank(c)) {
      tank->Book(volume, compensated);
      return;
    }
    // Two tanks were possible during the delivery, so the volume is logged and booked to none,
    // even if only one STP runs now.
    if (c == -1) {
      logMessage(LOG_PRI_WARNING, "Sales: ambiguous transaction at line %d, %lf,%lf", id_, volume, compensated);
      return;
    }
  }
  // No usable candidate: take the tank of the STPs running now, if they agree on one. Several STPs
  // on the same tank still agree.
  std::int32_t found = 0;
  for (cStp* s : stps_) {
    if (!s->tank || s->Off()) continue;
    if (found == 0) found = s->tank->Id();
    else if (found != s->tank->Id()) found = -1;
  }
  // Only when no STP with a tank runs; a conflict between running ones stays -1 and ends in the
  // warning.
  if (found == 0 && entry) found = entry->lastTank;
  if (cTank* tank = ServedTank(found)) {
    tank->Book(volume, compensated);
    return;
  }
  logMessage(LOG_PRI_WARNING, "Sales: unknown transaction at line %d, %lf,%lf %d", id_, volume, compensated, found);
}

}  // namespace zem::sales
