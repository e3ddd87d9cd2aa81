// The manager's sinks of the probe network host's and the tank inventory's events.
#pragma once

#include <mutex>

#include "common/PNetHostEventsSink.h"
#include "pumpline/Vornd.h"

namespace zem::vorn {

// The sinks forward to the manager until Detach; a firing that is under way when the
// manager lets go finishes before Detach returns.
class CVORND::PNetSink final : public PNetHostEventsSink<PNetSink> {
 public:
  explicit PNetSink(CVORND* m) : m_(m) {}
  void Detach() {
    std::lock_guard lock(mu_);
    m_ = nullptr;
  }
  HRESULT onDataLIM(std::int32_t PNetID, std::int32_t status) override {
    std::lock_guard lock(mu_);
    if (m_) m_->OnLimData(PNetID, status);
    return S_OK;
  }

 protected:
  ~PNetSink() override = default;

 private:
  std::mutex mu_;
  CVORND* m_;
};

class CVORND::TankSink final : public com::Object<TankSink, _ITankManagerEvents> {
 public:
  explicit TankSink(CVORND* m) : m_(m) {}
  void Detach() {
    std::lock_guard lock(mu_);
    m_ = nullptr;
  }
  HRESULT NewData(std::int32_t TankId, std::int32_t Status) override {
    std::lock_guard lock(mu_);
    if (m_) m_->OnTankData(TankId, Status);
    return S_OK;
  }
  HRESULT NewConfiguration(std::int32_t TankId, std::int32_t Status) override {
    std::lock_guard lock(mu_);
    if (m_) m_->OnConfTank(TankId, Status);
    return S_OK;
  }
  HRESULT NewTankTLTRequest(std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT NewReport(std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT NewEndOfPeriodRequest(std::int32_t, std::int32_t) override { return S_OK; }

 protected:
  ~TankSink() override = default;

 private:
  std::mutex mu_;
  CVORND* m_;
};

}  // namespace zem::vorn
