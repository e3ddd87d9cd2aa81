/*
 * Drives the event manager to open, close or report tank events. A delivery event lives across two
 * calls: the raise stores the id it got in the tank's calculated state, and the close looks the
 * event up by that id and clears it. Fields are written first, and Begin, End or Momentary comes
 * after them. Calls are checked through CheckEventCall, whose failure leaves the enclosing
 * RunAbandonable block, so the order of steps decides what state remains after a failure.
 */
#include "tanks/TankEvents.h"

#include "common/ComErrorHook.h"
#include "common/CreatePeer.h"
#include "common/VariantDate.h"
#include "platform/log/Log.h"
#include "tanks/Tank.h"
#include "tanks/TankLogTag.h"

namespace zem::tanks {
namespace {

struct TypeText {
  std::int32_t type;
  const char* text;
};

constexpr TypeText kTypeTexts[] = {
    {1, "lost connection"},       {2, "printer error"},
    {3, "reading error"},         {4, "temperature reading error"},
    {5, "overload"},              {6, "hardware error"},
    {7, "hardware warning"},      {8, "activated"},
    {9, "abnormal state"},        {16, "tank down"},
    {17, "product overfill"},     {18, "product high"},
    {19, "product low"},          {20, "product low low"},
    {21, "water high high"},      {22, "water high"},
    {23, "delivery"},             {24, "leak test report"},
    {25, "leak detected"},        {26, "leak test warning"},
    {27, "theft detected"},       {28, "reconciliation leak"},
    {29, "testvend"},             {30, "reconciliation warning"},
    {31, "reconciliation alarm"}, {32, "too high temperature"},
    {33, "too low temperature"},  {34, "unexpected sale"},
    {35, "wrong density"},        {36, "bad reconciliation"},
    {37, "manifold break"},       {38, "bad product condition"},
    {39, "water detected"},       {48, "power failure"},
    {49, "site closed"},          {50, "site in maintenance"},
    {960, "shift report"},        {961, "day report"},
    {962, "callibration finished"},
};

// Only the user time is converted to a variant date; the system time goes to the event as its
// 64-bit value.
com::Variant UserDate(const CZemTime& user) {
  com::Variant date;
  FileTimeToVariantDate(user.Value(), &date);
  return date;
}

}  // namespace

const char* EventTypeText(std::int32_t type) {
  for (const TypeText& t : kTypeTexts)
    if (t.type == type) return t.text;
  // The table is searched first, so the bits matter only for unlisted types: 72 (0x48) gives
  // "alarm", 65 (0x41) gives "warning" and 40 (0x28) gives the empty text.
  const auto bits = static_cast<std::uint32_t>(type);
  if (bits & 0x40) return (bits & 0x08) ? "alarm" : "warning";
  return "";
}

com::ComPtr<IEventManager> CreateTankEventManager() {
  IEvent::Describe();  // the events the manager hands out come back typed from another process too
  com::ComPtr<IEventManager> manager;
  // The result is not passed on; a failure shows as a null manager, which callers must test before
  // use.
  CreatePeer(kEventManagerProgId, &manager);
  return manager;
}

// Only failure codes reach the hook. A success code such as S_FALSE passes, so callers that need
// an object also test the pointer.
void CheckEventCall(HRESULT hr, IUnknown* itf, REFIID iid) {
  if (FAILED(hr)) ComErrorHook(kTankLogTag, hr, itf, iid);
}

void EndActiveEvent(IEventManager* manager, std::int32_t type, std::int32_t sourceType, std::int32_t sourceId,
                    std::int32_t channel) {
  const ZEMTIME_CZEMTIME now = GetClassZEMTime();
  com::ComPtr<IEvent> event;
  const HRESULT hr = manager->FindActiveInChannel(type, sourceType, sourceId, channel, event.put());
  CheckEventCall(hr, manager, IEventManager::kIid);
  // Finding no active event is a normal outcome, so anything but S_OK with an object ends the work
  // quietly.
  if (hr != S_OK || !event) return;
  PutEndTimes(event.get(), now);
  CheckEventCall(event->put_EndStatus(1), event.get(), IEvent::kIid);
  CheckEventCall(event->End(), event.get(), IEvent::kIid);
}

com::ComPtr<IEvent> OpenTankEventById(IEventManager* manager, std::int32_t id) {
  com::ComPtr<IEvent> event;
  // The failure is tested here instead of going through CheckEventCall, so the caller gets null
  // and can carry on rather than being abandoned.
  if (FAILED(manager->Create(id, event.put()))) return nullptr;
  return event;
}

void PutTankKey(IEvent* event, std::int32_t eventClass, std::int32_t type, std::int32_t tankId) {
  CheckEventCall(event->put_Class(eventClass), event, IEvent::kIid);
  CheckEventCall(event->put_Type(type), event, IEvent::kIid);
  CheckEventCall(event->put_SourceType(kTankSourceType), event, IEvent::kIid);
  CheckEventCall(event->put_SourceId(tankId), event, IEvent::kIid);
}

void PutStartTimes(IEvent* event, const ZEMTIME_CZEMTIME& at) {
  CheckEventCall(event->put_StartTimeSystem(static_cast<std::int64_t>(at.system.Value())), event, IEvent::kIid);
  CheckEventCall(event->put_StartTimeUser(UserDate(at.user)), event, IEvent::kIid);
}

void PutEndTimes(IEvent* event, const ZEMTIME_CZEMTIME& at) {
  CheckEventCall(event->put_EndTimeSystem(static_cast<std::int64_t>(at.system.Value())), event, IEvent::kIid);
  CheckEventCall(event->put_EndTimeUser(UserDate(at.user)), event, IEvent::kIid);
}

void RaiseTankEvent(CTank& tank) {
  TankCalculatedState& c = tank.Calculated();
  // A held id means the event is already open, so repeated calls during one delivery do not open a
  // second one.
  if (c.DeliveryEventId() != 0) return;
  RunAbandonable([&] {
    com::ComPtr<IEventManager> manager = CreateTankEventManager();
    if (!manager) return;
    // The tank holds no id here, so an active delivery event in the manager is a leftover. It is
    // ended first, so that it does not stay active beside the new one.
    EndActiveEvent(manager.get(), kEventDelivery, kTankSourceType, tank.Id(), 0);
    com::ComPtr<IEvent> event;
    CheckEventCall(manager->Create(0, event.put()), manager.get(), IEventManager::kIid);
    if (!event) return;
    logMessage(LOG_PRI_NOTICE, "Tank %d raise event %d - %s", tank.Id(), kEventDelivery,
               EventTypeText(kEventDelivery));
    PutTankKey(event.get(), 2, kEventDelivery, tank.Id());
    CheckEventCall(event->put_Link(c.DeliveryRowId()), event.get(), IEvent::kIid);
    PutStartTimes(event.get(), c.DeliveryStartTime());
    CheckEventCall(event->Begin(), event.get(), IEvent::kIid);
    std::int32_t id = 0;
    CheckEventCall(event->get_Id(&id), event.get(), IEvent::kIid);
    // The id is stored last. If an earlier call fails it stays 0 and the next raise tries again;
    // an event that had already begun is then found and ended by EndActiveEvent.
    c.SetDeliveryEventId(id);
  });
}

void CloseTankEvent(CTank& tank, bool forced) {
  TankCalculatedState& c = tank.Calculated();
  // No event was opened (the raise found no event manager): Create(0) would make a new one.
  if (c.DeliveryEventId() == 0) return;
  RunAbandonable([&] {
    com::ComPtr<IEventManager> manager = CreateTankEventManager();
    if (!manager) return;
    com::ComPtr<IEvent> event;
    // A lookup failure is logged rather than sent to the hook. The id is kept, so a later close
    // looks for the same event again.
    if (FAILED(manager->Create(c.DeliveryEventId(), event.put())) || !event) {
      logMessage(LOG_PRI_WARNING, "Tank %d Event %d doesn't exist.", tank.Id(), c.DeliveryEventId());
      return;
    }
    logMessage(LOG_PRI_NOTICE, "Tank %d close event %d - %s", tank.Id(), kEventDelivery,
               EventTypeText(kEventDelivery));
    PutTankKey(event.get(), 2, kEventDelivery, tank.Id());
    CheckEventCall(event->put_Link(c.DeliveryRowId()), event.get(), IEvent::kIid);
    PutEndTimes(event.get(), c.DeliveryEnds());
    CheckEventCall(event->put_Overstep(static_cast<float>(c.DeliveryDeliveredVolume())), event.get(),
                   IEvent::kIid);
    // End status 1 marks a forced end, as in EndActiveEvent; a normal close does not write the
    // field.
    if (forced) CheckEventCall(event->put_EndStatus(1), event.get(), IEvent::kIid);
    CheckEventCall(event->End(), event.get(), IEvent::kIid);
    // Reached only when End succeeded. After a failure the tank keeps the id, so the close can be
    // repeated and RaiseTankEvent opens no second event meanwhile.
    c.SetDeliveryEventId(0);
  });
}

HRESULT RaiseMomentaryTankEvent(std::int32_t tankId, std::int32_t type, ZEMTIME_CZEMTIME at, std::int32_t link,
                                float overstep) {
  IEvent::Describe();
  com::ComPtr<IEventManager> manager;
  // CreatePeer is called directly because the caller needs its result, which
  // CreateTankEventManager does not return.
  const HRESULT created = CreatePeer(kEventManagerProgId, &manager);
  if (FAILED(created)) return created;
  // A failing event call ends the raise with its result.
  return RunAbandonable([&]() -> HRESULT {
    com::ComPtr<IEvent> event;
    if (FAILED(manager->Create(0, event.put())) || !event) return E_FAIL;
    logMessage(LOG_PRI_NOTICE, "Tank %d Event %d occurring", tankId, type);
    // Momentary events carry class 6, where the delivery event carries class 2.
    PutTankKey(event.get(), 6, type, tankId);
    CheckEventCall(event->put_Link(link), event.get(), IEvent::kIid);
    PutStartTimes(event.get(), at);
    // Start and end get the same moment, and the single Momentary call stands in for Begin and
    // End. No id is kept, as nothing has to be closed later.
    PutEndTimes(event.get(), at);
    CheckEventCall(event->put_Overstep(overstep), event.get(), IEvent::kIid);
    CheckEventCall(event->Momentary(), event.get(), IEvent::kIid);
    return S_OK;
  });
}

}  // namespace zem::tanks
