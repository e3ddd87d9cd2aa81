/*
 * Adapts one engine tank to the client's interface and turns the engine's segment ends into
 * events, stored results and resets. Most calls simply forward to the engine. When a segment ends,
 * the tank that drives the group announces it for each member, then checks for a completed test,
 * records it, hands the group a new test id and may reset the group. The child objects point into
 * the engine tank, so they are detached before it is destroyed. The owner may go first; the code
 * then runs on without events or new ids.
 */
#include "leakstat/StatTank.h"

#include "leakstat/DateValue.h"
#include "leakstat/GroupObjects.h"
#include "leakstat/HandOut.h"
#include "sldengine/TestVerdict.h"

namespace zem::leakstat {

namespace {

// Quiet hours above this share of the test minimum make a grouped tank ready for the
// manifold-broken test.
constexpr double kManifoldBrokenShare = 0.6;

}  // namespace

// The children take the address of engine_, which is built before them because it is declared
// first in the class. The handler is set last, when each child exists.
CStatTank::CStatTank(int id, TankOwner* owner)
    : owner_(owner),
      engine_(id, owner),
      strapping_(com::MakeObject<CStrappingTable>(&engine_)),
      correction_(com::MakeObject<CCorrectionTable>(&engine_)),
      config_(com::MakeObject<CTankConfig>(&engine_)),
      data_(com::MakeObject<CTankData>(&engine_)),
      buffer_(com::MakeObject<CSegmentBuffer>(&engine_)) {
  engine_.SetSegmentEndHandler(this);
}

// Clients may still hold references to the child objects, which then outlive this tank. They are
// detached here, while engine_ still exists, because members are destroyed only after this body
// has run.
CStatTank::~CStatTank() {
  engine_.SetSegmentEndHandler(nullptr);
  strapping_->Detach();
  correction_->Detach();
  config_->Detach();
  data_->Detach();
  buffer_->Detach();
}

// The cast is unchecked: it relies on the handler being set in the constructor and cleared only in
// the destructor. As the handler base is private, it compiles only inside this class.
CStatTank& CStatTank::Of(sld::EngineTank& engine) {
  // Every engine tank of a root has its CStatTank as its segment end handler.
  return *static_cast<CStatTank*>(engine.EndHandler());
}

// Clients can keep a tank after its root has gone. Clearing the group links matters as much as
// clearing the owner, since they are plain pointers to tanks that may be destroyed before this
// one.
void CStatTank::DetachOwner() {
  owner_ = nullptr;
  engine_.DetachHost();
  engine_.SetGroupLinks(false, nullptr, nullptr);
}

HRESULT CStatTank::get_Id(std::int32_t* p) { return GiveValue<std::int32_t>(engine_.Id(), p); }
HRESULT CStatTank::get_GroupId(std::int32_t* p) { return GiveValue<std::int32_t>(engine_.GroupId(), p); }
HRESULT CStatTank::put_GroupId(std::int32_t v) {
  // The new id is stored first, so that the owner already finds it when it rebuilds the links.
  engine_.SetGroupId(v);
  if (owner_) owner_->RelinkGroups();
  return S_OK;
}
HRESULT CStatTank::get_ProductId(std::int32_t* p) { return GiveValue(productId_, p); }
HRESULT CStatTank::put_ProductId(std::int32_t v) { return productId_ = v, S_OK; }
HRESULT CStatTank::get_TankConfig(LEAKSTATLib::ITankConfig** p) { return HandOut(config_, p); }
HRESULT CStatTank::get_TankData(LEAKSTATLib::ITankData** p) { return HandOut(data_, p); }
HRESULT CStatTank::get_StrappingTable(LEAKSTATLib::IStrappingTable** p) { return HandOut(strapping_, p); }
HRESULT CStatTank::get_CorrectionTable(LEAKSTATLib::ICorrectionTable** p) { return HandOut(correction_, p); }
HRESULT CStatTank::get_LCMode(std::int32_t* p) {
  // Reports the mode in effect as 1 or 0, not the number that was put.
  return GiveValue<std::int32_t>(engine_.Config().LargeCapacity() ? 1 : 0, p);
}
HRESULT CStatTank::put_LCMode(std::int32_t v) {
  engine_.Config().SetLCMode(v);
  return S_OK;
}
HRESULT CStatTank::get_LCModeAutoconfigured(std::int32_t* p) {
  return GiveValue<std::int32_t>(engine_.Config().LCModeAutoconfigured() ? 1 : 0, p);
}
HRESULT CStatTank::get_HTMode(std::int32_t* p) { return GiveValue<std::int32_t>(engine_.Config().HTMode(), p); }
HRESULT CStatTank::put_HTMode(std::int32_t v) {
  engine_.Config().SetHTMode(v);
  return S_OK;
}
HRESULT CStatTank::get_LastSegmentId(std::int32_t* p) { return GiveValue(lastSegmentId_, p); }
HRESULT CStatTank::get_LastTestId(std::int32_t* p) { return GiveValue<std::int32_t>(lastTest.id, p); }
// Asking does not clear the flag; it stays set until GetSegment is called. IsNewTest and GetTest
// work together in the same way.
HRESULT CStatTank::IsNewSegment(std::int32_t* p) { return GiveValue<std::int32_t>(newSegment_ ? 1 : 0, p); }
HRESULT CStatTank::IsNewTest(std::int32_t* p) { return GiveValue<std::int32_t>(newTest_ ? 1 : 0, p); }

HRESULT CStatTank::GetSegment(std::int32_t Id, LEAKSTATLib::ISegment** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  // Cleared for any id, even 0 or one that is not found.
  newSegment_ = false;
  if (Id == 0) return S_OK;
  const sld::SegmentRecord* s = nullptr;
  // The builder's record is tried first: it is the running or latest segment, which the test need
  // not hold.
  if (engine_.Builder().Record().id == Id) s = &engine_.Builder().Record();
  else s = engine_.Test().SegmentById(Id);
  // An unknown id is not an error: the client gets S_OK with a null pointer and must check the
  // pointer.
  if (!s) return S_OK;
  return HandOut(com::MakeObject<CSegment>(SegmentValuesOf(*s)), pVal);
}

HRESULT CStatTank::GetTest(std::int32_t Id, LEAKSTATLib::ITest** pVal) {
  if (!pVal) return E_POINTER;
  *pVal = nullptr;
  newTest_ = false;
  if (Id == 0) return S_OK;
  const sld::TestRecord* t = nullptr;
  // The engine's current test comes before the last completed one. Older tests are not kept, so
  // their ids give null.
  if (engine_.Test().Record().id == Id) t = &engine_.Test().Record();
  else if (lastTest.id == Id) t = &lastTest;
  if (!t) return S_OK;
  return HandOut(com::MakeObject<CTest>(TestValuesOf(*t, engine_)), pVal);
}

HRESULT CStatTank::LevelToVolume(double Level, double* p) {
  return GiveValue(engine_.Conversion().LevelToVolume(Level), p);
}
HRESULT CStatTank::VolumeToLevel(double Volume, double* p) {
  return GiveValue(engine_.Conversion().VolumeToLevel(Volume), p);
}
HRESULT CStatTank::get_RunningSegmentId(std::int32_t* p) {
  // 0 means that no segment is running.
  return GiveValue<std::int32_t>(engine_.Builder().Running() ? engine_.Builder().Id() : 0, p);
}
HRESULT CStatTank::get_RunningTestId(std::int32_t* p) { return GiveValue<std::int32_t>(engine_.RunningTestId(), p); }
HRESULT CStatTank::get_ManifoldState(std::int32_t* p) { return GiveValue<std::int32_t>(0, p); }
HRESULT CStatTank::get_CreationDateSystem(com::Variant* p) { return GiveDate(creationDateSystem, p); }
HRESULT CStatTank::put_CreationDateSystem(const com::Variant& v) {
  creationDateSystem = DateOf(v);
  return S_OK;
}
HRESULT CStatTank::get_CreationDateUser(com::Variant* p) { return GiveDate(creationDateUser, p); }
HRESULT CStatTank::put_CreationDateUser(const com::Variant& v) {
  creationDateUser = DateOf(v);
  return S_OK;
}
HRESULT CStatTank::get_EvaporationMode(std::int32_t* p) {
  return GiveValue<std::int32_t>(engine_.Config().EvaporationMode(), p);
}
HRESULT CStatTank::put_EvaporationMode(std::int32_t v) {
  engine_.Config().SetEvaporationMode(v);
  return S_OK;
}
HRESULT CStatTank::get_SerializeId(std::int32_t* p) { return GiveValue(serializeId, p); }
HRESULT CStatTank::put_SerializeId(std::int32_t v) { return serializeId = v, S_OK; }

HRESULT CStatTank::GetSegmentBuffer(std::int32_t TestId, LEAKSTATLib::ISegmentBuffer** pVal) {
  // Bound before it is handed out, so the client can ask for the count or reload at once.
  if (buffer_) buffer_->Bind(TestId);
  return HandOut(buffer_, pVal);
}

HRESULT CStatTank::IsReadyForManifoldBrokenTest(std::int32_t* pVal) {
  // With a test minimum of 10 hours the limit is 6: exactly 6 hours is not yet enough, 6.1 is. NaN
  // hours compare false and so count as not ready.
  const bool ready = engine_.GroupId() != 0 &&
                     engine_.Test().Record().totalHours >
                         kManifoldBrokenShare * sld::MinimumTestHours(engine_.LargeCapacity());
  return GiveValue<std::int32_t>(ready ? 1 : 0, pVal);
}

HRESULT CStatTank::Reset() {
  ResetGroup();
  return S_OK;
}

// Also clears the manifold, which the members share, but only when there is a group id and an
// owner to look the group up.
void CStatTank::ResetGroup() {
  auto resetOne = [](sld::EngineTank& t) {
    t.Test().Reset();
    t.Builder().Reset();
    t.Activity().Gap(0.0);
  };
  resetOne(engine_);
  for (sld::EngineTank* link : engine_.Links())
    if (link) resetOne(*link);
  if (engine_.GroupId() != 0 && owner_)
    if (CGroup* group = owner_->GroupById(engine_.GroupId()))
      if (group->Manifold()) group->Manifold()->Reset();
}

void CStatTank::OnSegmentEnd(sld::EngineTank&) {
  // Every member of the group gets this call; the tank that drives the group answers for
  // all of them, so that each member's segment is announced before a reset can clear it.
  if (!engine_.DrivesGroup()) return;
  // Announces this tank's segment, then those of the linked tanks, and only then checks the test.
  SegmentCompleted();
  for (sld::EngineTank* link : engine_.Links())
    if (link) Of(*link).SegmentCompleted();
  TestCompletionCheck();
}

void CStatTank::SegmentCompleted() {
  // The flag and the id are set before the event, so a client that queries the tank inside its
  // handler sees the new segment.
  newSegment_ = true;
  lastSegmentId_ = engine_.Builder().Record().id;
  if (owner_) owner_->FireNewSegment(Id(), lastSegmentId_);
}

void CStatTank::TestCompletionCheck() {
  if (!engine_.Test().Complete()) return;
  newTest_ = true;
  // A copy, because the event handler or the reset below can change the engine's record.
  const sld::TestRecord completed = engine_.Test().Record();
  if (owner_) owner_->FireNewTest(Id(), completed.id);
  // Stored after the event: during it LastTestId still gives the previous test, while GetTest
  // finds the completed one through the engine's record.
  lastTest = completed;
  // A linked tank that does not drive the group stops here, which ends the recursion started
  // below.
  if (!engine_.DrivesGroup()) return;
  for (sld::EngineTank* link : engine_.Links())
    if (link) Of(*link).TestCompletionCheck();
  if (owner_) {
    // One id is drawn for the whole group, after each member has had its check, so their test ids
    // stay equal.
    const int next = owner_->NextTestId();
    engine_.SetRunningTestId(next);
    for (sld::EngineTank* link : engine_.Links())
      if (link) link->SetRunningTestId(next);
  }
  // Decided from this tank's verdict alone; a linked tank's result does not trigger the reset. An
  // inconclusive test with another code leaves the data in place.
  const bool failed = completed.conclusion == sld::kTestFail;
  const bool gainTooHigh =
      completed.conclusion == sld::kTestInconclusive && completed.inconclusiveCode == sld::kTestRateHigh;
  if (owner_ && owner_->LeakAutoReset() && (failed || gainTooHigh)) ResetGroup();
}

}  // namespace zem::leakstat
