// Registration of units and devices in the host's maps: onChange for units registered,
// moved and removed, the address conflict, device replacement by serial, refusals, the
// sweeps, StoreDevice, and events fired with no host lock held.
#include <chrono>
#include <future>
#include <utility>

#include "pnethub/tests/HostTestSupport.h"

namespace zem::pnethub::test {
namespace {

class PNetHostRegistrationTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    Line("COM1:", "pnet");
    Line("COM2:", "pnet");
    CPNetHost& host = StubHost();
    ASSERT_EQ(host.Start(CMD_INIT), S_OK);
    net_ = &host.Network();
    a_ = net_->FindInterface("COM1:", true);
    b_ = net_->FindInterface("COM2:", true);
    ASSERT_TRUE(a_ && b_);
  }
  void TearDown() override {
    a_.Reset();
    b_.Reset();
    HostFixture::TearDown();
  }
  NodeRef<CPNetUnitCore> Register(const char* address, CPNetInterface* line) {
    return NodeRef<CPNetUnitCore>(net_->RegisterUnit(address, line));
  }
  bool OnLine(CPNetInterface* line, const char* address) { return NodeRef<CPNetUnitCore>(line->FindUnit(address)).get(); }

  TestDeviceFactories devices_;
  CPNetNetwork* net_ = nullptr;
  NodeRef<CPNetInterface> a_, b_;
};

TEST_F(PNetHostRegistrationTest, UnitsRegisteredMovedAndRemovedFireOnChange) {
  NodeRef<CPNetUnitCore> v1 = Register("V1", a_.get());
  ASSERT_TRUE(v1);
  EXPECT_EQ(v1->PNetID(), 0x561000u);
  EXPECT_FALSE(v1->IsStale());
  EXPECT_TRUE(OnLine(a_.get(), "V1"));
  // Confirmed already: the same address on any line is a conflict.
  EXPECT_FALSE(Register("V1", b_.get()));
  EXPECT_FALSE(Register("V1", a_.get()));
  EXPECT_TRUE(Logged("pnethub: address conflict"));
  // Stale (a discovery began): it is found again, on the line where it answered.
  net_->DiscoveryBegin(0);
  EXPECT_TRUE(v1->IsStale());
  NodeRef<CPNetUnitCore> moved = Register("V1", b_.get());
  EXPECT_EQ(moved.get(), v1.get());
  EXPECT_EQ(moved->Line(), b_.get());
  EXPECT_FALSE(OnLine(a_.get(), "V1"));
  EXPECT_TRUE(OnLine(b_.get(), "V1"));
  // Stale again on the same line: confirmed without an event.
  v1->MarkStale();
  EXPECT_TRUE(Register("V1", b_.get()));
  net_->UnregisterUnit(v1.get());
  EXPECT_FALSE(OnLine(b_.get(), "V1"));
  EXPECT_FALSE(net_->FindUnitById(0x561000, false));
  EXPECT_TRUE(Logged("pnethub: unregister unit [V1]"));
  EXPECT_EQ(Events(), (std::vector<std::string>{"onChange 0 561000", "onChange 0 561000", "onChange 80000000 561000"}));
  // Letters without a unit class make no unit.
  EXPECT_FALSE(Register("X1", a_.get()));
}

