// Product probes through the host: a tb_probe row makes and configures the real device on
// its unit's probe connector, IPNetHost hands out RegularProbe objects that keep the
// values of their moment, and onDataProbe reaches the sinks with the probe's status words.
#include "common/PNetDataStatus.h"
#include "pnethub/tests/HostTestSupport.h"
#include "probenet/ProbeDevice.h"

namespace zem::pnethub::test {
namespace {

// Checks probe data from connector to client without a real line: the tests write raw values into
// the connector, then call Notify or SetLinkState on it as a line would. A reading replaces the
// device in the network's map with a new one, while a RegularProbe object stays on the device it
// was made over. The connector outlasts that replacement, so a connector pointer stays usable
// across readings where a device pointer may not. Call Fill before Notify, because the values must
// be in place when they are published.
class PNetHostProbeTest : public HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    Line("COM1:", "pnet");
    Unit("COM1:", "V1");
    // The rows go in before the host starts, since the host makes its line, unit and probe from
    // them.
    Probe(0x561010, "R", "P-1");
    CPNetHost& host = StubHost();
    ASSERT_EQ(host.Start(CMD_INIT), S_OK);
    ASSERT_EQ(host.Start(CMD_START), S_OK);
    net_ = &host.Network();
  }
  // The map's probe and its connector.
  pnet::CProbeDevice* Device() {
    // The reference ends on return, so the raw pointer is good only while the map or a probe
    // object still holds the device.
    NodeRef<CPNetDeviceNode> d = net_->FindDevice(DeviceKind::kProductProbe, 0x561010);
    return dynamic_cast<pnet::CProbeDevice*>(d.get());
  }
  pnet::CProbeConnector* Connector() { return dynamic_cast<pnet::CProbeConnector*>(Device()->Connector()); }
  void Fill(std::int32_t product) {
    pnet::CProbeConnector& c = *Connector();
    // Held for the whole fill so that no reader sees half of it; released on return, before the
    // caller notifies.
    std::lock_guard<std::recursive_mutex> guard(c.Lock());
    c.SetSerial("P-1");
    c.firmware = "307";
    c.length = 3048000;
    c.numberOfFloats = 2;
    c.hasWaterFloat = 1;
    c.numberOfThermistors = 1;
    // Raw levels are 10000 to one unit of get_ProductLevel: 1000000 reads as 100.0 and 2000000 as
    // 200.0.
    c.floats[0] = {0, 0, 7, product, product};
    c.floats[1] = {0, 0, 7, 20000, 20000};
    c.thermistors[0] = {0, 0, 7, 215000, 0, 100000};
  }
  double Level(IRegularProbe* probe) {
    double v = 0;
    EXPECT_EQ(probe->get_ProductLevel(0, &v), S_OK);
    return v;
  }
  CPNetNetwork* net_ = nullptr;
};

