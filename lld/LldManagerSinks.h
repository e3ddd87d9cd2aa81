// The manager's sinks of the probe network host's, the pump line control's and the tank
// inventory's events.
#pragma once

#include <mutex>

#include "common/PNetHostEventsSink.h"
#include "lld/LldManager.h"

namespace zem::lld {

// Each sink forwards to the manager until Detach; a firing under way when the manager
// lets go finishes before Detach returns.
class SinkForward {
 public:
  // The pointer is not owned; it is null after Detach, and from construction on it is read and
  // cleared under mu_.
  explicit SinkForward(CLldManager* m) : m_(m) {}
  void Detach() {
    std::lock_guard lock(mu_);
    m_ = nullptr;
  }

 protected:
  // Runs f on the manager while mu_ is held, which is what makes Detach wait for a running call.
  // Since mu_ is not recursive, f must not lead back to Detach or to another Forward of the same
  // sink on this thread.
  template <class F>
  HRESULT Forward(F f) {
    std::lock_guard lock(mu_);
    // After Detach the event is dropped, yet the source still gets S_OK.
    if (m_) f(*m_);
    return S_OK;
  }

 private:
  std::mutex mu_;
  CLldManager* m_;
};

class CLldManager::PNetSink final : public PNetHostEventsSink<PNetSink>, public SinkForward {
 public:
  explicit PNetSink(CLldManager* m) : SinkForward(m) {}
  HRESULT onDataVLLD(std::int32_t id, std::int32_t status) override {
    return Forward([&](CLldManager& m) { m.OnVlldData(id, status); });
  }

 protected:
  ~PNetSink() override = default;
};

// Passes on OnChange alone; tank and selection events are answered with S_OK and do not reach the
// manager.
class CLldManager::VornSink final : public com::Object<VornSink, _IVORNDEvents>, public SinkForward {
 public:
  explicit VornSink(CLldManager* m) : SinkForward(m) {}
  HRESULT OnChange(std::int32_t id, std::int32_t status) override {
    return Forward([&](CLldManager& m) { m.OnVornChange(id, status); });
  }
  HRESULT OnTank(std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT OnSelect(std::int32_t, std::int32_t) override { return S_OK; }

 protected:
  ~VornSink() override = default;
};

class CLldManager::TankSink final : public com::Object<TankSink, _ITankManagerEvents>, public SinkForward {
 public:
  explicit TankSink(CLldManager* m) : SinkForward(m) {}
  HRESULT NewData(std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT NewConfiguration(std::int32_t, std::int32_t) override { return S_OK; }
  // OnTltRequest just queues the pair and wakes the worker, so mu_ is held only briefly here.
  HRESULT NewTankTLTRequest(std::int32_t tank, std::int32_t type) override {
    return Forward([&](CLldManager& m) { m.OnTltRequest(tank, type); });
  }
  HRESULT NewReport(std::int32_t, std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT NewEndOfPeriodRequest(std::int32_t, std::int32_t) override { return S_OK; }

 protected:
  ~TankSink() override = default;
};

}  // namespace zem::lld
