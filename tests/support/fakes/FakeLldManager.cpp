// A stand-in for the line leak manager ("LldUnit.LldManager", registered under its own
// CLSID): a module of the Run list that answers IsTankActive (DISPID 7) from what the
// test set and fires TankActivity (DISPID 3) from its own thread. Module commands log
// "module LldUnit.LldManager Start(n)" / "Stop(n)" at priority 6.
#include <map>
#include <mutex>

#include "common/interfaces/LldUnit.h"
#include "common/interfaces/ModuleControl.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Module.h"
#include "platform/log/Log.h"
#include "tests/support/fakes/FakeFiringThread.h"
#include "tests/support/fakes/FakeTankPeers.h"
#include "common/interfaces/ModuleControlDescription.h"

namespace zem::test {
namespace {

// The interface describes itself as "ILldManager" although the C++ type has its own name and IID,
// so a caller that looks members up by description finds IsTankActive under
// DISPID_LLDMANAGER_ISTANKACTIVE next to the module control members it inherits.
struct IFakeLldManager : IModuleControl {
  using BaseInterface = IModuleControl;
  static constexpr IID kIid = kFakeLldManagerIid;
  virtual HRESULT IsTankActive(std::int32_t TankId, std::int32_t* pState) = 0;
  static const zem::com::InterfaceInfo& Describe() {
    static const zem::com::InterfaceInfo& info =
        zem::DescribeModuleControl(zem::com::Describer<IFakeLldManager>("ILldManager"))
            .Method<&IFakeLldManager::IsTankActive>(DISPID_LLDMANAGER_ISTANKACTIVE, "IsTankActive",
                                                    {"TankId", "pState"})
            .Done();
    return info;
  }
};

// Describes the events for sinks; the manager does not implement it. FireTankActivity sends by
// DISPID with arguments in the order TankId, bState, so a change to this signature has to be
// repeated there by hand.
struct IFakeLldEvents : IDispatch {
  static constexpr IID kIid = kFakeLldEventsIid;
  virtual HRESULT TankActivity(std::int32_t TankId, std::int32_t bState) = 0;
  static const zem::com::InterfaceInfo& Describe() {
    static const zem::com::InterfaceInfo& info =
        zem::com::Describer<IFakeLldEvents>(kLldManagerEventsName, zem::com::InterfaceKind::Dispatch)
            .Method<&IFakeLldEvents::TankActivity>(DISPID_LLDEVENTS_TANKACTIVITY, "TankActivity",
                                                   {"TankId", "bState"})
            .Done();
    return info;
  }
};

class CFakeLldManager final : public zem::com::Object<CFakeLldManager, IFakeLldManager, IFakeLldControl,
                                                      zem::com::ConnectionPointContainerImpl> {
 public:
  static constexpr bool kPerProcess = true;
  // The connection point is added before anything can be posted, so events_ is set whenever a
  // queued firing runs.
  CFakeLldManager() { events_ = &AddConnectionPoint(kFakeLldEventsIid); }

  HRESULT Reload() override { return S_OK; }
  HRESULT Start(std::int32_t state) override {
    logMessage(LOG_PRI_INFO, "module LldUnit.LldManager Start(%d)", state);
    return S_OK;
  }
  HRESULT Stop(std::int32_t state) override {
    logMessage(LOG_PRI_INFO, "module LldUnit.LldManager Stop(%d)", state);
    return S_OK;
  }
  // A null pointer is refused before the question is recorded. A question answered with the set
  // failure is still recorded, and *state is then left untouched.
  HRESULT IsTankActive(std::int32_t tankId, std::int32_t* state) override {
    if (!state) return E_POINTER;
    std::lock_guard lock(mu_);
    asked_.push_back(tankId);
    if (FAILED(fail_)) return fail_;
    // Uses find rather than operator[], so asking about a tank the test never set answers 0
    // without adding an entry.
    auto it = active_.find(tankId);
    *state = it == active_.end() ? 0 : it->second;
    return S_OK;
  }

  void SetTankActive(std::int32_t tankId, std::int32_t state) override {
    std::lock_guard lock(mu_);
    active_[tankId] = state;
  }
  void FailIsTankActive(HRESULT hr) override {
    std::lock_guard lock(mu_);
    fail_ = hr;
  }
  std::vector<std::int32_t> Asked() override {
    std::lock_guard lock(mu_);
    return asked_;
  }
  // Queues count separate firings and returns without waiting for them; a count of zero or less
  // queues nothing. The state is captured by value and active_ is not changed, so a test that
  // wants IsTankActive to agree must also call SetTankActive.
  void FireTankActivity(std::int32_t tankId, std::int32_t state, int count) override {
    for (int i = 0; i < count; ++i)
      firing_.Post([this, tankId, state] {
        // Fired without holding mu_, so a sink may call IsTankActive from inside its handler
        // without deadlocking.
        const std::size_t ok = events_->Fire(DISPID_LLDEVENTS_TANKACTIVITY,
                                             {zem::com::Variant::I4(tankId), zem::com::Variant::I4(state)});
        // With tank 2, state 1 and a Fire result of 1 the note reads "TankActivity 2 1 -> 1".
        firing_.Note("TankActivity " + std::to_string(tankId) + " " + std::to_string(state) + " -> " +
                     std::to_string(ok));
      });
  }
  bool WaitIdle(std::chrono::milliseconds timeout) override { return firing_.WaitIdle(timeout); }
  std::vector<std::string> Fired() override { return firing_.Fired(); }
  void Reset() override {
    // Waits before taking mu_, since a sink still running may need that lock in IsTankActive, and
    // before ClearFired, so that a firing finished during the wait leaves no note behind.
    firing_.WaitIdle(std::chrono::seconds(10));
    firing_.ClearFired();
    std::lock_guard lock(mu_);
    active_.clear();
    asked_.clear();
    fail_ = S_OK;
  }

 private:
  // Guards active_, asked_ and fail_, which the test's thread and the callers of IsTankActive
  // share.
  std::mutex mu_;
  std::map<std::int32_t, std::int32_t> active_;
  std::vector<std::int32_t> asked_;
  HRESULT fail_ = S_OK;
  zem::com::ConnectionPoint* events_ = nullptr;
  // Declared last and therefore destroyed first, while the members its queued calls use still
  // exist.
  FakeFiringThread firing_;
};

const zem::com::TypeLibInfo& TypeLibrary() {
  // Built once, on the first call. Designated initializers must keep the declaration order of the
  // fields.
  static const zem::com::TypeLibInfo lib{
      .libid = kFakeLldLibId,
      .name = "LLDUNITLib",
      .helpString = "Line leak manager stand-in",
      .interfaces = {&IFakeLldManager::Describe(), &IFakeLldEvents::Describe()},
      .coclasses = {{.clsid = CLSID_LldManager,
                     .name = "LldManager",
                     .description = "LldManager Class",
                     .progId = "LldUnit.LldManager.1",
                     .versionIndependentProgId = kLldManagerProgId,
                     .interfaces = {&IFakeLldManager::Describe()},
                     .sources = {&IFakeLldEvents::Describe()},
                     .classObject = &zem::com::ClassFactory<CFakeLldManager>::Instance}}};
  return lib;
}

}  // namespace
}  // namespace zem::test

ZEM_COM_MODULE(zem::test::TypeLibrary)
