// The probe network host stand-in as a module under test meets it in-process: created by
// ProgID, driven through IPNetHost and the device interfaces, events from its own thread.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "common/PNetDataStatus.h"
#include "platform/com/Activation.h"
#include "platform/com/ConnectionPoint.h"
#include "platform/com/SafeArray.h"
#include "platform/os/Registry.h"
#include "tests/support/LogCollector.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/fakes/FakePNetHost.h"
#include "tests/support/fakes/tests/PNetHostSink.h"

namespace zem::test {
namespace {

using zem::com::Bstr;
using zem::com::ComPtr;
using zem::com::Variant;
using namespace zem::pnet;

constexpr std::int32_t kProbe = 0x561010;  // V1, device 1
// An id begins with the ASCII code of the unit's letter, followed by its address: 0x56 is 'V',
// 0x50 is 'P' and 0x49 is 'I'. So 0x561011 belongs to V1, while 0x562020 and 0x562030 belong to
// V2.
constexpr std::int32_t kDensity = 0x561011;
constexpr std::int32_t kSensor = 0x562020;
constexpr std::int32_t kVlld = 0x562030;
constexpr std::int32_t kLim = 0x501000;    // P1
constexpr std::int32_t kIoUnit = 0x491000;  // I1
constexpr std::int32_t kInput = 0x491100;
constexpr std::int32_t kOutput = 0x491200;

class FakePNetHostTest : public ::testing::Test {
 protected:
  // Registration comes first because CreateInstance looks the class up by its ProgID. The control
  // interface is queried from the host object itself, so what is set through fake_ shows up
  // through host_.
  void SetUp() override {
    ASSERT_TRUE(RegisterModules(root_, {"test_fake_pnethost"}));
    ASSERT_EQ(zem::com::CreateInstance(kPNetHostProgId, &host_), S_OK);
    ASSERT_EQ(host_->QueryInterface(fake_.put()), S_OK);
    fake_->Reset();  // one object per process: the tests before may have left state
  }
  // fake_ is null if SetUp stopped early. The reset needs the pointer, so it precedes the
  // releases; it also drops the sinks that tests leave connected.
  void TearDown() override {
    if (fake_) fake_->Reset();
    fake_ = nullptr;
    host_ = nullptr;
    zem::os::CloseRegistryStore();
  }
  // The two commands must come in this order, as a start without the init is refused with
  // kPNetWrongState. A failed ASSERT here leaves only this helper, so the calling test goes on
  // with the failure recorded.
  void Started() {
    ASSERT_EQ(host_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(host_->Start(CMD_START), S_OK);
  }
  // The cookie is dropped, so no test can unadvise this sink: the connection lasts until the next
  // Reset. Without a counter the sink gives each of its events the order 0.
  ComPtr<PNetHostSink> Advise(std::atomic<int>* counter = nullptr) {
    ComPtr<PNetHostSink> sink(new PNetHostSink(counter));
    DWORD cookie = 0;
    EXPECT_EQ(zem::com::AdviseSink(host_.get(), sink->Identity(), _IPNetHostEvents::kIid, &cookie), S_OK);
    return sink;
  }
  // Takes a list property apart. The variant must hold an array of variants with a VT_I4 in each;
  // a null array pointer counts as an empty list.
  static std::vector<std::int32_t> Ids(const Variant& list) {
    std::vector<std::int32_t> ids;
    EXPECT_EQ(list.vt(), VT_ARRAY | VT_VARIANT);
    if (!list.parray()) return ids;
    for (std::size_t i = 0; i < list.parray()->TotalElements(); ++i) {
      EXPECT_EQ(list.parray()->At(i).vt(), VT_I4);
      ids.push_back(list.parray()->At(i).i4());
    }
    return ids;
  }

  TempRoot root_;
  ComPtr<IPNetHost> host_;
  ComPtr<IFakePNetHostControl> fake_;
};

TEST_F(FakePNetHostTest, OneObjectPerProcessWithTheHostsModuleStates) {
  ComPtr<IPNetHost> again;
  ASSERT_EQ(zem::com::CreateInstance(kPNetHostProgId, &again), S_OK);
  // COM promises a stable pointer only for IUnknown, so identity is compared through that
  // interface and not through the two IPNetHost pointers.
  ComPtr<IUnknown> a, b;
  ASSERT_EQ(host_->QueryInterface(IID_IUnknown, a.put_void()), S_OK);
  ASSERT_EQ(again->QueryInterface(IID_IUnknown, b.put_void()), S_OK);
  EXPECT_EQ(a.get(), b.get());

  FakeProbe probe;
  probe.pnetId = kProbe;
  // The control interface accepts values before the host is started; the reads and the fire below
  // are still refused, although the probe exists.
  ASSERT_EQ(fake_->SetProbe(probe), S_OK);
  ComPtr<IRegularProbe> object;
  EXPECT_EQ(host_->get_RegularProbe(kProbe, object.put()), E_ACCESSDENIED);
  EXPECT_EQ(fake_->Fire(DISPID_PNET_ONDATAPROBE, kProbe, PNET_DATA_FIRST), E_ACCESSDENIED);
  Variant list;
  EXPECT_EQ(host_->get_PeripherialList(&list), E_ACCESSDENIED);

  // The states run init, start, stop, fini. A command out of turn returns kPNetWrongState and
  // changes nothing, as the right command still succeeds after each refusal.
  EXPECT_EQ(host_->Start(CMD_START), kPNetWrongState);
  EXPECT_EQ(host_->Start(CMD_INIT), S_OK);
  EXPECT_EQ(host_->Start(CMD_START), S_OK);
  EXPECT_EQ(host_->Start(CMD_INIT), kPNetWrongState);
  EXPECT_EQ(host_->Stop(CMD_FINI), kPNetWrongState);
  EXPECT_EQ(host_->get_RegularProbe(kProbe, object.put()), S_OK);
  EXPECT_EQ(host_->Stop(CMD_STOP), S_OK);
  EXPECT_EQ(host_->Stop(CMD_STOP), kPNetWrongState);
  EXPECT_EQ(host_->Stop(CMD_FINI), S_OK);

  // The module commands through Invoke, as the service host gives them.
  EXPECT_EQ(zem::com::InvokeMethod(host_.get(), DISPID_MODULE_START, {Variant::I4(CMD_INIT)}), S_OK);
  EXPECT_EQ(zem::com::InvokeMethod(host_.get(), DISPID_MODULE_START, {Variant::I4(CMD_START)}), S_OK);
  // The stop that follows succeeds, so a reload leaves the module started.
  EXPECT_EQ(zem::com::InvokeMethod(host_.get(), DISPID_MODULE_RELOAD, {}), S_OK);
  EXPECT_EQ(zem::com::InvokeMethod(host_.get(), DISPID_MODULE_STOP, {Variant::I4(CMD_STOP)}), S_OK);
}

TEST_F(FakePNetHostTest, HandsOutTheValuesSetAsCopiesOfThatMoment) {
  Started();
  FakeProbe probe;
  probe.pnetId = kProbe;
  probe.serial = "123456";
  probe.productLevel = 120.5;
  probe.secondProductLevel = 120.25;
  probe.waterLevel = 3.5;
  probe.productStatus = 0;
  // Six temperatures fill indexes 0 to 5, so index 2 reads 16.5 and index 6 is refused below.
  probe.temperature = {15.5, 16, 16.5, 17, 17.5, kFakeNaN};
  probe.connectState = 1;
  probe.capability = 7;
  ASSERT_EQ(fake_->SetProbe(probe), S_OK);

  ComPtr<IRegularProbe> object;
  ASSERT_EQ(host_->get_RegularProbe(kProbe, object.put()), S_OK);
  double level = 0, temperature = 0;
  std::int32_t status = -1, capability = 0;
  Bstr serial;
  // Index 0 reads productLevel and index 2 reads secondProductLevel; index 3 is out of range.
  EXPECT_EQ(object->get_ProductLevel(0, &level), S_OK);
  EXPECT_EQ(level, 120.5);
  EXPECT_EQ(object->get_ProductLevel(2, &level), S_OK);
  EXPECT_EQ(level, 120.25);
  EXPECT_EQ(object->get_ProductLevel(3, &level), E_INVALIDARG);
  EXPECT_EQ(object->get_Temperature(2, &temperature), S_OK);
  EXPECT_EQ(temperature, 16.5);
  EXPECT_EQ(object->get_Temperature(6, &temperature), E_INVALIDARG);
  EXPECT_EQ(object->get_ProductStatusCode(&status), S_OK);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(object->get_Capability(&capability), S_OK);
  EXPECT_EQ(capability, 7);
  EXPECT_EQ(object->get_Serial(&serial), S_OK);
  EXPECT_EQ(serial.str(), "123456");

  // The same through Invoke: RegularProbe (8) of the host, then ProductLevel (16).
  Variant dispatch, value;
  ASSERT_EQ(zem::com::InvokeGet(host_.get(), 8, &dispatch, {Variant::I4(kProbe)}), S_OK);
  ASSERT_EQ(dispatch.vt(), VT_DISPATCH);
  ASSERT_EQ(zem::com::InvokeGet(dispatch.pdispVal(), 16, &value, {Variant::I4(0)}), S_OK);
  EXPECT_EQ(value.r8(), 120.5);

  // A new value reaches objects made afterwards; the one made before keeps its copy.
  probe.productLevel = 99.0;
  ASSERT_EQ(fake_->SetProbe(probe), S_OK);
  EXPECT_EQ(object->get_ProductLevel(0, &level), S_OK);
  EXPECT_EQ(level, 120.5);
  ComPtr<IRegularProbe> later;
  ASSERT_EQ(host_->get_RegularProbe(kProbe, later.put()), S_OK);
  EXPECT_EQ(later->get_ProductLevel(0, &level), S_OK);
  EXPECT_EQ(level, 99.0);

  FakeDensity meter;
  meter.pnetId = kDensity;
  meter.density = 0.8;
  meter.densityStatus = 0;
  ASSERT_EQ(fake_->SetDensity(meter), S_OK);
  ComPtr<IDensityMeter> density;
  ASSERT_EQ(host_->get_DensityMeter(kDensity, density.put()), S_OK);
  double g = 0;
  EXPECT_EQ(density->get_Density(&g), S_OK);
  EXPECT_EQ(g, 0.8);

  LogCollector log;
  ASSERT_TRUE(log.Ok());
  ComPtr<IRegularProbe> none;
  // An id nobody set gives E_NOINTERFACE, leaves the pointer null and logs the id in hex without a
  // prefix.
  EXPECT_EQ(host_->get_RegularProbe(0x561020, none.put()), E_NOINTERFACE);
  EXPECT_FALSE(none);
  EXPECT_TRUE(log.WaitFor("pnethub: request unknown probe: 561020"));
  ComPtr<IVLLDProbe> vlldProbe;
  // The kinds of device are kept apart: this id is known, but as a regular probe, so asking for it
  // as a VLLD probe finds nothing.
  EXPECT_EQ(host_->get_VLLDProbe(kProbe, vlldProbe.put()), E_NOINTERFACE);

  Variant list;
  ASSERT_EQ(host_->get_RegularProbeList(&list), S_OK);
  EXPECT_EQ(Ids(list), std::vector<std::int32_t>{kProbe});
  ASSERT_EQ(host_->get_VLLDProbeList(&list), S_OK);
  // With no device of the kind the property still returns an array variant, which Ids checks, only
  // without elements.
  EXPECT_TRUE(Ids(list).empty());
}

TEST_F(FakePNetHostTest, SensorChannelsAndVlldParameters) {
  Started();
  FakeSensor sensor;
  sensor.pnetId = kSensor;
  sensor.model = "47-5810-KQ-1";
  // Channels count from 0, so two entries give channels 0 and 1. Only channel 1 is filled in, and
  // it is the one read below.
  sensor.channels.resize(2);
  sensor.channels[1].level = 2.5;
  sensor.channels[1].status = 0;
  sensor.channels[1].zones = {15000, 30000};
  sensor.channels[1].zoneMap = "10";
  ASSERT_EQ(fake_->SetSensor(sensor), S_OK);
  FakeSensor vlld;
  vlld.pnetId = kVlld;
  vlld.deviceClass = 3;
  vlld.channels.resize(2);
  vlld.channels[1].level = 812;
  vlld.channels[1].zones = {11, 12, 40000, 50000};
  ASSERT_EQ(fake_->SetVlld(vlld), S_OK);

  ComPtr<ISensorDevice> device;
  ASSERT_EQ(host_->get_SensorDevice(kSensor, device.put()), S_OK);
  std::int32_t channels = 0, zones = 0, status = -1;
  EXPECT_EQ(device->get_NumberOfChannels(&channels), S_OK);
  EXPECT_EQ(channels, 2);
  ComPtr<ISensorDeviceData> data;
  // A channel that does not exist gives E_NOINTERFACE, since an object was asked for; a zone index
  // out of range gives E_INVALIDARG.
  EXPECT_EQ(device->get_SensorData(2, data.put()), E_NOINTERFACE);
  ASSERT_EQ(device->get_SensorData(1, data.put()), S_OK);
  device = nullptr;  // the channel object keeps the copy alive
  double level = 0, zone = 0;
  EXPECT_EQ(data->get_SignalLevel(&level), S_OK);
  EXPECT_EQ(level, 2.5);
  EXPECT_EQ(data->get_SignalStatusCode(&status), S_OK);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(data->get_NumberOfDefinedZones(&zones), S_OK);
  EXPECT_EQ(zones, 2);
  EXPECT_EQ(data->get_DefinedZoneLevel(1, &zone), S_OK);
  // Zones are set as integers and read back divided by 10000: zone 1 was set to 30000 and reads
  // 3.0. The comparison allows for rounding in that scaling.
  EXPECT_DOUBLE_EQ(zone, 3.0);
  EXPECT_EQ(data->get_DefinedZoneLevel(2, &zone), E_INVALIDARG);

  ComPtr<IVLLDSensor> lld;
  ASSERT_EQ(host_->get_VLLDSensor(kVlld, lld.put()), S_OK);
  ComPtr<IVLLDData> flow;
  ASSERT_EQ(lld->get_Data(1, flow.put()), S_OK);
  std::int32_t count = 0, param = 0, deviceClass = 0;
  EXPECT_EQ(lld->get_Class(&deviceClass), S_OK);
  EXPECT_EQ(deviceClass, 3);
  EXPECT_EQ(flow->get_NumberOfParameters(&count), S_OK);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(flow->get_ParameterValue(2, &param), S_OK);
  EXPECT_EQ(param, 40000);  // raw, where a sensor's zone would be scaled
  EXPECT_EQ(flow->get_ParameterValue(4, &param), E_INVALIDARG);

  Variant list;
  // Sensors and VLLD sensors are both set from a FakeSensor, but SetSensor and SetVlld feed
  // separate lists, so each id shows up in just one of them.
  ASSERT_EQ(host_->get_SensorDeviceList(&list), S_OK);
  EXPECT_EQ(Ids(list), std::vector<std::int32_t>{kSensor});
  ASSERT_EQ(host_->get_VLLDSensorList(&list), S_OK);
  EXPECT_EQ(Ids(list), std::vector<std::int32_t>{kVlld});
}

TEST_F(FakePNetHostTest, LimUnitsReadTheirRegistersAndRecordEveryPut) {
  Started();
  FakeUnit lim;
  lim.pnetId = kLim;
  // 0x0884 is 0x800 + 0x80 + 0x04, one bit for each of the three states expected to read 1 in the
  // table below.
  lim.stateRegister = 0x0884;  // line 0 on, line 0 enabled, relay 1 on
  lim.errorRegister = 0x80;
  ASSERT_EQ(fake_->SetUnit(lim), S_OK);
  FakeUnit probeUnit;
  probeUnit.pnetId = 0x561000;
  ASSERT_EQ(fake_->SetUnit(probeUnit), S_OK);

  ComPtr<ILMPeripherial> unit;
  ASSERT_EQ(host_->get_LMPeripherial(kLim, unit.put()), S_OK);
  // One row per read: the getter as a member pointer, the line or relay number and the expected
  // bit. This lets one loop check three getters with the same signature.
  struct Case {
    HRESULT (ILMPeripherial::*get)(std::uint32_t, std::int32_t*);
    std::uint32_t line;
    std::int32_t expected;
  };
  for (const Case& c : {Case{&ILMPeripherial::get_LineState, 0, 1}, Case{&ILMPeripherial::get_LineState, 1, 0},
                        Case{&ILMPeripherial::get_EnableBit, 0, 1}, Case{&ILMPeripherial::get_EnableBit, 1, 0},
                        Case{&ILMPeripherial::get_RelayState, 1, 1}, Case{&ILMPeripherial::get_RelayState, 0, 0}}) {
    // Starts at -1, which is no valid answer, so a getter that returned S_OK without writing would
    // fail the comparison.
    std::int32_t v = -1;
    EXPECT_EQ((unit.get()->*c.get)(c.line, &v), S_OK);
    EXPECT_EQ(v, c.expected) << c.line;
  }
  std::int32_t v = 0;
  EXPECT_EQ(unit->get_LineState(4, &v), E_INVALIDARG);
  EXPECT_EQ(unit->get_ErrorRegister(&v), S_OK);
  EXPECT_EQ(v, 0x80);

  EXPECT_EQ(unit->put_RelayState(2, 1), S_OK);
  EXPECT_EQ(unit->put_EnableBit(1, 1), S_OK);
  EXPECT_EQ(unit->put_RelayState(2, 0), S_OK);
  // Relay 4 is out of range. The refused put must leave no trace, which is why only three entries
  // are expected in Puts.
  EXPECT_EQ(unit->put_RelayState(4, 1), E_INVALIDARG);
  const std::vector<std::string> puts{"LIM 501000 RelayState 2 1", "LIM 501000 EnableBit 1 1",
                                      "LIM 501000 RelayState 2 0"};
  EXPECT_EQ(fake_->Puts(), puts);
  FakeUnit after;
  ASSERT_EQ(fake_->GetUnit(kLim, &after), S_OK);
  EXPECT_EQ(after.controlRegister, 0x40);
  EXPECT_EQ(after.stateRegister, 0x0884);  // the state follows only when the test sets it

  // The record file has the same lines.
  std::ifstream file(root_.path() / "fake-calls.txt");
  std::vector<std::string> lines;
  for (std::string line; std::getline(file, line);) lines.push_back(line);
  // The fixture and its root are new for each test, so the file holds just the three accepted puts
  // of this one.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "pnethost " + puts[0]);

  // A unit behind on its polls keeps the change: E_PENDING.
  after.failedPolls = 4;
  ASSERT_EQ(fake_->SetUnit(after), S_OK);
  // The unit object was handed out before failedPolls was raised, yet its put already answers
  // E_PENDING: a put goes by the present state of the unit, not by its state at hand-out.
  EXPECT_EQ(unit->put_StateRegister(0x1FF), E_PENDING);

  ComPtr<ILMPeripherial> wrong;
  // A known unit of another kind gives E_FAIL, an unknown id E_NOINTERFACE. No kind was set on
  // either unit, so the id decides: 0x50 goes to the LM list, 0x56 to the SM list, and the general
  // list has both.
  EXPECT_EQ(host_->get_LMPeripherial(0x561000, wrong.put()), E_FAIL);
  EXPECT_EQ(host_->get_LMPeripherial(0x502000, wrong.put()), E_NOINTERFACE);
  Variant list;
  ASSERT_EQ(host_->get_LMPeripherialList(&list), S_OK);
  EXPECT_EQ(Ids(list), std::vector<std::int32_t>{kLim});
  ASSERT_EQ(host_->get_SMPeripherialList(&list), S_OK);
  EXPECT_EQ(Ids(list), std::vector<std::int32_t>{0x561000});
  ASSERT_EQ(host_->get_PeripherialList(&list), S_OK);
  EXPECT_EQ(Ids(list), (std::vector<std::int32_t>{kLim, 0x561000}));
}

TEST_F(FakePNetHostTest, PeripheralsInputsAndOutputs) {
  Started();
  FakeUnit io;
  io.pnetId = kIoUnit;
  io.inputs = 4;
  io.outputs = 2;
  // The leading blank is part of the version text and must come back unchanged.
  io.firmwareVersion = " 3.07";
  ASSERT_EQ(fake_->SetUnit(io), S_OK);
  ASSERT_EQ(fake_->SetInput(kInput, 1), S_OK);
  ASSERT_EQ(fake_->SetOutput(kOutput, 0), S_OK);

  ComPtr<IPNetPeripherial> unit;
  ASSERT_EQ(host_->get_Peripherial(kIoUnit, unit.put()), S_OK);
  std::int32_t v = 0;
  EXPECT_EQ(unit->get_SubClass(&v), S_OK);
  // Both answers come out of the id 0x491000: 0x49 is the letter 'I' and the digit after it is the
  // address 1.
  EXPECT_EQ(v, 'I');
  EXPECT_EQ(unit->get_Address(&v), S_OK);
  EXPECT_EQ(v, 1);
  Bstr firmware;
  EXPECT_EQ(unit->get_FirmwareVersion(&firmware), S_OK);
  EXPECT_EQ(firmware.str(), " 3.07");
  ComPtr<IIOPeripherial> ioUnit;
  // The general unit object also offers the I/O interface, so a client can go from one to the
  // other without asking the host again.
  ASSERT_EQ(unit->QueryInterface(ioUnit.put()), S_OK);
  EXPECT_EQ(ioUnit->get_NumberOfInputs(&v), S_OK);
  EXPECT_EQ(v, 4);
  EXPECT_EQ(unit->VTableAllign8(), E_NOTIMPL);

  ComPtr<IInputDevice> input;
  ASSERT_EQ(host_->get_InputDevice(kInput, input.put()), S_OK);
  ASSERT_EQ(fake_->SetInput(kInput, 0), S_OK);
  EXPECT_EQ(input->get_State(&v), S_OK);  // inputs read live
  EXPECT_EQ(v, 0);
  // The input went from 1 to 0 after the object was handed out, so the first read reports a
  // change. Reading clears it, and the second read gives 0.
  EXPECT_EQ(input->get_Toogled(&v), S_OK);
  EXPECT_EQ(v, 1);
  EXPECT_EQ(input->get_Toogled(&v), S_OK);
  EXPECT_EQ(v, 0);

  ComPtr<IOutputDevice> output;
  ASSERT_EQ(host_->get_OutputDevice(kOutput, output.put()), S_OK);
  EXPECT_EQ(output->put_State(1), S_OK);
  EXPECT_EQ(output->get_State(&v), S_OK);
  EXPECT_EQ(v, 0);  // the state follows when the unit reports it
  EXPECT_EQ(fake_->Puts(), std::vector<std::string>{"output 491200 State 1"});
}

// Events come from the stand-in's own thread, to every sink in connection order, with no
// lock held: a sink may call back into the host while it runs.
TEST_F(FakePNetHostTest, FiresFromItsOwnThreadInConnectionOrder) {
  Started();
  FakeProbe probe;
  probe.pnetId = kProbe;
  probe.productLevel = 50;
  ASSERT_EQ(fake_->SetProbe(probe), S_OK);
  // Both sinks draw their order numbers from this one counter through a plain pointer, so it has
  // to outlive their events. WaitIdle below makes sure none is still under way when the test
  // returns.
  std::atomic<int> counter{0};
  ComPtr<PNetHostSink> first = Advise(&counter);
  ComPtr<PNetHostSink> second = Advise(&counter);
  // Needs no lock: only the firing thread adds to it, and the test reads it after WaitIdle.
  std::vector<double> seen;
  first->onEvent = [&](const char* name, std::int32_t id, std::int32_t) {
    if (std::string(name) != "onDataProbe") return;
    ComPtr<IRegularProbe> object;
    double level = 0;
    if (host_->get_RegularProbe(id, object.put()) == S_OK && object->get_ProductLevel(0, &level) == S_OK)
      seen.push_back(level);
  };

  ASSERT_EQ(fake_->Fire(DISPID_PNET_ONDATAPROBE, kProbe, PNET_DATA_FIRST | PNET_DATA_TEMPERATURE), S_OK);
  // The cast is needed because the flag is the top bit, beyond the positive range of a signed
  // 32-bit value. The sink prints the argument as unsigned hex, hence 80000000.
  ASSERT_EQ(fake_->Fire(DISPID_PNET_ONDATADENSITY, kDensity, static_cast<std::int32_t>(PNET_DATA_LOST)), S_OK);
  ASSERT_EQ(fake_->Fire(DISPID_PNET_ONDATASENSOR, kSensor, PNET_DATA_FIRST), S_OK);
  ASSERT_EQ(fake_->Fire(DISPID_PNET_ONDATAVLLD, kVlld, PNET_DATA_IDENTITY), S_OK);
  ASSERT_EQ(fake_->Fire(DISPID_PNET_ONDATAINPUT, kInput, PNET_INPUT_ON), S_OK);
  ASSERT_EQ(fake_->Fire(DISPID_PNET_ONDATAOUTPUT, kOutput, 1), S_OK);
  ASSERT_EQ(fake_->Fire(DISPID_PNET_ONDATALIM, kLim, PNET_LIM_ERROR), S_OK);
  ASSERT_EQ(fake_->Fire(DISPID_PNET_ONCHANGE, PNET_CHANGE_PROBE, kProbe), S_OK);
  // An unknown event number is refused in the call itself and queues nothing, so it is missing
  // from the expected list.
  EXPECT_EQ(fake_->Fire(99, 0, 0), E_INVALIDARG);
  ASSERT_TRUE(fake_->WaitIdle());

  const std::vector<std::string> expected{"onDataProbe 561010 5",     "onDataDensity 561011 80000000",
                                          "onDataSensor 562020 1",    "onDataVLLD 562030 40000000",
                                          "onDataInput 491100 11",    "onDataOutput 491200 1",
                                          "onDataLIM 501000 20000000", "onChange 1 561010"};
  EXPECT_EQ(first->Texts(), expected);
  EXPECT_EQ(second->Texts(), expected);
  EXPECT_EQ(fake_->Fired(), expected);
  const auto a = first->Events(), b = second->Events();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Each event takes two numbers, one per sink. The third event (i = 2) must have 4 in the first
    // sink and 5 in the second; if one sink got all its events first, the numbers would run 0, 1,
    // 2 instead.
    EXPECT_EQ(a[i].order, static_cast<int>(2 * i)) << "the first sink first, event by event";
    EXPECT_EQ(b[i].order, static_cast<int>(2 * i + 1));
    EXPECT_NE(a[i].thread, std::this_thread::get_id());
    EXPECT_EQ(a[i].thread, a[0].thread);
    EXPECT_EQ(b[i].thread, a[0].thread);
  }
  // Just one of the eight events is an onDataProbe, so one level is read. It also shows that the
  // callback could call the host from inside the event.
  EXPECT_EQ(seen, std::vector<double>{50});
}

// Script lines run in order on the firing thread, so a sink reads the values each event
// came with: a series of VLLD readings.
TEST_F(FakePNetHostTest, ScriptedReadingsArriveWithTheirEvents) {
  Started();
  ComPtr<PNetHostSink> sink = Advise();
  std::vector<double> levels;
  sink->onEvent = [&](const char*, std::int32_t id, std::int32_t) {
    ComPtr<IVLLDSensor> lld;
    ComPtr<IVLLDData> data;
    double level = 0;
    if (host_->get_VLLDSensor(id, lld.put()) == S_OK && lld->get_Data(1, data.put()) == S_OK &&
        data->get_SignalLevel(&level) == S_OK)
      levels.push_back(level);
  };
  // The text shows what the syntax allows: a comment line, blanks before a command, a quoted value
  // with a space in it and a list parted by commas. A later vlld line changes only the fields it
  // names, so the serial from the first one is still there at the end.
  ASSERT_EQ(fake_->Script("# three readings of channel 1\n"
                          "vlld 0x562030 serial=\"LL 7\" ch1.level=810 ch1.status=0 ch1.zones=11,12,40000,50000\n"
                          "fire onDataVLLD 0x562030 0x40000000\n"
                          "vlld 0x562030 ch1.level=811.5\n"
                          "fire onDataVLLD 0x562030 1\n"
                          "  vlld 0x562030 ch1.level=-3\n"
                          "fire onDataVLLD 0x562030 0x80000000\n"),
            S_OK);
  ASSERT_TRUE(fake_->WaitIdle());
  // All seven lines are handed over in one call. Had the values been applied right then, each
  // callback could have read -3; the three different levels show that they change between the
  // events.
  EXPECT_EQ(levels, (std::vector<double>{810, 811.5, -3}));
  EXPECT_EQ(sink->Texts(), (std::vector<std::string>{"onDataVLLD 562030 40000000", "onDataVLLD 562030 1",
                                                     "onDataVLLD 562030 80000000"}));
  ComPtr<IVLLDSensor> lld;
  ASSERT_EQ(host_->get_VLLDSensor(kVlld, lld.put()), S_OK);
  Bstr serial;
  std::int32_t deviceClass = 0;
  EXPECT_EQ(lld->get_Serial(&serial), S_OK);
  EXPECT_EQ(serial.str(), "LL 7");
  EXPECT_EQ(lld->get_Class(&deviceClass), S_OK);
  // The script gives no class, so 3 is what a VLLD sensor has without being told.
  EXPECT_EQ(deviceClass, 3);

  // A line that does not parse queues nothing of its script.
  for (const char* bad : {"probe 0x561010 noSuchField=1", "probe 0x561010 productLevel=high", "fire onNothing 1 1",
                          "fire onDataProbe 0x561010", "unit 0x561010", "sensor 1 ch99.level=1", "vlld 1 ch1.lvl=1",
                          "dance 1", "probe 0x561010 serial=\"open"}) {
    // The good line in front would fire if lines were taken one by one; the count of 3 below shows
    // that it did not. A script file is treated differently: there a bad line is skipped and the
    // others run.
    EXPECT_EQ(fake_->Script(std::string("fire onDataProbe 1 1\n") + bad), E_INVALIDARG) << bad;
  }
  ASSERT_TRUE(fake_->WaitIdle());
  EXPECT_EQ(sink->Texts().size(), 3u);
}

TEST_F(FakePNetHostTest, StopEndsTheThreadAndResetForgetsEverything) {
  Started();
  ComPtr<PNetHostSink> sink = Advise();
  ASSERT_EQ(host_->Stop(CMD_STOP), S_OK);
  // A fire while stopped is refused, not kept for later: after the restart the sink gets one
  // event, not two.
  EXPECT_EQ(fake_->Fire(DISPID_PNET_ONDATAPROBE, kProbe, 1), E_ACCESSDENIED);
  ASSERT_EQ(host_->Start(CMD_START), S_OK);
  // No probe was set in this test. Firing needs a started host but no known device behind the id.
  ASSERT_EQ(fake_->Fire(DISPID_PNET_ONDATAPROBE, kProbe, 1), S_OK);
  ASSERT_TRUE(fake_->WaitIdle());
  // The sink was advised before the stop and still gets this event, so connections survive a stop
  // and a new start.
  EXPECT_EQ(sink->Texts().size(), 1u);

  // Called on a running host, this also takes the module back to the state before CMD_INIT;
  // otherwise Started would be refused with kPNetWrongState.
  fake_->Reset();
  Started();
  ASSERT_EQ(fake_->Fire(DISPID_PNET_ONDATAPROBE, kProbe, 1), S_OK);
  ASSERT_TRUE(fake_->WaitIdle());
  EXPECT_EQ(sink->Texts().size(), 1u);  // its connection went with the reset
  EXPECT_TRUE(fake_->Puts().empty());
}

}  // namespace
}  // namespace zem::test
