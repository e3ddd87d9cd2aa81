// A stand-in for the tank inventory ("TankUnit.TankManager", registered under its own
// CLSID): module commands, TankByIdVB with ITank copies of the tanks the test set, and
// NewData / NewConfiguration fired from its own thread (FakeTankManager.h).
#include <map>
#include <mutex>

#include "common/interfaces/TankUnit.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Module.h"
#include "tests/support/fakes/FakeFiringThread.h"
#include "tests/support/fakes/FakeTankManager.h"

namespace zem::test {
namespace {

class CFakeTank final : public zem::com::Object<CFakeTank, ITank> {
 public:
  explicit CFakeTank(const FakeTank& t) : t_(t) {}
  HRESULT get_ConfUsePumpData(std::int32_t* p) override { return Out(p, t_.usePumpData); }
  HRESULT get_ConfMaxVolume(double* p) override { return Out(p, t_.maxVolume); }
  HRESULT get_DataStatus(std::uint32_t* p) override { return Out(p, t_.dataStatus); }
  HRESULT get_DataProductLevel(double* p) override { return Out(p, Down() ? kNaN : t_.productLevel); }
  HRESULT get_DataWaterLevel(double* p) override { return Out(p, Down() ? kNaN : t_.waterLevel); }
  HRESULT get_DataGrossTankVolume(double* p) override { return Out(p, Down() ? kNaN : t_.grossTankVolume); }
  HRESULT get_DataWaterVolume(double* p) override { return Out(p, Down() ? kNaN : t_.waterVolume); }
  HRESULT Volume2Level(double volume, double* p) override { return Out(p, volume * t_.levelPerLitre); }
  // Two getters that ITank's C++ form does not carry yet, for callers that read them by
  // DISPID.
  HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD flags, DISPPARAMS* params, VARIANT* result,
                 EXCEPINFO* excep, UINT* argErr) override {
    if ((dispid == kBaseDensity || dispid == kTltType) && (flags & DISPATCH_PROPERTYGET)) {
      if (!result) return E_POINTER;
      zem::com::Variant v = dispid == kBaseDensity ? zem::com::Variant::R8(t_.productBaseDensity)
                                                   : zem::com::Variant::UI4(t_.tltType);
      *static_cast<zem::com::Variant*>(result) = std::move(v);
      return S_OK;
    }
    return Object::Invoke(dispid, riid, lcid, flags, params, result, excep, argErr);
  }

 private:
  ~CFakeTank() override = default;
  static constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  static constexpr DISPID kBaseDensity = 64;
  static constexpr DISPID kTltType = 92;
  bool Down() const { return (t_.dataStatus & 0x1) != 0; }
  template <class T>
  static HRESULT Out(T* p, T v) {
    if (!p) return E_POINTER;
    *p = v;
    return S_OK;
  }
  FakeTank t_;
};

class CFakeTankManager final : public zem::com::Object<CFakeTankManager, ITankManager, IFakeTankManagerControl,
                                                       zem::com::ConnectionPointContainerImpl> {
 public:
  static constexpr bool kPerProcess = true;
  CFakeTankManager() { events_ = &AddConnectionPoint(_ITankManagerEvents::kIid); }

  HRESULT Reload() override { return S_OK; }
  HRESULT Start(std::int32_t state) override {
    std::lock_guard lock(mu_);
    if (state == CMD_INIT) state_ = 1;
    else if (state == CMD_START) state_ = 2;
    return S_OK;
  }
  HRESULT Stop(std::int32_t state) override {
    std::lock_guard lock(mu_);
    state_ = state == CMD_STOP ? 1 : 0;
    return S_OK;
  }
  HRESULT get_TankByIdVB(std::int32_t id, ITank** pp) override {
    if (!pp) return E_POINTER;
    *pp = nullptr;
    std::lock_guard lock(mu_);
    ++reads_;
    if (state_ != 2) return E_ACCESSDENIED;
    auto it = tanks_.find(id);
    if (it == tanks_.end()) return E_FAIL;
    zem::com::ComPtr<CFakeTank> copy(new CFakeTank(it->second));
    return copy->QueryInterface(ITank::kIid, reinterpret_cast<void**>(pp));
  }

  void SetTank(const FakeTank& tank) override {
    std::lock_guard lock(mu_);
    tanks_[tank.id] = tank;
  }
  void RemoveTank(std::int32_t id) override {
    std::lock_guard lock(mu_);
    tanks_.erase(id);
  }
  int TankReads() override {
    std::lock_guard lock(mu_);
    return reads_;
  }
  void FireNewData(std::int32_t tankId, std::int32_t status) override {
    Post(DISPID_TANKEVENTS_NEWDATA, "NewData", tankId, status);
  }
  void FireNewConfiguration(std::int32_t tankId, std::int32_t status) override {
    Post(DISPID_TANKEVENTS_NEWCONFIGURATION, "NewConfiguration", tankId, status);
  }
  void FireNewTankTLTRequest(std::int32_t tankId, std::int32_t type) override {
    Post(DISPID_TANKEVENTS_NEWTANKTLTREQUEST, "NewTankTLTRequest", tankId, type);
  }
  bool WaitIdle(std::chrono::milliseconds timeout) override { return firing_.WaitIdle(timeout); }
  std::vector<std::string> Fired() override { return firing_.Fired(); }
  void Reset() override {
    firing_.WaitIdle(std::chrono::seconds(10));
    firing_.ClearFired();
    std::lock_guard lock(mu_);
    tanks_.clear();
    reads_ = 0;
    state_ = 0;
  }

 private:
  void Post(DISPID dispid, const char* name, std::int32_t tankId, std::int32_t status) {
    firing_.Post([this, dispid, name, tankId, status] {
      const std::size_t ok =
          events_->Fire(dispid, {zem::com::Variant::I4(tankId), zem::com::Variant::I4(status)});
      firing_.Note(std::string(name) + " " + std::to_string(tankId) + " " + std::to_string(status) + " -> " +
                   std::to_string(ok));
    });
  }

  std::mutex mu_;
  std::map<std::int32_t, FakeTank> tanks_;
  int reads_ = 0;
  int state_ = 0;
  zem::com::ConnectionPoint* events_ = nullptr;
  FakeFiringThread firing_;
};

const zem::com::TypeLibInfo& TypeLibrary() {
  static const zem::com::TypeLibInfo lib{
      .libid = kFakeTankUnitLibId,
      .name = "TANKUNITLib",
      .helpString = "Tank inventory stand-in",
      .interfaces = {&ITankManager::Describe(), &ITank::Describe(), &_ITankManagerEvents::Describe()},
      .coclasses = {{.clsid = CLSID_TankManager,
                     .name = "TankManager",
                     .description = "TankManager Class",
                     .progId = "TankUnit.TankManager.1",
                     .versionIndependentProgId = kTankManagerProgId,
                     .interfaces = {&ITankManager::Describe()},
                     .sources = {&_ITankManagerEvents::Describe()},
                     .classObject = &zem::com::ClassFactory<CFakeTankManager>::Instance}}};
  return lib;
}

}  // namespace
}  // namespace zem::test

ZEM_COM_MODULE(zem::test::TypeLibrary)
