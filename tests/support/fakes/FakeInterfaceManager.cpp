/*
 * Answers interface requests by ProgID with objects or makers that a test has offered. Offers go
 * into one table for the whole process, which every instance created by the registered class
 * object reads. A new FakeInterfaceManager empties that table, so only one should be alive at a
 * time, and Register must be called before clients can reach it. The table's lock is not held
 * while a maker runs.
 */
#include "tests/support/fakes/FakeInterfaceManager.h"

#include <map>
#include <mutex>
#include <utility>

#include "common/interfaces/InterfaceManager.h"
#include "platform/com/ComPtr.h"
#include "platform/com/Object.h"

namespace zem::test {
namespace {

struct Offered {
  FakeInterfaceManager::Maker make;
  // Kept apart from the maker, so an offer can be hidden and shown again without being made anew.
  bool withheld = false;
};

// The offers of the live stand-in, read by every object the class object makes.
struct Offers {
  std::mutex lock;
  std::map<std::string, Offered> byProgId;
  // Returned for names that are unknown, withheld or have no maker.
  HRESULT refusal = E_FAIL;
};

// Shared by the whole process, because the class factory creates its objects without any link to
// the test's FakeInterfaceManager.
Offers& TheOffers() {
  static Offers offers;
  return offers;
}

class CFakeInterfaceManager final : public zem::com::Object<CFakeInterfaceManager, IInterfaceManager> {
 public:
  HRESULT GetInterface(const GUID*, IDispatch**) override { return E_NOTIMPL; }
  HRESULT GetInterfaceVB(const zem::com::Bstr& name, IDispatch** out) override {
    *out = nullptr;
    Offers& offers = TheOffers();
    FakeInterfaceManager::Maker make;
    HRESULT refusal;
    {
      std::lock_guard<std::mutex> guard(offers.lock);
      refusal = offers.refusal;
      const auto it = offers.byProgId.find(name.str());
      if (it != offers.byProgId.end() && !it->second.withheld) make = it->second.make;
    }
    // Made without the lock: a maker may create a module, which may ask for another.
    return make ? make(out) : refusal;
  }
  HRESULT get_InterfaceList(zem::com::Variant*) override { return E_NOTIMPL; }
  HRESULT get_SystemState(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT Reload() override { return E_NOTIMPL; }
  HRESULT get_LTNVState(std::int32_t*) override { return E_NOTIMPL; }
  HRESULT get_SystemClass(std::int32_t*) override { return E_NOTIMPL; }

 protected:
  ~CFakeInterfaceManager() override = default;
};

}  // namespace

FakeInterfaceManager::FakeInterfaceManager(HRESULT refusal) {
  Offers& offers = TheOffers();
  std::lock_guard<std::mutex> guard(offers.lock);
  offers.byProgId.clear();
  offers.refusal = refusal;
}

FakeInterfaceManager::~FakeInterfaceManager() {
  // Revoked first, so the class object is withdrawn before the offers disappear.
  Revoke();
  std::map<std::string, Offered> forgotten;
  {
    Offers& offers = TheOffers();
    std::lock_guard<std::mutex> guard(offers.lock);
    forgotten.swap(offers.byProgId);
  }
  // The offered objects are released here, without the lock.
}

bool FakeInterfaceManager::Register() {
  // A nonzero cookie means already registered, so repeated calls succeed without a second
  // registration.
  if (cookie_ != 0) return true;
  return CoRegisterClassObject(CLSID_InterfaceManager, zem::com::ClassFactory<CFakeInterfaceManager>::Instance(),
                               CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE, &cookie_) == S_OK;
}

void FakeInterfaceManager::Revoke() {
  if (cookie_ != 0) CoRevokeClassObject(cookie_);
  cookie_ = 0;
}

void FakeInterfaceManager::Offer(const std::string& progId, IDispatch* object) {
  // The maker captures this reference, which keeps the object alive until the offer is replaced or
  // the table is emptied.
  zem::com::ComPtr<IDispatch> kept(object);
  Offer(progId, [kept](IDispatch** out) {
    return kept ? kept->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(out)) : E_POINTER;
  });
}

void FakeInterfaceManager::Offer(const std::string& progId, Maker make) {
  // Declared before the guard and so destroyed after it: the replaced maker, and any object it
  // holds, is released without the lock.
  Offered previous;
  Offers& offers = TheOffers();
  std::lock_guard<std::mutex> guard(offers.lock);
  Offered& entry = offers.byProgId[progId];
  // Only the maker changes; a withheld name stays withheld after a new offer.
  previous.make = std::exchange(entry.make, std::move(make));
}

void FakeInterfaceManager::Withhold(const std::string& progId, bool withheld) {
  Offers& offers = TheOffers();
  std::lock_guard<std::mutex> guard(offers.lock);
  // A name not yet offered gets an entry without a maker, so it can be withheld in advance.
  offers.byProgId[progId].withheld = withheld;
}

void FakeInterfaceManager::WithholdNone() {
  Offers& offers = TheOffers();
  std::lock_guard<std::mutex> guard(offers.lock);
  for (auto& [progId, entry] : offers.byProgId) entry.withheld = false;
}

bool FakeInterfaceManager::Withheld(const std::string& progId) const {
  Offers& offers = TheOffers();
  std::lock_guard<std::mutex> guard(offers.lock);
  const auto it = offers.byProgId.find(progId);
  return it != offers.byProgId.end() && it->second.withheld;
}

}  // namespace zem::test
