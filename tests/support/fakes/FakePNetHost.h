// The test side of the probe network host stand-in (test_fake_pnethost, registered as
// "Pnethub.PNetHost" under the host's own CLSID: one object per process).
//
// In-process, a test creates the host by ProgID as its module under test does and asks it
// for IFakePNetHostControl (a test-only IID), then sets devices and fires events:
//
//   ComPtr<IPNetHost> host;  CreateInstance(kPNetHostProgId, &host);
//   ComPtr<IFakePNetHostControl> fake;  host->QueryInterface(fake.put());
//   host->Start(CMD_INIT); host->Start(CMD_START);      // getters need the started state
//   FakeProbe probe; probe.pnetId = 0x561010; probe.productLevel = 120.5;
//   fake->SetProbe(probe);
//   fake->Fire(DISPID_PNET_ONDATAPROBE, 0x561010, PNET_DATA_FIRST);
//   fake->WaitIdle();                                   // every queued event delivered
//
// Set* take effect at once; Fire and Script are queued and run in order on the fake's own
// firing thread (started by Start(CMD_START), ended by Stop(CMD_STOP)), which fires to
// every sink in connection order with no lock held. To change a value that an earlier
// event's sink still has to read, WaitIdle first, or put both into one Script.
//
// Device objects handed out by IPNetHost are copies of the record at that moment, as the
// real host's are; LIM units, peripherals, inputs and outputs read the record live.
// Puts (LIM registers, enable and relay bits, output states, priorities, firmware and
// discovery requests) are recorded in order, in memory (Puts) and as lines
// "pnethost <put>" in <root>/fake-calls.txt (FakeCallLog.h). The script language and the
// cross-process use are in README.md beside this file.
#pragma once

#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/interfaces/Pnethub.h"

namespace zem::test {

inline constexpr double kFakeNaN = std::numeric_limits<double>::quiet_NaN();

// What RegularProbe and DensityMeter share (DISPIDs 2 to 15 and Class, Velocity,
// ConnectState, LastReadingTime).
struct FakeProbeIdentity {
  std::int32_t pnetId = 0;
  std::string serial, model;
  std::string firmwareVersion, firmwareBuildDate, firmwareBuildId;  // published as given
  double length = kFakeNaN, offset = kFakeNaN;
  std::int32_t floats = 2, thermistors = 5;
  std::array<double, 6> thermistorPosition{kFakeNaN, kFakeNaN, kFakeNaN, kFakeNaN, kFakeNaN, kFakeNaN};
  std::array<double, 6> thermistorOffset{kFakeNaN, kFakeNaN, kFakeNaN, kFakeNaN, kFakeNaN, kFakeNaN};
  double fireLevel = kFakeNaN, windowLevel = kFakeNaN, crossingLevel = kFakeNaN, velocity = kFakeNaN;
  std::int32_t deviceClass = 1, connectState = 1;
  double lastReadingTime = 0;  // DATE
};

struct FakeProbe : FakeProbeIdentity {
  double productLevel = kFakeNaN, secondProductLevel = kFakeNaN, waterLevel = kFakeNaN;
  std::int32_t productStatus = 7, productErrors = 1, productTime = 0;
  std::int32_t waterStatus = 7, waterErrors = 1, waterTime = 0;
  std::array<double, 6> temperature{kFakeNaN, kFakeNaN, kFakeNaN, kFakeNaN, kFakeNaN, kFakeNaN};
  std::int32_t temperatureStatus = 1, temperatureErrors = 0, temperatureTime = 0;
  std::int32_t capability = 0;
  // Comma-separated IRegularProbe properties ("ProductLevel,ConnectState") that answer
  // E_FAIL without writing, as those of a probe whose device was lost.
  std::string failing;
};

struct FakeDensity : FakeProbeIdentity {
  double density = kFakeNaN, densityLevel = kFakeNaN, densityTemperature = kFakeNaN;
  std::int32_t densityStatus = 7, densityErrors = 0, densityTime = 0;
  std::int32_t type = -1;  // 1 ethanol, 0 density, -1 not identified
};

// One channel of a sensor or VLLD sensor. zones holds the stored numbers: a sensor
// publishes zone × 0.0001 (DefinedZoneLevel), a VLLD sensor the number itself
// (ParameterValue).
struct FakeChannel {
  double level = kFakeNaN, tolerance = kFakeNaN;
  std::int32_t status = 1, errors = 0, time = 0, type = 0, unit = 0;
  std::vector<std::int32_t> zones;
  std::string zoneMap;
};

struct FakeSensor {
  std::int32_t pnetId = 0;
  std::string serial, model, unitDescription, firmwareVersion, firmwareBuildDate;
  std::string extraDescription;  // VLLD sensors only
  double inductance = kFakeNaN, capacitance = kFakeNaN, unitTemperature = kFakeNaN;
  std::int32_t deviceClass = 1, connectState = 1;  // a VLLD sensor's class is 3
  double lastReadingTime = 0;
  std::vector<FakeChannel> channels{FakeChannel{}};
};

// A unit: its type letter comes from the PNetID (V, W, B, G: SMPeripherial; I:
// IOPeripherial; P: LMPeripherial). Registers are the LIM's; control is what the last
// put made of the control register.
struct FakeUnit {
  std::int32_t pnetId = 0;
  std::string link = "PNET1", firmwareVersion = " 0.00", hardwareVersion;
  std::int32_t priority = 0;
  std::int32_t failedPolls = 0;  // 4 or more: puts answer E_PENDING, FirmwareVersion E_ACCESSDENIED
  std::int32_t connectors = 0;
  std::vector<std::int32_t> devicesOnConnector;
  std::int32_t inputs = 0, outputs = 0;
  std::int32_t stateRegister = 0, errorRegister = 0, controlRegister = 0;
  std::array<std::int32_t, 4> eventTime{}, errorTime{};
};

struct IFakePNetHostControl : IUnknown {
  // Test-only identity, answered by the stand-in alone.
  static constexpr IID kIid = zem::com::MakeGuid("{7A4C2E91-3B5D-4F60-9E21-8C0D5B6A4F13}");

