// The line's decisions: OnData, DoVORN, OnTimeout and what they use. All run on the
// manager's worker.
#include "pumpline/VornLine.h"

#include "platform/log/Log.h"
#include "platform/os/Tick.h"

namespace zem::vorn {
namespace {
// The same bit as the 2 that IsMasterSelected returns, which DoVORN ORs straight into the status.
constexpr std::uint32_t kAtMaster = 0x2;
constexpr std::uint32_t kLimErrors = kErrorStpOn | kErrorStpOff;

unsigned TankIdOf(const CVORNSegment* s) { return s ? static_cast<unsigned>(s->Tank()->Id()) : 0u; }
}  // namespace

com::ComPtr<CVORNLine> CVORNLine::Create(IVornOwner& owner, std::int32_t id) {
  return com::ComPtr<CVORNLine>(new CVORNLine(owner, id));
}

CVORNLine::CVORNLine(IVornOwner& owner, std::int32_t id) : owner_(owner), id_(id) {}

CVORNLine::~CVORNLine() { Drop(); }

bool CVORNLine::MasterTankOff() const {
  CVORNSegment* master = master_.load();
  return master && master->Tank()->Off();
}

std::int32_t CVORNLine::MasterTankId() const {
  CVORNSegment* master = master_.load();
  return master ? master->Tank()->Id() : 0;
}

bool CVORNLine::IsActive() const {
  CVORNSegment* current = current_.load();
  return current && current->Tank()->PumpState() == 3;
}

// Starts the one deadline that transitions use too, so a wait replaces a transition time still
// running.
void CVORNLine::EnterWait(std::uint32_t ms) {
  state_.store(kLineWaiting);
  deadline_.Start(ms);
}

// Ends the overlap of a switch under a running pump: the old segment stays selected until here, so
// the line is not left without a selected segment in between.
void CVORNLine::CompleteTransition() {
  CVORNSegment* pending = pending_.load();
  if (!pending) return;
  if (CVORNSegment* current = current_.load()) current->SetMode(kDeselect);
  current_.store(pending);
  pending_.store(nullptr);
}

void CVORNLine::OnData(const VornMessage& m) {
  debugMessage(kZoneData, "VORNLine[%d]::OnData type %u id: %x status: 0x%x", id_, m.MessageType(), m.Id(),
               m.Status());
  CVORNSegment* current = current_.load();
  // Taken before the segments see the message, so that an edge can be told afterwards. Without a
  // current segment it is 1, which rules out a nozzle that just came on.
  const int nozzleBefore = current ? (current->Nozzle() ? 1 : 0) : 1;
  CVORNSegment* master = master_.load();

  std::uint32_t change = 0, errors = 0;
  for (CVORNSegment* s : segments_) {
    std::uint32_t r = s->OnData(m);
    // On a line with a master, the other segments count with their kErrorStpOff alone; their other
    // errors are neither kept nor reported. Without a master, the errors of every segment count in
    // full.
    const bool other = master && s != master;
    if (other && !(s->Errors() & kErrorStpOff)) r &= ~kErrorReport;
    change |= r;
    errors |= other ? (s->Errors() & kErrorStpOff) : s->Errors();
  }

  if (clearErrorRequest_.load() == 1) {
    int expected = 1;
    clearErrorRequest_.compare_exchange_strong(expected, 0);
    const std::uint32_t before = errors;
    // While the master's LIM errors persist and this message reports no error change, they are
    // masked and the request is armed again for the next message. A new error report uses the
    // request up, and the errors show again.
    if (master && (master->Errors() & kLimErrors) && !(change & kErrorReport)) {
      errors &= ~kLimErrors;
      clearErrorRequest_.store(1);
    }
    if (errors != before) {
      debugMessage(kZoneLine, "VORNLine[%u] error cleared by request", static_cast<unsigned>(id_));
      change |= kErrorReport;
    }
  }

  if (errors != lastError_.load()) {
    lastError_.store(errors);
    if (master && errors == 0) {
      testDue_.store(1);
      // Setting the reference back a full interval makes the test due almost at once: the
      // difference is 2700000 now, and IsTestRequired wants more than that, so the next tick is
      // enough.
      testReference_ = GetTickCount() - kTestIntervalMs;
      debugMessage(kZoneLine, "VORNLine[%u] LLTestRequired by error", static_cast<unsigned>(id_));
    }
  }

  if (m.MessageType() == VornMessage::kWakeUp && master && master == current && !master->Tank()->Off())
    change |= kAtMaster;
  if (!master) change &= ~kErrorReport;

  if (current) {
    const bool nozzleJustOn = nozzleBefore == 0 && current->Nozzle();
    if (nozzleJustOn || MasterTankOff()) {
      // A nozzle that just came on, or a master tank that is off, cancels a requested test before
      // DoVORN can act on it.
      if (testRequest_.exchange(0))
        debugMessage(kZoneLine, "VORNLine[%u]::ClrTestRequest(%d)", static_cast<unsigned>(id_), nozzleBefore);
    }
    const int state = state_.load();
    if (state != kLineRunning) {
      if (current->Energized()) {
        state_.store(kLineRunning);
        if (master) {
          if (current->Nozzle()) testDue_.store(1);
          // The interval counts from the start of the master's pump; starting another segment's
          // pump leaves it alone.
          if (current == master) testReference_ = GetTickCount();
        }
      }
    } else if (!current->Energized()) {
      // The pump has stopped, so a pending switch needs no more overlap and is completed right
      // away.
      EnterWait(kPumpStopWaitMs);
      if (pending_.load()) CompleteTransition();
    }
  }
  debugMessage(kZoneData, "VORNLine[%d]::OnData state %u st: 0x%X %p", id_, static_cast<unsigned>(state_.load()),
               change, static_cast<void*>(current_.load()));
  DoVORN(change, nozzleBefore);
}

// Decides on the selection, applies the enable bits and reports. A running line switches with an
// overlap, an idle or inhibited one at once, and a waiting one keeps its segment.
void CVORNLine::DoVORN(std::uint32_t status, int nozzleBefore) {
  CVORNSegment* current = current_.load();
  debugMessage(kZoneData, "VORNLine[%d]::DoVORN state %u st: 0x%X %p TR: %d", id_,
               static_cast<unsigned>(state_.load()), status, static_cast<void*>(current), testRequest_.load());
  CVORNSegment* chosen = current;
  const int state = state_.load();
  if (state == kLineRunning) {
    if (testRequest_.load() == 0 && !pending_.load() && current) {
      // A usable segment that is delivering is reconsidered under the base job mode, or when no
      // tank of the line uses pump data.
      const bool lookOther = current->IsUnusable() || (current->Energized() && current->Nozzle() &&
                                                       (!AnyTankUsesPumpData() || jobMode_.load() == kJobBaseStp));
      if (lookOther) {
        // A policy without a choice keeps the current segment as the chosen one, so that
        // the apply step still switches off a pump whose tank went off.
        chosen = ChooseSegment(false);
        if (!chosen) chosen = current;
        if (chosen != current) {
          owner_.FireOnSelect(id_, 1);
          const bool nozzleJustOn = nozzleBefore == 0 && current->Nozzle();
          deadline_.Start(nozzleJustOn ? kNozzleTransitionMs : kTransitionMs);
          // current_ stays on the old segment; the new one is merely pending until the pump stops
          // or the deadline passes.
          pending_.store(chosen);
          chosen->SetMode(kSelect);
          status |= kApplyEnable | kChanged | static_cast<std::uint32_t>(IsMasterSelected(chosen));
          debugMessage(kZoneLine, "VORNLine[%d]::DoVORN transitions from %u to %u", id_, TankIdOf(current),
                       TankIdOf(chosen));
        }
      }
    }
  } else if (state == kLineIdle || state == kLineInhibited) {
    // Asked once per decision because the answer has side effects: a test that fell due is marked
    // as taken and the line goes into waiting, while this branch carries on with the state read
    // earlier.
    const bool wantTest = IsTestRequired() != 0;
    CVORNSegment* candidate = ChooseSegment(wantTest);
    if (candidate != current) {
      if (current) current->SetMode(kDeselect);
      if (candidate) candidate->SetMode(kSelect);
      current_.store(candidate);
      status |= kApplyEnable | kChanged;
      owner_.FireOnSelect(id_, 0);
      debugMessage(kZoneLine, "VORNLine[%d]::DoVORN switches from %u to %u", id_, TankIdOf(current),
                   TankIdOf(candidate));
      if (IsMasterSelected(candidate) == 2) {
        status |= kAtMaster;
        debugMessage(kZoneLine, "VORNLine[%d]::DoVORN goes to master", id_);
      } else if (!current && master_.load()) {
        // The first selection on a line with a master went elsewhere, so a test is made due at
        // once.
        testDue_.store(1);
        testReference_ = GetTickCount() - kTestIntervalMs;
      }
    }
    chosen = current_.load();
  }
  debugMessage(kZoneData, "VORNLine[%d]::DoVORN - 1 state %u st: 0x%X", id_, static_cast<unsigned>(state_.load()),
               status);
  if (status & kApplyEnable) {
    // A pump whose tank went off is stopped before the enable bits are applied.
    if (chosen && chosen->Energized() && chosen->Tank()->Off()) chosen->STPOn(0);
    CVORNSegment::ApplyEnable(chosen, inhibit_.load());
    if (chosen) status |= kChanged;
  }
  // kApplyEnable is an internal request and is not reported; if no other bit is left, no event is
  // fired.
  status &= ~kApplyEnable;
  if (status != 0) {
    status |= static_cast<std::uint32_t>(IsMasterSelected(chosen));
    debugMessage(kZoneEvents, "VORNLine::OnChange(%d, %x) [%u]", id_, status, static_cast<unsigned>(state_.load()));
    owner_.FireOnChange(id_, static_cast<std::int32_t>(status));
  }
}

CVORNSegment* CVORNLine::ChooseSegment(bool wantTest) {
  CVORNSegment* current = current_.load();
  // Without a current segment there is no test candidate, and one with kErrorStpOff is kept as the
  // candidate itself; otherwise it is the master. A candidate whose tank is off falls through to
  // the policy.
  CVORNSegment* testCandidate = (!current || (current->Errors() & kErrorStpOff)) ? current : master_.load();
  if (wantTest && testCandidate && !testCandidate->Tank()->Off()) return testCandidate;
  CVORNSegment* choice = nullptr;
  // Without a policy object the first segment is taken; in the external job mode the choice stays
  // null.
  if (jobMode_.load() != kJobExternal && !segments_.empty())
    choice = policy_ ? policy_->Select(segments_) : segments_.front();
  return CVORNSegment::LeastWorked(choice);
}

int CVORNLine::IsMasterSelected(CVORNSegment* segment) const {
  CVORNSegment* master = master_.load();
  return master && segment == master && !master->Tank()->Off() ? 2 : 0;
}

int CVORNLine::IsTestRequired() {
  if (!current_.load() || !master_.load() || testRequest_.load()) return testRequest_.load();
  if (!testDue_.load()) return 0;
  // Unsigned subtraction survives the tick counter's wrap: a reference of 0xFFFFFF00 and a tick of
  // 0x100 differ by 512 ms.
  if (GetTickCount() - testReference_ <= kTestIntervalMs) return 0;
  testDue_.store(0);
  EnterWait(kTestWaitMs);
  debugMessage(kZoneLine, "VORNLine[%u]::IsTestRequired", static_cast<unsigned>(id_));
  return 1;
}

bool CVORNLine::AnyTankUsesPumpData() const {
  for (CVORNSegment* s : segments_)
    if (s->Tank()->IsReconciliated() != 0) return true;
  return false;
}

// Drives what no message triggers: the end of a wait, the end of a transition and a test falling
// due. DoVORN gets 1 for the nozzle, so no edge is assumed.
void CVORNLine::OnTimeout() {
  switch (state_.load()) {
    case kLineWaiting:
      if (deadline_.Expired()) {
        state_.store(inhibit_.load() ? kLineInhibited : kLineIdle);
        DoVORN(0, 1);
      }
      break;
    case kLineRunning:
      if (pending_.load() && deadline_.Expired()) CompleteTransition();
      break;
    default:
      if (testDue_.load()) DoVORN(0, 1);
      break;
  }
}

}  // namespace zem::vorn
