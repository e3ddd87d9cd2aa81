// What the kx4 tests share: frames as a client builds them, and the test's own sales
// manager that records the pump data claim and the pump status calls.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/interfaces/SalesUnit.h"
#include "platform/com/Object.h"

namespace zem::protocols::test {

// STX, the data, ETX and the block check (plus delta, for a wrong one).
inline std::string Kx4Frame(const std::string& data, int delta = 0) {
  std::string frame = "\x02" + data + "\x03";
  unsigned char check = 0;
  // The check is the XOR of STX, the data and ETX, taken before it is appended itself. For "S0103"
  // that is 02^53^30^31^30^33^03 = 50 hex.
  for (unsigned char c : frame) check ^= c;
  // The sum is an int and is cut back to one byte, so FF hex with a delta of 1 becomes 00.
  frame += static_cast<char>(static_cast<unsigned char>(check + delta));
  return frame;
}

// One sales manager per process, as the real one: SetProtocol admits one claim.
class CRecordingSalesManager final : public zem::com::Object<CRecordingSalesManager, ISalesManager> {
 public:
  // The module commands succeed but leave no entry in the call list.
  HRESULT Reload() override { return S_OK; }
  HRESULT Start(std::int32_t) override { return S_OK; }
  HRESULT Stop(std::int32_t) override { return S_OK; }
  HRESULT Transaction(std::uint32_t, std::int32_t, std::int32_t, double, double, double, double, double) override {
    return E_NOTIMPL;
  }
  HRESULT PumpStatus(std::int32_t pump, std::int32_t status, std::int32_t hose, std::int32_t hoseStatus) override {
    Note("PumpStatus " + std::to_string(pump) + " " + std::to_string(status) + " " + std::to_string(hose) + " " +
         std::to_string(hoseStatus));
    return S_OK;
  }
  HRESULT Sale(std::int32_t, double*, double*, double*, double*, std::int32_t*) override { return E_NOTIMPL; }
  HRESULT Status(std::int32_t, std::int32_t*) override { return E_NOTIMPL; }
  HRESULT TankTransaction(std::int32_t, double, double, double) override { return E_NOTIMPL; }
  HRESULT TankStatus(std::int32_t, std::int32_t) override { return E_NOTIMPL; }
  HRESULT GroupOpen() override { return E_NOTIMPL; }
  HRESULT GroupClose() override { return E_NOTIMPL; }
  // A type other than 0 or 1 is turned away before anything is recorded. After SetProtocol(0) the
  // list holds "SetProtocol 0 ok"; a second claim, even of the same type, adds a "refused" entry
  // and gets E_ACCESSDENIED.
  HRESULT SetProtocol(std::int32_t type) override {
    if (type != 0 && type != 1) return E_INVALIDARG;
    std::lock_guard lock(mu_);
    const HRESULT hr = claim_ >= 0 ? E_ACCESSDENIED : S_OK;
    if (hr == S_OK) claim_ = type;
    calls_.push_back("SetProtocol " + std::to_string(type) + (hr == S_OK ? " ok" : " refused"));
    return hr;
  }
  // Releases the claim when the type matches it: with type 0 claimed, 1 gets E_INVALIDARG and the
  // claim stays. The entry is added either way and does not tell the outcome.
  HRESULT UnsetProtocol(std::int32_t type) override {
    std::lock_guard lock(mu_);
    const HRESULT hr = claim_ == type ? S_OK : E_INVALIDARG;
    if (hr == S_OK) claim_ = -1;
    calls_.push_back("UnsetProtocol " + std::to_string(type));
    return hr;
  }
  HRESULT get_HoseOffset1(std::int32_t, std::int32_t, double*) override { return E_NOTIMPL; }
  HRESULT get_HoseOffset2(std::int32_t, std::int32_t, double*) override { return E_NOTIMPL; }
  HRESULT ChangeHoseOffsets(std::int32_t, std::int32_t, double, double) override { return E_NOTIMPL; }

  // Returns a copy made under the lock, so a test can look at it while other threads go on
  // recording.
  std::vector<std::string> Calls() {
    std::lock_guard lock(mu_);
    return calls_;
  }
  // Empties the list but leaves a claim in force.
  void ClearCalls() {
    std::lock_guard lock(mu_);
    calls_.clear();
  }

 protected:
  ~CRecordingSalesManager() override = default;

 private:
  // Takes mu_, which is not recursive, so it must not be called with the lock held; SetProtocol
  // and UnsetProtocol therefore append their entries directly.
  void Note(std::string call) {
    std::lock_guard lock(mu_);
    calls_.push_back(std::move(call));
  }
  std::mutex mu_;
  std::vector<std::string> calls_;
  // -1 means unclaimed, because 0 is a valid type.
  std::int32_t claim_ = -1;
};

}  // namespace zem::protocols::test
