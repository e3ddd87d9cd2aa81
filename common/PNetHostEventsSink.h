// A sink of the probe network host's events for a module that handles some of them: the
// derived class overrides those, every other event is answered S_OK and dropped.
#pragma once

#include <cstdint>

#include "common/interfaces/Pnethub.h"
#include "platform/com/Object.h"

namespace zem {

template <class Derived>
class PNetHostEventsSink : public com::Object<Derived, _IPNetHostEvents> {
 public:
  HRESULT onChange(std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT onDataProbe(std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT onDataSensor(std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT onDataDensity(std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT onDataVLLD(std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT onDataInput(std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT onDataLIM(std::int32_t, std::int32_t) override { return S_OK; }
  HRESULT onDataOutput(std::int32_t, std::int32_t) override { return S_OK; }

 protected:
  ~PNetHostEventsSink() override = default;
};

}  // namespace zem
