/*
 * Turns changes of a device's connection state into log lines and into one open alarm at the event
 * manager. Lookup binds the object to a PNetID and adopts an alarm that is already active; Track
 * then runs for each reading and calls Raise or End. The two due flags carry an unfinished raise
 * or end over to the next reading, and id_ is nonzero while an alarm is known to be open.
 */
#include "probenet/DeviceConnectionAlarm.h"

#include "common/EventAlarm.h"
#include "common/PNetDataStatus.h"
#include "platform/log/Log.h"

namespace zem::pnet {
namespace {

constexpr std::int32_t kConnectionAlarmType = 1;
constexpr std::int32_t kConnectionAlarmClass = 9;

}  // namespace

void DeviceConnectionAlarm::Lookup(std::uint32_t pnetId) {
  sourceId_ = static_cast<std::int32_t>(pnetId);
  sourceChannel_ = 0;
  id_ = 0;
  raiseDue_ = endDue_ = false;
  id_ = FindActiveAlarm({kConnectionAlarmType, sourceType_, sourceId_, sourceChannel_});
}

void DeviceConnectionAlarm::Track(std::int32_t before, std::int32_t after, std::uint32_t status,
                                  const char* lostLine, const char* resumeLine) {
  if (before != 0 && after == 0) {
    logMessage(LOG_PRI_ALERT, "%s", lostLine);
    endDue_ = false;
    // A loss raises nothing without the lost bit, without a source id or while an alarm is still
    // open. If an end was pending, id_ is still set, so the old alarm simply covers the new loss.
    if ((status & PNET_DATA_LOST) != 0 && id_ == 0 && sourceId_ != 0) raiseDue_ = true;
  } else if (before != 1 && after == 1) {
    logMessage(LOG_PRI_NOTICE, "%s", resumeLine);
    raiseDue_ = false;
    endDue_ = id_ != 0;
  }
  // Outside the transition branches so that a retry works: after a failed Raise, the next reading
  // has before 0 and after 0, skips both branches and still arrives here with raiseDue_ set.
  if (raiseDue_ && after == 0) Raise();
  if (endDue_ && after == 1) End();
}

void DeviceConnectionAlarm::Raise() {
  std::int32_t id = 0;
  const HRESULT hr = BeginAlarm({kConnectionAlarmType, sourceType_, sourceId_, sourceChannel_}, kConnectionAlarmClass, &id);
  if (FAILED(hr)) {
    logMessage(LOG_PRI_ERR, "pnethub: connection alarm of %x not raised, error %x", static_cast<unsigned>(sourceId_),
               static_cast<unsigned>(hr));
    return;
  }
  id_ = id;
  raiseDue_ = false;
}

void DeviceConnectionAlarm::End() {
  const HRESULT hr = EndAlarm(id_);
  // Returning with id_ and endDue_ kept lets the next connected reading try again; other failures
  // fall through and drop the alarm.
  if (hr == E_NOINTERFACE) {
    logMessage(LOG_PRI_ERR, "pnethub: connection alarm %u of %x not ended, no event manager",
               static_cast<unsigned>(id_), static_cast<unsigned>(sourceId_));
    return;
  }
  if (FAILED(hr)) logMessage(LOG_PRI_WARNING, "lost event %u", static_cast<unsigned>(id_));
  id_ = 0;
  endDue_ = false;
}

}  // namespace zem::pnet
