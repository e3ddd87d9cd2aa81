// A stand-in for the outside site object ("SiteUnit.Site"): a module whose dispatch
// interface has the module commands first and, as its fourth method, State(pOpen), which
// writes the open flag that the test set; event DISPID 1 of _ISiteEvents carries the
// same flag and is fired from the stand-in's own thread.
#include <mutex>

#include "common/interfaces/ModuleControl.h"
#include "common/interfaces/SiteUnit.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Module.h"
#include "platform/log/Log.h"
#include "tests/support/fakes/FakeFiringThread.h"
#include "tests/support/fakes/FakeTankPeers.h"
#include "common/interfaces/ModuleControlDescription.h"

namespace zem::test {
namespace {

// Plays a site whose open flag and failure code are set by the test and read by clients through
// State. FireState queues an event with its own argument and does not change the stored flag, so a
// test that wants the event and State to agree must call SetOpen as well. One mutex guards the
// flag and the failure code, while events go out from the firing thread without it.
struct IFakeSite : IModuleControl {
  using BaseInterface = IModuleControl;
  static constexpr IID kIid = kFakeSiteIid;
  virtual HRESULT State(std::int32_t* pOpen) = 0;
  static const zem::com::InterfaceInfo& Describe() {
    // DescribeModuleControl describes the inherited module commands first, then State is added as
    // 4, the number late-bound callers use.
    static const zem::com::InterfaceInfo& info =
        zem::DescribeModuleControl(zem::com::Describer<IFakeSite>("ISite"))
            .Method<&IFakeSite::State>(4, "State", {"pOpen"})
            .Done();
    return info;
  }
};

class CFakeSite final
    : public zem::com::Object<CFakeSite, IFakeSite, IFakeSiteControl, zem::com::ConnectionPointContainerImpl> {
 public:
  static constexpr bool kPerProcess = true;
  CFakeSite() { events_ = &AddConnectionPoint(_ISiteEvents::kIid); }

  HRESULT Reload() override { return S_OK; }
  HRESULT Start(std::int32_t state) override {
    logMessage(LOG_PRI_INFO, "module SiteUnit.Site Start(%d)", state);
    return S_OK;
  }
  HRESULT Stop(std::int32_t state) override {
    logMessage(LOG_PRI_INFO, "module SiteUnit.Site Stop(%d)", state);
    return S_OK;
  }
  HRESULT State(std::int32_t* open) override {
    if (!open) return E_POINTER;
    std::lock_guard lock(mu_);
    // A failure set by the test wins over the flag and leaves *open unwritten. It stays in force
    // until FailState is given a success code or Reset is called.
    if (FAILED(fail_)) return fail_;
    *open = open_;
    return S_OK;
  }

  void SetOpen(std::int32_t open) override {
    std::lock_guard lock(mu_);
    open_ = open;
  }
  void FailState(HRESULT hr) override {
    std::lock_guard lock(mu_);
    fail_ = hr;
  }
  void FireState(std::int32_t open) override {
    // The flag is captured by copy, so each queued event keeps the value it was asked to send.
    firing_.Post([this, open] {
      const std::size_t ok = events_->Fire(DISPID_SITEEVENTS_STATE, {zem::com::Variant::I4(open)});
      firing_.Note("SiteState " + std::to_string(open) + " -> " + std::to_string(ok));
    });
  }
  bool WaitIdle(std::chrono::milliseconds timeout) override { return firing_.WaitIdle(timeout); }
  std::vector<std::string> Fired() override { return firing_.Fired(); }
  void Reset() override {
    // The wait comes before the lock because a sink handling an event may call State, which needs
    // mu_.
    firing_.WaitIdle(std::chrono::seconds(10));
    firing_.ClearFired();
    std::lock_guard lock(mu_);
    // Back to the initial values of the fields: flag 1 and no failure.
    open_ = 1;
    fail_ = S_OK;
  }

 private:
  std::mutex mu_;
  std::int32_t open_ = 1;
  HRESULT fail_ = S_OK;
  zem::com::ConnectionPoint* events_ = nullptr;
  // Last member, so destroyed before the connection point its queued calls use.
  FakeFiringThread firing_;
};

const zem::com::TypeLibInfo& TypeLibrary() {
  static const zem::com::TypeLibInfo lib{
      .libid = kFakeSiteLibId,
      .name = "SITEUNITLib",
      .helpString = "Site object stand-in",
      .interfaces = {&IFakeSite::Describe(), &_ISiteEvents::Describe()},
      .coclasses = {{.clsid = kFakeSiteClsid,
                     .name = "Site",
                     .description = "Site Class",
                     .progId = "SiteUnit.Site.1",
                     .versionIndependentProgId = kSiteProgId,
                     .interfaces = {&IFakeSite::Describe()},
                     .sources = {&_ISiteEvents::Describe()},
                     .classObject = &zem::com::ClassFactory<CFakeSite>::Instance}}};
  return lib;
}

}  // namespace
}  // namespace zem::test

ZEM_COM_MODULE(zem::test::TypeLibrary)
