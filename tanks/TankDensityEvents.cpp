// The wrong-density events of a tank's density meters (slots 0..3): raise and end, and
// their upkeep at start-up when meters left the set-up or moved to other slots.
#include "common/ComErrorHook.h"
#include "platform/log/Log.h"
#include "tanks/Tank.h"
#include "tanks/TankEvents.h"
#include "tanks/TankManager.h"

namespace zem::tanks {

namespace {

constexpr std::int32_t kEventWrongDensity = 35;
constexpr std::int32_t kWrongDensityClass = 10;

// The two ends differ in what they demand and write: kEndMeterGone also works on a slot without a
// meter and adds an end status and end times to the event.
enum DensityEventMode : int { kRaise = 1, kEnd = 2, kEndMeterGone = 5 };

// The state file after a change: through the manager's work, so the cycle's own rules
// apply, or directly for a tank without manager.
void SaveState(CTank& tank) {
  if (tank.Manager()) tank.Manager()->Hooks().SaveCalculated(tank);
  else tank.SaveCalculated();
}

}  // namespace

// The search includes the reference meter's slot, so a result of 0 or more need not be a
// wrong-density slot; callers compare it with kDensityMeterSlots as well.
int CTank::DensitySlotOf(std::uint32_t address) const {
  if (address == kNoMeter) return -1;
  for (int slot = 0; slot <= kReferenceMeterSlot; ++slot)
    if (MeterAddress(slot) == address) return slot;
  return -1;
}

// The stored event id decides whether there is work: a raise needs 0, an end needs another value,
// so repeating a call does nothing. The result is -1 only for an empty slot in a mode other than
// kEndMeterGone; 0 does not tell whether an event changed.
int CTank::DensityMeterEvent(int mode, int slot) {
  const std::uint32_t slotAddress = MeterAddress(slot);
  if (slotAddress == kNoMeter && mode != kEndMeterGone) return -1;
  TankCalculatedState& c = calculated_;
  const std::int32_t eventId = c.WrongDensityEventId(slot);

  if ((mode == kEnd || mode == kEndMeterGone) && eventId != 0) {
    // The meter the event was raised for; the slot may hold another one by now.
    const std::uint32_t stored = c.WrongDensityAddress(slot);
    const std::uint32_t meter = stored != kNoMeter ? stored : slotAddress;
    logMessage(LOG_PRI_NOTICE, "Densmeter 0x%lx is going up.", static_cast<unsigned long>(meter));
    const HRESULT ended = RunAbandonable([&] {
      com::ComPtr<IEventManager> manager = CreateTankEventManager();
      if (!manager) return;
      com::ComPtr<IEvent> event;
      if (FAILED(manager->Create(eventId, event.put())) || !event) {
        logMessage(LOG_PRI_WARNING, "Densmeter 0x%lx Event %d doesn't exist.", static_cast<unsigned long>(meter),
                   eventId);
        return;
      }
      const ZEMTIME_CZEMTIME now = GetClassZEMTime();
      PutTankKey(event.get(), kWrongDensityClass, kEventWrongDensity, id_);
      CheckEventCall(event->put_EndTimeSystem(static_cast<std::int64_t>(now.system.Value())), event.get(),
                     IEvent::kIid);
      if (mode == kEndMeterGone) {
        CheckEventCall(event->put_EndStatus(1), event.get(), IEvent::kIid);
        PutEndTimes(event.get(), now);
      }
      CheckEventCall(event->End(), event.get(), IEvent::kIid);
    });
    if (FAILED(ended)) return 0;  // kept: the next end tries again
    c.SetWrongDensityEventId(slot, 0);
    c.SetWrongDensityAddress(slot, kNoMeter);
    SaveState(*this);
  } else if (mode == kRaise && eventId == 0) {
    logMessage(LOG_PRI_NOTICE, "Densmeter 0x%lx is going down.", static_cast<unsigned long>(slotAddress));
    std::int32_t raised = 0;
    RunAbandonable([&] {
      com::ComPtr<IEventManager> manager = CreateTankEventManager();
      if (!manager) return;
      // An active event with the same tank and meter is ended first, so that the new one does not
      // stand beside it.
      EndActiveEvent(manager.get(), kEventWrongDensity, kTankSourceType, id_, static_cast<std::int32_t>(slotAddress));
      com::ComPtr<IEvent> event;
      CheckEventCall(manager->Create(0, event.put()), manager.get(), IEventManager::kIid);
      if (!event) return;
      PutTankKey(event.get(), kWrongDensityClass, kEventWrongDensity, id_);
      CheckEventCall(event->put_SourceChannel(static_cast<std::int32_t>(slotAddress)), event.get(), IEvent::kIid);
      PutStartTimes(event.get(), GetClassZEMTime());
      CheckEventCall(event->Begin(), event.get(), IEvent::kIid);
      CheckEventCall(event->get_Id(&raised), event.get(), IEvent::kIid);
    });
    // The id stays 0 when the lambda ended before get_Id. Nothing is then stored, and the next
    // raise tries again.
    if (raised != 0) {
      c.SetWrongDensityEventId(slot, raised);
      c.SetWrongDensityAddress(slot, slotAddress);
      SaveState(*this);
    }
  }
  return 0;
}

// Must run before RemapDensityEvents, which drops the entries of meters without a slot and does
// not end their events.
void CTank::CloseOrphanDensityEvents() {
  for (int slot = 0; slot < kDensityMeterSlots; ++slot) {
    if (calculated_.WrongDensityEventId(slot) == 0) continue;
    // A meter that became the reference meter has no wrong-density event either.
    const int now = DensitySlotOf(calculated_.WrongDensityAddress(slot));
    if (now < 0 || now >= kDensityMeterSlots) DensityMeterEvent(kEndMeterGone, slot);
  }
}

// Moves each event to the slot its meter has now. If the meters of slots 0 and 1 changed places
// and slot 0 held event 7, slot 1 holds it afterwards. The changes are made in memory only; the
// state file is not written here.
void CTank::RemapDensityEvents() {
  struct Pair {
    std::int32_t id;
    std::uint32_t address;
  };
  Pair pairs[kDensityMeterSlots];
  // All pairs are copied and cleared before any is written back; moving them one by one could
  // overwrite an entry not yet read.
  for (int slot = 0; slot < kDensityMeterSlots; ++slot) {
    pairs[slot] = {calculated_.WrongDensityEventId(slot), calculated_.WrongDensityAddress(slot)};
    calculated_.SetWrongDensityEventId(slot, 0);
    calculated_.SetWrongDensityAddress(slot, kNoMeter);
  }
  for (const Pair& p : pairs) {
    const int slot = DensitySlotOf(p.address);
    // Unused entries end here too, since DensitySlotOf returns -1 for kNoMeter.
    if (slot < 0 || slot >= kDensityMeterSlots) continue;
    calculated_.SetWrongDensityEventId(slot, p.id);
    calculated_.SetWrongDensityAddress(slot, p.address);
  }
}

}  // namespace zem::tanks
