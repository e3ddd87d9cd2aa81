/*
 * Turns the level reports of one input into the begin and end of an alarm, with eventId_ as the
 * state: nonzero means active. Activate begins nothing while an event is open and Close does
 * nothing without one, so repeated reports without a toggle change nothing. While disabled, an
 * input only remembers its last level.
 */
#include "siteio/InputObjects.h"

#include "common/EventAlarm.h"
#include "platform/log/Log.h"

namespace zem::siteio {
namespace {

AlarmKey InputKey(std::int32_t id, std::int32_t channel) { return {kInputEventType, kInputSourceType, id, channel}; }

}  // namespace

CInput::CInput(std::int32_t id, std::int32_t address, bool enabled) : id_(id), address_(address), enabled_(enabled) {
  eventId_ = FindActiveAlarm(InputKey(id_, channel_));
}

void CInput::SetState(std::int32_t state, bool toggled) {
  if (!enabled_) {
    lastState_ = state != 0;
    return;
  }
  const std::int32_t active = eventId_ != 0 ? 1 : 0;
  if (active == state && toggled) {
    // Changed twice since the last look: a missed pulse, or a new activation.
    if (state == 0) {
      Activate();
      Close();
    } else {
      Close();
      Activate();
    }
    return;
  }
  if (state != 0)
    Activate();
  else
    Close();
}

void CInput::SetEnabled(bool enabled) {
  if (enabled == enabled_) return;
  if (!enabled) {
    lastState_ = eventId_ != 0;
    Close();
    enabled_ = false;
    return;
  }
  enabled_ = true;
  if (lastState_) Activate();
}

void CInput::Activate() {
  if (eventId_ == 0 && id_ != 0) {
    std::int32_t made = 0;
    // On failure eventId_ stays 0, so the next active report tries again.
    if (SUCCEEDED(BeginAlarm(InputKey(id_, channel_), kInputEventClass, &made))) eventId_ = made;
  }
  if (id_ == kCancelButtonInput) logMessage(LOG_PRI_NOTICE, "cancel button activated");
  debugMessage(kInputDebugMask, "inp[%u] activated", static_cast<unsigned>(id_));
}

void CInput::Close(std::optional<std::int32_t> endStatus) {
  if (eventId_ == 0) return;
  if (FAILED(EndAlarm(eventId_, endStatus)))
    logMessage(LOG_PRI_WARNING, "lost event %u", static_cast<unsigned>(eventId_));
  // Cleared even when EndAlarm failed, so that the next activation can begin a new event.
  eventId_ = 0;
}

}  // namespace zem::siteio
