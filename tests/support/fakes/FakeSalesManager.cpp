// A stand-in for the sales manager ("SalesUnit.SalesManager", registered under its own
// CLSID): a module of the Run list whose tank inputs fire the events the sales manager
// fires for them, from its own thread: TankTransaction(TankId, Vend, Totalizer, …) fires
// NewData(TankId, Totalizer, Totalizer, Vend, Vend, 1), TankStatus(TankId, State) fires
// NewStatus(TankId, State). Sale and Status answer from those records. Module commands
// log "module SalesUnit.SalesManager Start(n)" / "Stop(n)" at priority 6.
#include <cmath>
#include <limits>
#include <map>
#include <mutex>

#include "common/interfaces/SalesUnit.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Module.h"
#include "platform/log/Log.h"
#include "tests/support/fakes/FakeFiringThread.h"
#include "tests/support/fakes/FakeTankPeers.h"
#include "platform/com/Describer.h"

namespace zem::test {
namespace {

// The description the stand-in registers for the sales manager's event interface.
struct IFakeSalesEvents : IDispatch {
  // The constructor of CFakeSalesManager opens its connection point under this same IID. The two
  // must stay equal, or sinks that follow the description would ask for a connection point that is
  // not there.
  static constexpr IID kIid = kFakeSalesEventsIid;
  virtual HRESULT NewData(std::int32_t TankId, double Totalizer, double TotalizerComp, double Sale, double SaleComp,
                          std::int32_t DataType) = 0;
  virtual HRESULT NewStatus(std::int32_t TankId, std::int32_t Status) = 0;
  static const zem::com::InterfaceInfo& Describe() {
    using E = IFakeSalesEvents;
    // The parameter names follow the C++ parameter order, and the Fire calls below list their
    // values in that order too. A change to one event has to be made in all three places.
    static const zem::com::InterfaceInfo& info =
        zem::com::Describer<E>(kSalesManagerEventsName, zem::com::InterfaceKind::Dispatch)
            .Method<&E::NewData>(DISPID_SALESEVENTS_NEWDATA, "NewData",
                                 {"TankId", "Totalizer", "TotalizerComp", "Sale", "SaleComp", "DataType"})
            .Method<&E::NewStatus>(DISPID_SALESEVENTS_NEWSTATUS, "NewStatus", {"TankId", "Status"})
            .Done();
    return info;
  }
};

// Keeps one record per tank, written by TankTransaction and TankStatus and read back by Sale and
// Status. Each input stores its record first and then queues the event, so a sink that asks for
// the sale or status while handling the event finds a record already there.
class CFakeSalesManager final : public zem::com::Object<CFakeSalesManager, ISalesManager, IFakeSalesControl,
                                                        zem::com::ConnectionPointContainerImpl> {
 public:
  static constexpr bool kPerProcess = true;
  CFakeSalesManager() { events_ = &AddConnectionPoint(kFakeSalesEventsIid); }

  HRESULT Reload() override { return S_OK; }
  HRESULT Start(std::int32_t state) override {
    logMessage(LOG_PRI_INFO, "module SalesUnit.SalesManager Start(%d)", state);
    return S_OK;
  }
  HRESULT Stop(std::int32_t state) override {
    logMessage(LOG_PRI_INFO, "module SalesUnit.SalesManager Stop(%d)", state);
    return S_OK;
  }
  // The pump, group, protocol and hose members answer E_NOTIMPL and leave their outputs alone.
  // Tank records come only from TankTransaction and TankStatus.
  HRESULT Transaction(std::uint32_t, std::int32_t, std::int32_t, double, double, double, double, double) override {
    return E_NOTIMPL;
  }
  HRESULT PumpStatus(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { return E_NOTIMPL; }
  HRESULT GroupOpen() override { return E_NOTIMPL; }
  HRESULT GroupClose() override { return E_NOTIMPL; }
  HRESULT SetProtocol(std::int32_t) override { return E_NOTIMPL; }
  HRESULT UnsetProtocol(std::int32_t) override { return E_NOTIMPL; }
  HRESULT get_HoseOffset1(std::int32_t, std::int32_t, double*) override { return E_NOTIMPL; }
  HRESULT get_HoseOffset2(std::int32_t, std::int32_t, double*) override { return E_NOTIMPL; }
  HRESULT ChangeHoseOffsets(std::int32_t, std::int32_t, double, double) override { return E_NOTIMPL; }
  HRESULT Sale(std::int32_t tankId, double* totalizer, double* totalizerComp, double* sale, double* saleComp,
               std::int32_t* dataType) override {
    // All five outputs are required, and this is checked before any is written, so E_POINTER
    // leaves every output untouched.
    if (!totalizer || !totalizerComp || !sale || !saleComp || !dataType) return E_POINTER;
    std::lock_guard lock(mu_);
    auto it = tanks_.find(tankId);
    // A record alone is not enough: TankStatus also creates one, with sold still false. Such a
    // tank answers like an unknown one, with NaN totalizers, zero sales, type 0 and S_FALSE.
    const bool known = it != tanks_.end() && it->second.sold;
    *totalizer = *totalizerComp = known ? it->second.totalizer : std::numeric_limits<double>::quiet_NaN();
    *sale = *saleComp = known ? it->second.sale : 0.0;
    *dataType = known ? 1 : 0;
    return known ? S_OK : S_FALSE;
  }
  // An unknown tank gives 3 with S_FALSE. A tank that has had a sale but no TankStatus gives the
  // record's initial 2 with S_OK.
  HRESULT Status(std::int32_t tankId, std::int32_t* status) override {
    if (!status) return E_POINTER;
    std::lock_guard lock(mu_);
    auto it = tanks_.find(tankId);
    *status = it == tanks_.end() ? 3 : it->second.status;
    return it == tanks_.end() ? S_FALSE : S_OK;
  }
  // The last argument is ignored, and the compensated values repeat the plain ones.
  // TankTransaction(5, 12.5, 1000, x) makes Sale(5) answer 1000, 1000, 12.5, 12.5 and 1, and fires
  // NewData with the same values after the tank id.
  HRESULT TankTransaction(std::int32_t tankId, double vend, double totalizer, double) override {
    {
      // The lock covers the record only and is released before the event is queued, so a sink can
      // call Sale or Status without meeting a lock held here.
      std::lock_guard lock(mu_);
      Record& r = tanks_[tankId];
      r.sold = true;
      r.sale = vend;
      r.totalizer = totalizer;
    }
    // The values are captured by copy because the call runs later on the firing thread, when the
    // arguments are gone and the record may already hold a newer sale.
    firing_.Post([this, tankId, vend, totalizer] {
      const std::size_t ok = events_->Fire(DISPID_SALESEVENTS_NEWDATA, {zem::com::Variant::I4(tankId), totalizer,
                                                                         totalizer, vend, vend, zem::com::Variant::I4(1)});
      // Noted after Fire returns, with its count. One sink reached for tank 5 gives "NewData 5 ->
      // 1".
      firing_.Note("NewData " + std::to_string(tankId) + " -> " + std::to_string(ok));
    });
    return S_OK;
  }
  HRESULT TankStatus(std::int32_t tankId, std::int32_t state) override {
    {
      std::lock_guard lock(mu_);
      // Creates the record if there is none and leaves the sale fields as they are.
      tanks_[tankId].status = state;
    }
    firing_.Post([this, tankId, state] {
      const std::size_t ok =
          events_->Fire(DISPID_SALESEVENTS_NEWSTATUS, {zem::com::Variant::I4(tankId), zem::com::Variant::I4(state)});
      firing_.Note("NewStatus " + std::to_string(tankId) + " " + std::to_string(state) + " -> " + std::to_string(ok));
    });
    return S_OK;
  }

  bool WaitIdle(std::chrono::milliseconds timeout) override { return firing_.WaitIdle(timeout); }
  std::vector<std::string> Fired() override { return firing_.Fired(); }
  void Reset() override {
    // Waits before taking mu_: a sink still handling an event may call Sale or Status, which need
    // that lock. The fired notes are cleared after the wait so that late events do not show up in
    // the next test.
    firing_.WaitIdle(std::chrono::seconds(10));
    firing_.ClearFired();
    std::lock_guard lock(mu_);
    tanks_.clear();
  }

 private:
  struct Record {
    bool sold = false;
    double sale = 0, totalizer = 0;
    std::int32_t status = 2;
  };
  // Guards tanks_ only; the firing thread does not take it to fire.
  std::mutex mu_;
  std::map<std::int32_t, Record> tanks_;
  zem::com::ConnectionPoint* events_ = nullptr;
  // Declared last, so it is destroyed first, while the fields its queued calls use still exist.
  FakeFiringThread firing_;
};

const zem::com::TypeLibInfo& TypeLibrary() {
  // IFakeSalesControl is left out of the description, so a client that reads the type library sees
  // only the sales manager's interface and its events.
  static const zem::com::TypeLibInfo lib{
      .libid = kFakeSalesLibId,
      .name = "SALESUNITLib",
      .helpString = "Sales manager stand-in",
      .interfaces = {&ISalesManager::Describe(), &IFakeSalesEvents::Describe()},
      .coclasses = {{.clsid = CLSID_SalesManager,
                     .name = "SalesManager",
                     .description = "SalesManager Class",
                     .progId = "SalesUnit.SalesManager.1",
                     .versionIndependentProgId = kSalesManagerProgId,
                     .interfaces = {&ISalesManager::Describe()},
                     .sources = {&IFakeSalesEvents::Describe()},
                     .classObject = &zem::com::ClassFactory<CFakeSalesManager>::Instance}}};
  return lib;
}

}  // namespace
}  // namespace zem::test

ZEM_COM_MODULE(zem::test::TypeLibrary)