TEST_F(PNetHostRegistrationTest, DevicesAreMadeOnceCheckedByTheirUnitAndReplacedForANewSerial) {
  NodeRef<CPNetUnitCore> v1 = Register("V1", a_.get());
  auto* unit = static_cast<AcceptingUnit*>(v1.get());
  auto first = net_->RegisterProductProbe(unit, 0x561010, 0, "P-1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Serial(), "P-1");
  EXPECT_EQ(first->PNetID(), 0x561010u);
  ASSERT_TRUE(first->Connector());
  EXPECT_EQ(first->Class(), 0);  // kind 0 (F) is on a connector of another make
  EXPECT_EQ(first->Host(), net_);
  EXPECT_EQ(net_->RegisterProductProbe(unit, 0x561010, 0, "P-1").get(), first.get());  // known: kept
  auto renewed = net_->RegisterProductProbe(unit, 0x561010, 0, "P-9");                 // a new serial
  ASSERT_TRUE(renewed);
  EXPECT_NE(renewed.get(), first.get());
  auto rekinded = net_->RegisterProductProbe(unit, 0x561010, 2, "P-9");                // another kind
  EXPECT_NE(rekinded.get(), renewed.get());
  EXPECT_EQ(net_->FindDevice(DeviceKind::kProductProbe, 0x561010).get(), rekinded.get());

  // Refusals: by the unit, by a factory that makes nothing, and the PNetID 0.
  EXPECT_FALSE(net_->RegisterProductProbe(unit, 0x561020, 0, "REFUSE"));
  EXPECT_FALSE(net_->RegisterSensor(unit, 0x561030, 0, "REFUSE"));
  EXPECT_FALSE(net_->RegisterSensor(unit, 0x561040, 1, "REFUSE"));
  pnet::SetDeviceFactory(DeviceKind::kDensityMeter, [](const pnet::DeviceRequest&) { return nullptr; });
  EXPECT_FALSE(net_->RegisterDensityMeter(unit, 0x561011, "P-9"));
  EXPECT_FALSE(net_->RegisterProductProbe(unit, 0, 0, "P-0"));
  // A density meter keeps its serial only when one is given; a VLLD sensor is class 3.
  pnet::SetDeviceFactory(DeviceKind::kDensityMeter, [](const pnet::DeviceRequest&) { return new TestDevice(0); });
  auto meter = net_->RegisterDensityMeter(unit, 0x561012, "");
  ASSERT_TRUE(meter);
  auto vlld = net_->RegisterVlldSensor(unit, 0x561050, "LL-1");
  EXPECT_EQ(vlld->Class(), 3);
  // A sensor of another make is registered as legacy.
  pnet::SetDeviceFactory(DeviceKind::kSensor, [](const pnet::DeviceRequest&) { return new TestDevice(0, true); });
  auto legacy = net_->RegisterSensor(unit, 0x561060, 0, "S-6");
  ASSERT_TRUE(legacy);

  for (const char* line : {"pnethub: register product probe 561010 SN: P-1", "pnethub: register product probe 561010 SN: P-9",
                           "pnethub: reject product probe 561020 SN: REFUSE", "pnethub: reject legacy sensor 561030 SN: REFUSE",
                           "pnethub: reject sensor 561040 SN: REFUSE", "pnethub: reject density meter 561011 on probe SN: P-9",
                           "wrong ID 0 to product probe create", "pnethub: register density meter 561012 on probe SN: ",
                           "pnethub: register lld sensor 561050 SN: LL-1", "pnethub: register legacy sensor 561060 SN: S-6"})
    EXPECT_TRUE(Logged(line)) << line;
  EXPECT_EQ(Events(), (std::vector<std::string>{"onChange 0 561000", "onChange 1 561010", "onChange 1 561010",
                                                "onChange 1 561010", "onChange 3 561012", "onChange 5 561050",
                                                "onChange 2 561060"}));
  // The replaced objects left their connector; the client's reference keeps them alive.
  EXPECT_TRUE(first->IsStale());
  EXPECT_EQ(first->Connector(), nullptr);
}

TEST_F(PNetHostRegistrationTest, InputsAndOutputsAreMadeWhenMissingAndUnregisteredWithTheirRecord) {
  NodeRef<CPNetUnitCore> i1 = Register("I1", a_.get());
  auto input = net_->RegisterInput(i1.get(), 0x491100);
  ASSERT_TRUE(input);
  EXPECT_EQ(net_->RegisterInput(i1.get(), 0x491100).get(), input.get());
  auto output = net_->RegisterOutput(i1.get(), 0x491200);
  ASSERT_TRUE(output);
  EXPECT_EQ(output->Host(), net_);
  EXPECT_TRUE(Logged("pnethub: register input 491100"));
  EXPECT_TRUE(Logged("pnethub: register output 491200"));
  net_->UnregisterDevice(DeviceKind::kOutput, output.get());
  EXPECT_EQ(output->Host(), nullptr);
  EXPECT_TRUE(Logged("pnethub: unregister output 491200"));
  EXPECT_EQ(net_->DeviceIds(DeviceKind::kOutput), std::vector<std::uint32_t>{});
  EXPECT_EQ(net_->DeviceIds(DeviceKind::kInput), std::vector<std::uint32_t>{0x491100});
  // No event for inputs and outputs.
  EXPECT_EQ(Events(), (std::vector<std::string>{"onChange 0 491000"}));

  // The getter hands out a new object over the device each time.
  ASSERT_EQ(host_->Start(CMD_START), S_OK);
  ComPtr<IInputDevice> x, y;
  ASSERT_EQ(host_->get_InputDevice(0x491100, x.put()), S_OK);
  ASSERT_EQ(host_->get_InputDevice(0x491100, y.put()), S_OK);
  EXPECT_NE(x.get(), y.get());
  std::int32_t state = 0;
  EXPECT_EQ(x->get_State(&state), S_OK);
  EXPECT_EQ(state, 0x491100);
  EXPECT_EQ(input->RefCount(), 4u);  // the map, ours, two objects
  EXPECT_EQ(host_->get_InputDevice(0x491300, x.put()), E_NOINTERFACE);
}

TEST_F(PNetHostRegistrationTest, SweepsRemoveOnlyWhatWasNotConfirmedAndStoreDeviceReplaces) {
  NodeRef<CPNetUnitCore> v1 = Register("V1", a_.get());
  NodeRef<CPNetUnitCore> v2 = Register("V2", b_.get());
  auto p1 = net_->RegisterProductProbe(v1.get(), 0x561010, 0, "P-1");
  auto p2 = net_->RegisterProductProbe(v2.get(), 0x562010, 0, "P-2");
  // A sweep without remove confirms everything.
  net_->MarkAllStale();
  EXPECT_TRUE(a_->IsStale() && v1->IsStale() && p1->IsStale());
  net_->Sweep(false);
  EXPECT_FALSE(a_->IsStale() || v1->IsStale() || p1->IsStale());
  EXPECT_EQ(net_->UnitIds([](char) { return true; }).size(), 2u);

  // Only what is confirmed again stays.
  net_->MarkAllStale();
  a_->ClearStale();
  b_->ClearStale();
  EXPECT_TRUE(Register("V1", a_.get()));
  net_->RegisterProductProbe(v1.get(), 0x561010, 0, "P-1");
  net_->Sweep(true);
  EXPECT_EQ(net_->UnitIds([](char) { return true; }), std::vector<std::uint32_t>{0x561000});
  EXPECT_EQ(net_->DeviceIds(DeviceKind::kProductProbe), std::vector<std::uint32_t>{0x561010});
  EXPECT_FALSE(OnLine(b_.get(), "V2"));

  // StoreDevice: the new object takes the entry and the host; the old one comes back.
  CPNetDevice* copy = new TestDevice(0);
  CPNetDeviceNode* previous = net_->StoreDevice(DeviceKind::kProductProbe, copy, 0x561010);
  EXPECT_EQ(previous, p1.get());
  previous->Release();
  EXPECT_EQ(copy->Host(), net_);
  EXPECT_EQ(net_->FindDevice(DeviceKind::kProductProbe, 0x561010).get(), copy);
  EXPECT_EQ(Events().back(), "onChange 80000000 562000");

  // Stale lines go too, with their units.
  net_->MarkAllStale();
  net_->Sweep(true);
  EXPECT_TRUE(net_->Interfaces().empty());
  EXPECT_TRUE(net_->UnitIds([](char) { return true; }).empty());
  EXPECT_EQ(Events().back(), "onChange 80000000 561000");
}

// A device confirmed by a sweep while another thread detaches it from its connector (the
// detach is played inside the connector's own confirmation): the connector, whose last
// device it was, goes after the sweep has let the host's lock go, since its owner (a
// unit's table) is locked before the host's elsewhere: a unit's find registers under it.
TEST_F(PNetHostRegistrationTest, AConnectorEmptiedWhileTheSweepConfirmsItsDeviceGoesOutsideTheHostLock) {
  struct ProbingOwner final : pnet::IConnectorOwner {
    void ConnectorEmptied(CConnector*) override {
      // Kept past this call: a thread that waits for the lock ends after the sweep.
      probe = std::async(std::launch::async, [this] { return net->DiscoveryCount(); });
      hostLockFree = probe.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
      ++emptied;
    }
    CPNetNetwork* net = nullptr;
    std::future<int> probe;
    bool hostLockFree = false;
    int emptied = 0;
  };
  struct DetachingConnector final : CConnector {
    void ClearStale() override {
      if (CPNetDevice* d = std::exchange(leaving, nullptr)) Detach(d);
      CConnector::ClearStale();
    }
    CPNetDevice* leaving = nullptr;
  };
  ProbingOwner owner;
  owner.net = net_;
  auto* connector = new DetachingConnector();
  connector->SetOwner(&owner);
  auto* device = new TestDevice(0);
  EXPECT_EQ(net_->StoreDevice(DeviceKind::kProductProbe, device, 0x561010), nullptr);
  connector->Attach(device);
  connector->leaving = device;
  net_->MarkAllStale();
  net_->Sweep(false);
  ASSERT_EQ(owner.emptied, 1);
  EXPECT_TRUE(owner.hostLockFree);
  owner.probe.wait();
  EXPECT_FALSE(device->IsStale());
  EXPECT_EQ(device->Connector(), nullptr);
}

// One counter for the walks of every line: the state and the refusal of a new discovery
// hold, and the sweep waits, until the last walk ends; a unit's own discovery (flag 1,
// mode 2) marks and sweeps nothing.
TEST_F(PNetHostRegistrationTest, TheLastWalkToEndSweeps) {
  NodeRef<CPNetUnitCore> v1 = Register("V1", a_.get());
  NodeRef<CPNetUnitCore> v2 = Register("V2", b_.get());
  std::int32_t state = -1;
  net_->DiscoveryBegin(0);
  net_->DiscoveryBegin(0);
  EXPECT_TRUE(Register("V1", a_.get()));
  net_->DiscoveryEnd(0, 1);
  EXPECT_EQ(host_->get_DiscoverState(&state), S_OK);
  EXPECT_EQ(state, 1);
  EXPECT_EQ(host_->Discover(0), E_ACCESSDENIED);
  EXPECT_EQ(net_->UnitIds([](char) { return true; }).size(), 2u);
  net_->DiscoveryEnd(0, 1);
  EXPECT_EQ(host_->get_DiscoverState(&state), S_OK);
  EXPECT_EQ(state, 0);
  EXPECT_EQ(net_->UnitIds([](char) { return true; }), std::vector<std::uint32_t>{0x561000});
  EXPECT_EQ(Events().back(), "onChange 80000000 562000");

  net_->DiscoveryBegin(1);
  EXPECT_FALSE(v1->IsStale());
  v1->MarkStale();
  net_->DiscoveryEnd(2, 1);
  EXPECT_EQ(net_->DiscoveryCount(), 0);
  EXPECT_EQ(net_->UnitIds([](char) { return true; }), std::vector<std::uint32_t>{0x561000});
}

// The sweep removes its stale units outside the lock, one by one: a unit that answers
// meanwhile (here: registered again from the sink of the first removal) stays.
TEST_F(PNetHostRegistrationTest, AUnitConfirmedDuringTheSweepStays) {
  NodeRef<CPNetUnitCore> v1 = Register("V1", a_.get());
  NodeRef<CPNetUnitCore> v2 = Register("V2", b_.get());
  net_->DiscoveryBegin(0);
  ASSERT_TRUE(v1->IsStale() && v2->IsStale());
  bool confirmed = false;
  sink_->onEvent = [&](const char*, std::int32_t object, std::int32_t) {
    if (object == static_cast<std::int32_t>(pnet::PNET_CHANGE_UNIT_REMOVED) && !confirmed)
      confirmed = NodeRef<CPNetUnitCore>(net_->RegisterUnit("V2", b_.get())).get() != nullptr;
  };
  net_->DiscoveryEnd(0, 1);
  sink_->onEvent = nullptr;
  EXPECT_TRUE(confirmed);
  EXPECT_EQ(net_->UnitIds([](char) { return true; }), std::vector<std::uint32_t>{0x562000});
  EXPECT_TRUE(OnLine(b_.get(), "V2"));
  EXPECT_EQ(Events().back(), "onChange 80000000 561000");
}

// A sink runs with no host lock held: a call back into the host from another thread
// while the event is being delivered does not wait for the event to end.
TEST_F(PNetHostRegistrationTest, EventsAreFiredWithNoHostLockHeld) {
  std::vector<std::uint32_t> seen;
  bool answered = false;
  sink_->onEvent = [&](const char*, std::int32_t, std::int32_t) {
    auto other = std::async(std::launch::async, [&] {
      com::Variant list;
      host_->get_SMPeripherialList(&list);
      return Ids(list);
    });
    answered = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (answered) seen = other.get();
  };
  NodeRef<CPNetUnitCore> v1 = Register("V1", a_.get());
  sink_->onEvent = nullptr;
  EXPECT_TRUE(answered);
  EXPECT_EQ(seen, std::vector<std::uint32_t>{0x561000});  // the change is made before the event
}

TEST_F(PNetHostRegistrationTest, ClearAllUnregistersEveryLineAndItsUnits) {
  NodeRef<CPNetUnitCore> v1 = Register("V1", a_.get());
  NodeRef<CPNetUnitCore> i1 = Register("I1", b_.get());
  net_->RegisterProductProbe(v1.get(), 0x561010, 0, "P-1");
  net_->RegisterInput(i1.get(), 0x491100);
  ASSERT_EQ(host_->Stop(CMD_FINI), S_OK);
  EXPECT_TRUE(net_->Interfaces().empty());
  EXPECT_TRUE(net_->DeviceIds(DeviceKind::kProductProbe).empty());
  // Inputs and outputs stay until the host goes.
  EXPECT_EQ(net_->DeviceIds(DeviceKind::kInput), std::vector<std::uint32_t>{0x491100});
  EXPECT_TRUE(Logged("pnethub: unregister PNET0"));
  EXPECT_TRUE(Logged("pnethub: unregister PNET1"));
  const auto events = Events();
  EXPECT_EQ(std::vector<std::string>(events.end() - 2, events.end()),
            (std::vector<std::string>{"onChange 80000000 561000", "onChange 80000000 491000"}));
}

}  // namespace
}  // namespace zem::pnethub::test
