// A sensor manager with no sensors, as module tests that run without the host are handed
// it (FakeInterfaceManager.h): its getters answer E_NOTIMPL, NumberOfSensors 0, and the
// test fires NewConfiguration to its sinks.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/interfaces/SensorUnit.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/Object.h"

namespace zem::test {

class CFakeSensorManager final
    : public zem::com::Object<CFakeSensorManager, ISensorManager, zem::com::ConnectionPointContainerImpl> {
 public:
  CFakeSensorManager() { events_ = &AddConnectionPoint(_ISensorManagerEvents::kIid); }
  HRESULT Reload() override { return S_OK; }
  HRESULT Start(std::int32_t) override { return S_OK; }
  HRESULT Stop(std::int32_t) override { return S_OK; }
  HRESULT get_ById(std::int32_t, ISensor**) override { return E_NOTIMPL; }
  HRESULT get_ByAddress(std::uint32_t, ISensor**) override { return E_NOTIMPL; }
  HRESULT get_Sensor(std::int32_t, ISensor**) override { return E_NOTIMPL; }
  HRESULT Data(std::int32_t, ISensorData**) override { return E_NOTIMPL; }
  HRESULT NumberOfSensors(std::int32_t* n) override {
    *n = 0;
    return S_OK;
  }
  HRESULT ChannelData(std::int32_t, std::int32_t, ISensorData**) override { return E_NOTIMPL; }
  // The number of sinks it reached.
  std::size_t FireNewConfiguration(std::int32_t id, std::int32_t status) {
    return events_->Fire(DISPID_SENSOR_NEWCONFIGURATION, {zem::com::Variant(id), zem::com::Variant(status)});
  }

 protected:
  ~CFakeSensorManager() override = default;

 private:
  zem::com::ConnectionPoint* events_ = nullptr;
};

}  // namespace zem::test