  // Add or replace a device or unit.
  virtual HRESULT SetProbe(const FakeProbe& probe) = 0;
  virtual HRESULT SetDensity(const FakeDensity& meter) = 0;
  virtual HRESULT SetSensor(const FakeSensor& sensor) = 0;
  virtual HRESULT SetVlld(const FakeSensor& sensor) = 0;
  virtual HRESULT SetUnit(const FakeUnit& unit) = 0;
  // Input: a change from active to inactive sets the toggled flag, as the unit does.
  virtual HRESULT SetInput(std::int32_t pnetId, std::int32_t state) = 0;
  virtual HRESULT SetOutput(std::int32_t pnetId, std::int32_t state) = 0;
  // Copies of the current records; E_INVALIDARG when there is none.
  virtual HRESULT GetProbe(std::int32_t pnetId, FakeProbe* probe) = 0;
  virtual HRESULT GetUnit(std::int32_t pnetId, FakeUnit* unit) = 0;
  // Removes whatever has this PNetID.
  virtual HRESULT Remove(std::int32_t pnetId) = 0;

  // Queues event dispid of _IPNetHostEvents with its two arguments; E_ACCESSDENIED unless
  // the host is started.
  virtual HRESULT Fire(DISPID dispid, std::int32_t first, std::int32_t second) = 0;
  // Queues script lines (README.md) to run in order on the firing thread; E_INVALIDARG
  // (and nothing queued) when a line does not parse.
  virtual HRESULT Script(std::string_view lines) = 0;
  // True once everything queued so far has run and every event has returned.
  virtual bool WaitIdle(std::chrono::milliseconds timeout = std::chrono::seconds(10)) = 0;
  // Events fired so far (each "name pnetid status", ids in hex) in firing order.
  virtual std::vector<std::string> Fired() = 0;

  virtual std::vector<std::string> Puts() = 0;
  virtual void ClearPuts() = 0;
  // Back to a fresh host: stopped (state 0), no devices, sinks, puts or queued events.
  virtual void Reset() = 0;
};

}  // namespace zem::test
