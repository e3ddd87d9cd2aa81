// The events of a tank through the event manager: the type texts of the log lines, the
// forced end of a left-over active event, and the raise and end sequences that the
// tank's own events share. Every operation creates its own event manager object and
// releases it at its end; none is kept between operations. A failing IEvent or
// IEventManager call goes through the abandoning error hook: the rest of that operation
// is skipped, what it did before stays done.
#pragma once

#include <cstdint>

#include "common/interfaces/EventManager.h"
#include "platform/com/ComPtr.h"
#include "platform/time/ZemTime.h"

namespace zem::tanks {

class CTank;

inline constexpr std::int32_t kTankSourceType = 1;

// Event types raised by the tank inventory.
enum EventTypeCode : std::int32_t {
  kEventThermistorBroken = 4,
  kEventTankDown = 16,
  kEventDelivery = 23,
  kEventLeakTestReport = 24,
  kEventLeakDetected = 25,
  kEventLeakTestWarning = 26,
  kEventShiftReport = 960,
  kEventDayReport = 961,
};

// The English text of an event type (log lines only); an unlisted number gives "alarm"
// with bits 0x40 and 0x08 set, "warning" with 0x40 alone, else the empty text.
const char* EventTypeText(std::int32_t type);

// A new event manager object, or null when the ProgID does not resolve or the object
// cannot be made.
com::ComPtr<IEventManager> CreateTankEventManager();

// Checks one event call: a failure goes through the abandoning error hook.
void CheckEventCall(HRESULT hr, IUnknown* itf, REFIID iid);

// Ends, forced and now, the active event of this key when the manager holds one.
void EndActiveEvent(IEventManager* manager, std::int32_t type, std::int32_t sourceType, std::int32_t sourceId,
                    std::int32_t channel);

// The event of that id (0: a new one), or null when the manager cannot give it (the
// caller logs that).
com::ComPtr<IEvent> OpenTankEventById(IEventManager* manager, std::int32_t id);

// The key fields of a tank event.
void PutTankKey(IEvent* event, std::int32_t eventClass, std::int32_t type, std::int32_t tankId);
void PutStartTimes(IEvent* event, const ZEMTIME_CZEMTIME& at);
void PutEndTimes(IEvent* event, const ZEMTIME_CZEMTIME& at);

// The delivery event (type 23, class 2) of the tank's running delivery: opened unless the
// tank holds its id already; closed, when it holds one, with the delivered volume as
// Overstep. A failing event call abandons only the raise or the end.
void RaiseTankEvent(CTank& tank);
void CloseTankEvent(CTank& tank, bool forced);

// A momentary event (shift or day report): the event manager's creation failure, E_FAIL
// when no event was made, else S_OK.
HRESULT RaiseMomentaryTankEvent(std::int32_t tankId, std::int32_t type, ZEMTIME_CZEMTIME at, std::int32_t link,
                                float overstep);

}  // namespace zem::tanks