TEST_F(PNetHostProbeTest, ARowConfiguresTheDeviceAndObjectsKeepTheValuesOfTheirMoment) {
  pnet::CProbeDevice* device = Device();
  ASSERT_TRUE(device);
  pnet::CProbeConnector* connector = Connector();
  ASSERT_TRUE(connector);
  EXPECT_FALSE(connector->IsForeign());
  EXPECT_EQ(connector->Fprio(), 3);
  EXPECT_EQ(connector->tprio, 4);
  EXPECT_TRUE(connector->Dirty());
  EXPECT_EQ(connector->velocity, 0u);  // a native probe reports its own
  EXPECT_FALSE(connector->NewObjectMark());

  Fill(1000000);
  connector->SetLinkState(1);
  connector->Notify(pnet::PNET_DATA_IDENTITY | pnet::PNET_DATA_FIRST | pnet::PNET_DATA_SECOND);
  ComPtr<IRegularProbe> first;
  ASSERT_EQ(host_->get_RegularProbe(0x561010, first.put()), S_OK);
  EXPECT_DOUBLE_EQ(Level(first.get()), 100.0);

  Fill(2000000);
  connector->Notify(pnet::PNET_DATA_FIRST);
  // The new values are already in the connector, yet the first object still answers from its own
  // device.
  EXPECT_DOUBLE_EQ(Level(first.get()), 100.0);
  ComPtr<IRegularProbe> second;
  ASSERT_EQ(host_->get_RegularProbe(0x561010, second.put()), S_OK);
  EXPECT_DOUBLE_EQ(Level(second.get()), 200.0);
  EXPECT_NE(Device(), device);
  std::int32_t c = 0;
  EXPECT_EQ(second->get_Class(&c), S_OK);
  EXPECT_EQ(c, 1);

  // The replaced device goes with the first object; the map's copy keeps one reference
  // beside the second object's.
  first = nullptr;
  // From here the pointer taken at the start of the test must not be used.
  NodeRef<CPNetDeviceNode> current = net_->FindDevice(DeviceKind::kProductProbe, 0x561010);
  EXPECT_EQ(current->RefCount(), 3u);  // map, second object, this look-up
  second = nullptr;
  EXPECT_EQ(current->RefCount(), 2u);

  ComPtr<IRegularProbe> none;
  EXPECT_EQ(host_->get_RegularProbe(0x561020, none.put()), E_NOINTERFACE);
  EXPECT_EQ(host_->get_RegularProbe(0x561010, nullptr), E_POINTER);
}

TEST_F(PNetHostProbeTest, OnDataProbeCarriesTheStatusWordsOfIdentityReadingsLossAndLinkReset) {
  Fill(1000000);
  pnet::CProbeConnector* connector = Connector();
  connector->SetLinkState(1);
  connector->Notify(pnet::PNET_DATA_IDENTITY);
  connector->Notify(pnet::PNET_DATA_FIRST | pnet::PNET_DATA_TEMPERATURE);
  connector->SetLinkState(0);
  connector->SetLinkState(1);
  connector->Notify(pnet::PNET_DATA_IDENTITY);
  connector->SetLinkState(-3);
  // Seven calls give five events: neither SetLinkState(1) fires one. A link state of 0 gives
  // 80000000, and -3 gives 88000000.
  const std::vector<std::string> expected = {"onDataProbe 561010 40000000", "onDataProbe 561010 5",
                                             "onDataProbe 561010 80000000", "onDataProbe 561010 40000000",
                                             "onDataProbe 561010 88000000"};
  std::vector<std::string> probes;
  // Other events reach the same sink, so only the probe events are compared, in order.
  for (const std::string& e : Events())
    if (e.rfind("onDataProbe", 0) == 0) probes.push_back(e);
  EXPECT_EQ(probes, expected);
}

TEST_F(PNetHostProbeTest, AnUnregisteredProbeLeavesItsConnectorAndFiresNothing) {
  pnet::CProbeDevice* device = Device();
  pnet::CProbeConnector* connector = Connector();
  Fill(1000000);
  connector->SetLinkState(1);
  connector->Notify(pnet::PNET_DATA_IDENTITY);
  // This object's reference keeps the device alive once the map has dropped it, so the calls on it
  // below are valid.
  ComPtr<IRegularProbe> held;
  ASSERT_EQ(host_->get_RegularProbe(0x561010, held.put()), S_OK);
  net_->UnregisterDevice(DeviceKind::kProductProbe, device);
  EXPECT_EQ(device->Connector(), nullptr);
  EXPECT_FALSE(net_->FindDevice(DeviceKind::kProductProbe, 0x561010));
  // Counted after the removal, so that an event of the removal itself does not disturb the
  // comparison.
  const std::size_t before = Events().size();
  // A late reading must neither put the device back in the map nor reach the sinks.
  device->ProcessReading(pnet::PNET_DATA_FIRST);
  EXPECT_FALSE(net_->FindDevice(DeviceKind::kProductProbe, 0x561010));
  EXPECT_EQ(Events().size(), before);
  EXPECT_EQ(held->Update(), S_OK);
}

}  // namespace
}  // namespace zem::pnethub::test
