// The manager's sinks of the probe network host's, the pump line control's and the tank
// inventory's events.
#pragma once

#include <mutex>

#include "lld/LldManager.h"

namespace zem::lld {

// Each sink forwards to the manager until Detach; a firing under way when the manager
// lets go finishes before Detach returns.
template <class Derived, class Events>
class SinkBase : public com::Object<Derived, Events> {
 public:
  explicit SinkBase(CLldManager* m) : m_(m) {}
  void Detach() {
    std::lock_guard lock(mu_);
    m_ = nullptr;
  }

 protected:
  template <class F>
  HRESULT Forward(F f) {
    std::lock_guard lock(mu_);
    if (m_) f(*m_);
    return S_OK;
  }

 private:
  std::mutex mu_;
  CLldManager* m_;
};

class CLldManager::PNetSink final : public SinkBase<PNetSink, _IPNetHostEvents> {
 public:
  using SinkBase::SinkBase;
  HRESULT onChange(std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT onDataProbe(std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT onDataSensor(std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT onDataDensity(std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT onDataVLLD(std::int32_t id, std::int32_t status) override {
    return Forward([&](CLldManager& m) { m.OnVlldData(id, status); });
  }
  HRESULT onDataInput(std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT onDataLIM(std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT onDataOutput(std::int32_t, std::int32_t) override { return S_OK; }

 protected:
  ~PNetSink() override = default;
};

class CLldManager::VornSink final : public SinkBase<VornSink, _IVORNDEvents> {
 public:
  using SinkBase::SinkBase;
  HRESULT OnChange(std::int32_t id, std::int32_t status) override {
    return Forward([&](CLldManager& m) { m.OnVornChange(id, status); });
  }
  HRESULT OnTank(std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT OnSelect(std::int32_t, std::int32_t) override { return S_OK; }

 protected:
  ~VornSink() override = default;
};

class CLldManager::TankSink final : public SinkBase<TankSink, _ITankManagerEvents> {
 public:
  using SinkBase::SinkBase;
  HRESULT NewData(std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT NewConfiguration(std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT NewTankTLTRequest(std::int32_t tank, std::int32_t type) override {
    return Forward([&](CLldManager& m) { m.OnTltRequest(tank, type); });
  }
  HRESULT NewReport(std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT NewEndOfPeriodRequest(std::int32_t, std::int32_t) override { return S_OK; }

 protected:
  ~TankSink() override = default;
};

}  // namespace zem::lld
