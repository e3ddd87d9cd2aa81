// The device and unit objects that the probe network host stand-in hands out.
#pragma once

#include "common/interfaces/Pnethub.h"
#include "platform/com/ComPtr.h"
#include "tests/support/fakes/FakePNetState.h"

namespace zem::test {

// Copies of the record (the values never change afterwards).
zem::com::ComPtr<IRegularProbe> MakeProbeObject(const FakeProbe& probe);
zem::com::ComPtr<IDensityMeter> MakeDensityObject(const FakeDensity& meter);
zem::com::ComPtr<ISensorDevice> MakeSensorObject(const FakeSensor& sensor);
zem::com::ComPtr<IVLLDSensor> MakeVlldObject(const FakeSensor& sensor);
// Live views of the record with this PNetID in state (which outlives them).
zem::com::ComPtr<IInputDevice> MakeInputObject(FakePNetState* state, std::int32_t pnetId);
zem::com::ComPtr<IOutputDevice> MakeOutputObject(FakePNetState* state, std::int32_t pnetId);
// The unit's peripheral object by its type letter (nullptr for a letter without one).
zem::com::ComPtr<IPNetPeripherial> MakePeripherialObject(FakePNetState* state, std::int32_t pnetId);
zem::com::ComPtr<ILMPeripherial> MakeLimObject(FakePNetState* state, std::int32_t pnetId);

}  // namespace zem::test
