// CMD_INIT and Reload from fixture rows: the lines by name and protocol, the older line
// table, the units and devices, the row errors that skip only their row, and the sweep of
// what the database no longer holds.
#include "pnethub/tests/HostTestSupport.h"

namespace zem::pnethub::test {
namespace {

// Each fixture test writes rows with the helpers Line, Unit and Probe or with plain SQL, starts a
// host on stub lines with CMD_INIT, and then compares what came of them. The evidence is the
// record of lines made and opened, the log texts, the host's ID lists and the fired events. Rows
// must be written before the CMD_INIT or Reload that is meant to read them.
class PNetHostConfigTest : public HostFixture {};

// The protocol is looked at first: "ETH1" with "pgauge" is a gauge line. Otherwise a name
// beginning with upper-case ETH or NET gives UDP, and the rest are COM lines, including "eth1" and
// "XETH".
TEST(PNetHostLineKindTest, TheProtocolAndTheNameChooseTheLine) {
  struct Case {
    const char* name;
    std::optional<std::string> protocol;
    LineKind kind;
  };
  const Case cases[] = {
      {"COM1:", "pgauge", LineKind::kGauge}, {"ETH1", std::nullopt, LineKind::kUdp}, {"ETH1", "", LineKind::kUdp},
      {"NET0", "pnet", LineKind::kUdp},      {"eth1", "pnet", LineKind::kCom},       {"COM2:", "other", LineKind::kCom},
      {"XETH", std::nullopt, LineKind::kCom}, {"ETH1", "pgauge", LineKind::kGauge},
  };
  for (const Case& c : cases) EXPECT_EQ(LineKindFor(c.name, c.protocol), c.kind) << c.name;
  EXPECT_EQ(ProtocolKind(std::string("pgauge")), 2);
  // A missing protocol counts as the ordinary one, not as an error.
  EXPECT_EQ(ProtocolKind(std::nullopt), 1);
}

TEST_F(PNetHostConfigTest, LinesComeFromTheServiceRowsNumberedByTheirIndex) {
  // These five rows get the numbers 0 to 4 in the order written, which the log texts and the #n
  // suffixes below rely on.
  Line("COM1:", "pgauge");
  Line("ETH1", "");
  Line("eth1", "pnet");
  Line("BAD3:", "pnet");
  // Neither this row nor ETH1 names a protocol, and both are registered as [pnet].
  Line("NET2", "NULL");
  // This row is not visible and the next belongs to another service; neither shows up among the
  // four lines made.
  db_->Exec("INSERT INTO tb_zemservice (srv_name, srv_visible, srv_iface) VALUES ('pnet', 'N', 'COM9:')");
  db_->Exec("INSERT INTO tb_zemservice (srv_name, srv_visible, srv_iface) VALUES ('tls', 'Y', 'COM8:')");
  CPNetHost& host = StubHost();
  ASSERT_EQ(host.Start(CMD_INIT), S_OK);
  // The gauge row has no line class yet, the BAD line does not open: both are dropped,
  // and each row keeps its number.
  EXPECT_EQ(lines_.made, (std::vector<std::string>{"udp", "com", "com", "udp"}));
  // BAD3: is listed because opening it was tried; it is missing from the interfaces below because
  // that failed.
  EXPECT_EQ(lines_.opened, (std::vector<std::string>{"framed ETH1#1", "framed eth1#2", "framed BAD3:#3", "framed NET2#4"}));
  std::vector<std::string> names;
  for (auto& l : host.Network().Interfaces()) names.push_back(l->Name());
  EXPECT_EQ(names, (std::vector<std::string>{"ETH1", "eth1", "NET2"}));
  EXPECT_TRUE(Logged("pnethub: no line class for PNET0 on COM1: [pgauge]"));
  EXPECT_TRUE(Logged("pnethub: register PNET1 on ETH1 [pnet]"));
  EXPECT_TRUE(Logged("pnethub: register PNET2 on eth1 [pnet]"));
  EXPECT_TRUE(Logged("pnethub: register PNET4 on NET2 [pnet]"));
  EXPECT_TRUE(Logged("pnethub: no peripheral found. please detect"));
  EXPECT_TRUE(Logged("pnethub: configured"));
  // That a text is absent means something only when pending log output has arrived, so the log is
  // synchronised first.
  SyncLog();
  EXPECT_EQ(Logs("pnethub: register PNET3 on BAD3: [pnet]"), 0);
}

TEST_F(PNetHostConfigTest, WithoutAQueryableServiceTableTheOlderLineTableIsUsed) {
  // With the table gone its query fails, and that failure is what leads to the older table.
  db_->Exec("DROP TABLE tb_zemservice");
  // The hidden COM5: takes no number: ETH0 becomes PNET1, not PNET2.
  db_->Exec("INSERT INTO tb_pnet (pnt_iface, pnt_visible) VALUES ('COM4:', 'Y'), ('COM5:', 'N'), ('ETH0', 'Y')");
  CPNetHost& host = StubHost();
  ASSERT_EQ(host.Start(CMD_INIT), S_OK);
  EXPECT_TRUE(Logged("pnethub: SYSTEM.DB 3.04 or higher required, try to use old config"));
  EXPECT_TRUE(Logged("pnethub: register PNET0 on COM4: [pnet]"));
  EXPECT_TRUE(Logged("pnethub: register PNET1 on ETH0 [pnet]"));
  EXPECT_EQ(lines_.made, (std::vector<std::string>{"com", "udp"}));
  EXPECT_EQ(lines_.opened, (std::vector<std::string>{"framed COM4:#0", "framed ETH0#1"}));
}

TEST_F(PNetHostConfigTest, UnitsAndDevicesLoadAndEveryRowErrorSkipsOnlyItsRow) {
  // Must live as long as the devices are used: the casts to TestDevice below count on these
  // factories having made them.
  TestDeviceFactories devices;
  Line("COM1:", "pnet");
  Unit("COM1:", "V1", 1);
  Unit("COM1:", "B3");
  Unit("COM1:", "G2");        // a gauge unit on a framed line
  Unit("COM9:", "V4");        // no such line
  db_->Exec("INSERT INTO tb_tank (tnk_id, tnk_probe) VALUES (1, 5640208)");  // 0x561010
  // Reached through the tank: probe 0x561010 belongs to tank 1, whose extra row sets the water
  // float. Probe 0x561020 has no tank and ends with false.
  db_->Exec("INSERT INTO tb_tankex (tnk_id, tnk_wtr_float) VALUES (1, 1)");
  // An ID holds its unit in the upper digits: 0x561010 lies under 0x561000, V1. The last digit of
  // a probe must be 0, so 0x561011 is refused and the log suggests 0x561010.
  Probe(0x561010, "F", "P-1");
  Probe(0x561020, "R", "P-2");
  Probe(0x561011, "F", "P-3");   // wrong ID
  Probe(0x561030, "X", "P-4");   // unknown type
  Probe(0x561040, "D", "P-5");   // skipped without a record
  // Its unit would be 0x567000, V7, which has no row here.
  Probe(0x567010, "F", "P-6");   // no managing unit
  Probe(0x561050, "L", "LL-1");  // a line-leak sensor
  Probe(0x561051, "L", "LL-2");  // wrong ID
  // The first two rows both lack a serial number: type 'S' is registered without one, type 'T' is
  // refused.
  db_->Exec("INSERT INTO tb_sensor (snr_id, snr_addr, snr_type, snr_serial, snr_model, snr_fprio, snr_visible) VALUES "
            "(1, 4337920, 'S', '', 'interstitial', 2, 'Y'),"   // 0x423100
            "(2, 4337936, 'T', '', 'x', 0, 'Y'),"              // 0x423110: empty serial
            "(3, 4337937, 'S', '', 'x', 0, 'Y'),"              // 0x423111: wrong ID
            "(4, 4337952, 'T', 'S-4', '47-5808-12', 0, 'Y'),"  // 0x423120: the model makes it kind 2
            "(5, 4337968, 'L', 'S-5', 'x', 0, 'Y')");          // a line-leak sensor: another query
  // A density meter's probe follows from its own ID with the last digit cleared: 0x561011 gives
  // 0x561010, which matches the row, while 0x561022 gives 0x561020 and the row names 0x561010.
  db_->Exec("INSERT INTO tb_mdensity (dty_addr, dty_probe, dty_fla, dty_flb, dty_visible) VALUES "
            "(5640209, 5640208, 0.5, 1.25, 'Y'),"   // 0x561011 on 0x561010
            "(5640226, 5640208, 0, 0, 'Y')");      // 0x561022 on the wrong probe
  CPNetHost& host = StubHost();
  ASSERT_EQ(host.Start(CMD_INIT), S_OK);

  const std::vector<std::string> expected{
      "pnethub: register unit [V1]",
      "pnethub: register unit [B3]",
      "pnethub: interface/device protocol mismatch [G2]",
      "pnethub: register product probe 561010 SN: P-1",
      "pnethub: register product probe 561020 SN: P-2",
      "pnethub: wrong ID of probe 561011, should be 561010",
      "pnethub: unknown type X probe 561030 ",
      "pnethub: no unit manages probe 567010",
      "pnethub: register sensor 423100 SN: ",
      "pnethub: sensor 423110 no allow empty SN",
      "pnethub: wrong ID of sensor 423111, should be 423110",
      "pnethub: register sensor 423120 SN: S-4",
      "pnethub: register lld sensor 561050 SN: LL-1",
      "pnethub: wrong ID of l-leak 561051, should be 561050",
      "pnethub: register density meter 561011 on probe SN: P-1",
      "pnethub: density meter 561022 wrong probe 561010 - should be 561020",
      "pnethub: configured",
  };
  // Each text is looked up by itself, and a missing one is named in the failure message.
  for (const std::string& line : expected) EXPECT_TRUE(Logged(line)) << line;
  SyncLog();
  // Type 'D' is passed over silently, so the test can only check that no registration was logged.
  EXPECT_EQ(log_->TextsStartingWith("pnethub: register product probe 561040").size(), 0u);

  // The lists are read after CMD_INIT alone, as they do not require a started module.
  com::Variant list;
  ASSERT_EQ(host.get_RegularProbeList(&list), S_OK);
  EXPECT_EQ(Ids(list), (std::vector<std::uint32_t>{0x561010, 0x561020}));
  ASSERT_EQ(host.get_SensorDeviceList(&list), S_OK);
  EXPECT_EQ(Ids(list), (std::vector<std::uint32_t>{0x423100, 0x423120}));
  ASSERT_EQ(host.get_VLLDSensorList(&list), S_OK);
  EXPECT_EQ(Ids(list), (std::vector<std::uint32_t>{0x561050}));
  ASSERT_EQ(host.get_DensityMeterList(&list), S_OK);
  EXPECT_EQ(Ids(list), (std::vector<std::uint32_t>{0x561011}));
  ASSERT_EQ(host.get_SMPeripherialList(&list), S_OK);
  // In ascending order of ID, not of insertion: B3 comes before V1. The refused G2 and V4 are
  // absent.
  EXPECT_EQ(Ids(list), (std::vector<std::uint32_t>{0x423000, 0x561000}));

  // What the devices and units were handed.
  NodeRef<CPNetUnitCore> v1 = host.Network().FindUnitById(0x561000, true);
  ASSERT_TRUE(v1);
  // The value 1 is the last argument given to Unit for V1 above.
  EXPECT_EQ(v1->Nice(), 1);
  // Four codes, as many as the devices registered under V1: two probes, one line-leak sensor and
  // one density meter.
  EXPECT_EQ(static_cast<AcceptingUnit*>(v1.get())->codes, (std::vector<int>{4, 3, 1, 3}));
  auto probe = host.Network().FindDevice(DeviceKind::kProductProbe, 0x561010);
  const DeviceSettings& p = static_cast<TestDevice*>(probe.get())->settings;
  // Model and priorities are not passed by this test; they come from the row that the Probe helper
  // writes.
  EXPECT_EQ(p.model, "M1");
  EXPECT_EQ(p.fprio, 3);
  EXPECT_EQ(p.tprio, 4);
  EXPECT_EQ(p.waterFloat, true);
  EXPECT_EQ(p.velocity, 2850.5);
  auto second = host.Network().FindDevice(DeviceKind::kProductProbe, 0x561020);
  EXPECT_EQ(static_cast<TestDevice*>(second.get())->settings.waterFloat, false);  // no tank
  EXPECT_FALSE(static_cast<TestDevice*>(second.get())->settings.velocity);        // kind 1: none
  EXPECT_EQ(static_cast<TestDevice*>(second.get())->ProbeKind(), 1);
  auto meter = host.Network().FindDevice(DeviceKind::kDensityMeter, 0x561011);
  // The two coefficients differ, so reading the columns in swapped order would fail here.
  EXPECT_EQ(static_cast<TestDevice*>(meter.get())->settings.coefficientA, 0.5);
  EXPECT_EQ(static_cast<TestDevice*>(meter.get())->settings.coefficientB, 1.25);
  auto vlld = host.Network().FindDevice(DeviceKind::kVlldSensor, 0x561050);
  EXPECT_EQ(static_cast<CPNetDevice*>(vlld.get())->Class(), 3);
  auto b3 = host.Network().FindUnitById(0x423000, true);
  EXPECT_EQ(static_cast<AcceptingUnit*>(b3.get())->codes, (std::vector<int>{2, 3}));
}

TEST_F(PNetHostConfigTest, ReloadRemovesWhatTheDatabaseNoLongerHolds) {
  // As above, the factories must outlive the devices the host holds.
  TestDeviceFactories devices;
  Line("COM1:", "pnet");
  Line("COM2:", "pnet");
  Unit("COM1:", "V1");
  Unit("COM2:", "V2");
  Probe(0x561010, "F", "P-1");
  Probe(0x562010, "F", "P-2");
  CPNetHost& host = StubHost();
  ASSERT_EQ(host.Start(CMD_INIT), S_OK);
  // Started on purpose: Reload restarts the workers only if they were running, which the state of
  // 2 afterwards confirms.
  ASSERT_EQ(host.Start(CMD_START), S_OK);
  // Kept as a baseline, so that the later comparison sees just the events fired by the reload.
  // Units are announced with code 0, probes with code 1.
  const auto configured = Events();
  EXPECT_EQ(configured, (std::vector<std::string>{"onChange 0 561000", "onChange 0 562000", "onChange 1 561010",
                                                  "onChange 1 562010"}));
  // Holding this reference keeps the object alive, so its address cannot be reused by a new device
  // and the pointer comparison at the end is proof of identity.
  auto kept = host.Network().FindDevice(DeviceKind::kProductProbe, 0x561010);

  // The line, its unit and the unit's probe are removed together, leaving everything on COM1: as
  // it was.
  db_->Exec("DELETE FROM tb_zemservice WHERE srv_iface = 'COM2:'");
  db_->Exec("DELETE FROM tb_peripherial WHERE prh_iface = 'COM2:'");
  db_->Exec("DELETE FROM tb_probe WHERE prb_addr = " + std::to_string(0x562010));
  ASSERT_EQ(host.Reload(), S_OK);
  EXPECT_EQ(host.ModuleState(), 2);
  EXPECT_TRUE(Logged("pnethub: reload"));
  // COM2: was the second row, index 1, hence PNET1.
  EXPECT_TRUE(Logged("pnethub: unregister PNET1"));
  EXPECT_TRUE(Logged("pnethub: unregister unit [V2]"));
  // What is still configured is found again: no event, the same objects.
  const auto events = Events();
  // Skips the baseline. What remains is one event, the unit code 0 with the top bit set for
  // removal; the probe 0x562010 that goes with its unit raises none.
  EXPECT_EQ(std::vector<std::string>(events.begin() + static_cast<long>(configured.size()), events.end()),
            (std::vector<std::string>{"onChange 80000000 562000"}));
  com::Variant list;
  // This list needs a started module, so its success also shows that the reload restarted the
  // host.
  ASSERT_EQ(host.get_PeripherialList(&list), S_OK);
  EXPECT_EQ(Ids(list), (std::vector<std::uint32_t>{0x561000}));
  ASSERT_EQ(host.get_RegularProbeList(&list), S_OK);
  EXPECT_EQ(Ids(list), (std::vector<std::uint32_t>{0x561010}));
  EXPECT_EQ(host.Network().FindDevice(DeviceKind::kProductProbe, 0x561010).get(), kept.get());
  EXPECT_EQ(host.Network().Interfaces().size(), 1u);
}

}  // namespace
}  // namespace zem::pnethub::test
