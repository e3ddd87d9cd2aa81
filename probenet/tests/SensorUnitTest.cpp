// The sensor module units B: the shared answer grammar decoded by the host and built by
// the simulator, the layout commands and their fallback, the connector table, the probe
// decoder's order and dirty rules, answers for nothing, and a unit that goes silent.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

#include "common/PNetDataStatus.h"
#include "probenet/PNetFrame.h"
#include "probenet/ProbeConnector.h"
#include "probenet/SensorConnector.h"
#include "probenet/SensorModuleDecoder.h"
#include "probenet/SensorUnit.h"
#include "probenet/tests/ProbeUnitTestSupport.h"
#include "tests/support/LogCollector.h"
#include "tools/pnetsim/ModuleAnswers.h"
#include "tools/pnetsim/VwAnswers.h"

namespace zem::pnet::test {
namespace {

using pnetsim::Nibble;

// A device that notes the status words its connector hands it.
class WordRecorder final : public CPNetDevice {
 public:
  // Words are kept in order of arrival, so a test can check their sequence as well as that none
  // came.
  void ProcessReading(std::uint32_t status) override { words.push_back(status); }
  std::vector<std::uint32_t> words;

 protected:
  // A recorder cannot be copied, so it must stay a plain listener on a connector and not be used
  // where a snapshot is taken.
  CPNetDevice* Clone() const override { return nullptr; }
  // Protected, so that a recorder ends through Release and not through a delete in a test. Whoever
  // makes one takes a reference with AddRef and gives it back.
  ~WordRecorder() override = default;
};

// Lower case without prefix or leading zeros, 31 being 1f. The words in the shared case file must
// be written the same way, as they are compared as text.
std::string Hex(std::uint32_t v) {
  std::ostringstream out;
  out << std::hex << v;
  return out.str();
}

// Turns a key of the case file into the text of the connector's current value. The full names have
// to be tested before the rules for a leading f or t, or a key such as floats would reach stoi
// without a number and throw. Float keys count from 1 and thermistor keys from 0: f1 is floats[0],
// but t1 is thermistors[1].
std::string ModuleProbeValue(const CProbeConnector& c, const std::string& key) {
  auto index = [&](std::size_t prefix) { return static_cast<std::size_t>(std::stoi(key.substr(prefix))); };
  if (key == "serial") return c.Serial();
  if (key == "floats") return std::to_string(c.numberOfFloats);
  if (key == "length") return std::to_string(c.length);
  if (key == "velocity") return std::to_string(c.velocity);
  if (key == "thermistors") return std::to_string(c.numberOfThermistors);
  if (key == "firmware") return c.firmware;
  if (key == "builddate") return std::to_string(c.buildDate);
  if (key == "buildid") return std::to_string(c.buildId);
  // The water float is the last one, so this key needs a connector with at least one float.
  if (key == "water") return std::to_string(c.floats[static_cast<std::size_t>(c.numberOfFloats - 1)].level);
  if (key == "link") return std::to_string(c.LinkState());
  // stoi stops at the first character that is no digit, so f2status yields 2 and reads floats[1].
  // The name must start right after one digit.
  if (key[0] == 'f' && key.size() > 2 && key.substr(2) == "status") return std::to_string(c.floats[index(1) - 1].status);
  if (key[0] == 'f') return std::to_string(c.floats[index(1) - 1].level);
  if (key[0] == 't') return std::to_string(c.thermistors[index(1)].temperature);
  // An unknown key yields a text that equals no sensible expectation, so a misspelt key fails the
  // case and shows itself in the message.
  return "?" + key;
}

std::string ModuleSensorValue(const CSensorConnector& c, const std::string& key) {
  const SensorChannelReading& ch = c.channels[0];
  if (key == "level") return std::to_string(ch.level);
  if (key == "status") return std::to_string(ch.status);
  if (key == "unit") return std::to_string(ch.measureUnit);
  if (key == "link") return std::to_string(c.LinkState());
  return "?" + key;
}

// A connector of the case's kind with the devices a module's probe or sensor has.
struct CaseConnector {
  // The recorders exist before this body runs, through their member initializers. The references
  // taken here keep them valid for the test whatever the connector does with them. The second one
  // is attached for a pair alone, which is what makes Shared() true and tells the decoder of a
  // second device.
  explicit CaseConnector(const AnswerCase& k) {
    const bool sensor = k.device.rfind("sensor", 0) == 0;
    connector = CreateConnectorDevice(sensor ? 1 : 3);
    recorder->AddRef();
    second->AddRef();
    connector->Attach(recorder);
    if (k.device.find(" pair ") != std::string::npos) connector->Attach(second);
    if (!sensor) static_cast<CProbeConnector*>(connector)->hasWaterFloat = 1;
  }
  // There is no delete for the connector, since it would be a second one. The recorders are given
  // up last, so nothing may use the connector afterwards.
  ~CaseConnector() {
    second->Release();
    recorder->Release();  // the last device gone, the connector deletes itself
  }
  bool Shared() const { return connector->DeviceCount() > 1; }
  CConnector* connector;
  WordRecorder* recorder = new WordRecorder();
  WordRecorder* second = new WordRecorder();
};

void DecodeCase(CaseConnector& c, const std::string& answer) {
  // Skips the connector character and the slash, as in 3/P0, because the decoders start at the
  // item itself.
  const char* text = answer.c_str() + 2;
  const ModuleAnswerContext context{5, c.Shared()};
  if (auto* probe = dynamic_cast<CProbeConnector*>(c.connector))
    DecodeModuleProbeAnswer(*probe, text, context);
  else
    DecodeModuleSensorAnswer(static_cast<CSensorConnector&>(*c.connector), text, context);
}

TEST(ModuleAnswerGrammar, TheHostDecodesEveryCaseOfTheSharedFile) {
  zem::test::TempRoot root;
  const auto cases = LoadAnswerCases("b-answers.txt");
  ASSERT_GE(cases.size(), 6u);
  for (const AnswerCase& k : cases) {
    SCOPED_TRACE(k.name);
    CaseConnector c(k);
    // Brings the connector into the state the case builds on. One step is made: an earlier case
    // that itself has a predecessor does not pull that in. The name must exist in the file, as the
    // result is used without a check.
    if (!k.after.empty()) DecodeCase(c, FindCase(cases, k.after)->answer);
    // Drops the words of the preparing answer, so that the key word sees what this case alone
    // caused.
    c.recorder->words.clear();
    DecodeCase(c, k.answer);
    for (const auto& [key, expected] : k.expect) {
      std::string got;
      if (key == "word")
        got = c.recorder->words.empty() ? "none" : Hex(c.recorder->words.back());
      else if (auto* probe = dynamic_cast<CProbeConnector*>(c.connector))
        got = ModuleProbeValue(*probe, key);
      else
        got = ModuleSensorValue(static_cast<CSensorConnector&>(*c.connector), key);
      EXPECT_EQ(got, expected) << key;
    }
  }
}

TEST(ModuleAnswerGrammar, TheSimulatorBuildsEveryCaseOfTheSharedFile) {
  for (const AnswerCase& k : LoadAnswerCases("b-answers.txt")) {
    SCOPED_TRACE(k.name);
    std::string error;
    auto scene = pnetsim::ParseScene("unit B1\n" + k.device + "\n", &error);
    ASSERT_TRUE(scene) << error;
    // An answer whose item after the two-character prefix is D0 is the descriptor; the simulator
    // has to be told which of the two answers to build.
    const bool descriptor = k.answer.compare(2, 2, "D0") == 0;
    EXPECT_EQ(pnetsim::ModuleAnswer(scene->units[0].devices.at(0), descriptor), k.answer);
  }
  std::string error;
  EXPECT_FALSE(pnetsim::ParseScene("unit B1\nprobe 3 1 serial 5\n", &error));  // one device per connector
  EXPECT_TRUE(pnetsim::ParseScene("unit B1\nsensor 15 0 serial 5\n", &error)) << error;
  EXPECT_FALSE(pnetsim::ParseScene("unit V1\nsensor 15 0 serial 5\n", &error));
}

// Drives one unit through its text interface: answers go in by ProcessAnswer, and the commands it
// sends are read from line_.sent. Place attaches recorders, whose words show what reached the
// devices. The test holds a reference to the unit and to each recorder until TearDown.
class SensorUnitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    unit_ = new CPNetSensorInterfaceUnit("B2", &line_);
    unit_->SetHost(&host_);
    unit_->AddRef();
    unit_->SetAddress('2');
    unit_->ClearStale();
  }
  void TearDown() override {
    for (WordRecorder* d : devices_) d->Release();
    unit_->Release();
  }
  // A connector object of the code at connector c, with `devices` recorders attached.
  CConnector* Place(int code, int c, int devices = 1, bool water = false) {
    // The connector number sits in the third hex digit from the right: connector 3 gives 0x422300.
    // It has to stay within 0 to 15, or it would spill into the digits above.
    CConnector* made = unit_->CreateConnector(code, 0x422000u | (static_cast<std::uint32_t>(c) << 8), "S" + std::to_string(c));
    if (!made) return nullptr;
    for (int i = 0; i < devices; ++i) {
      auto* d = new WordRecorder();
      d->AddRef();
      made->Attach(d);
      devices_.push_back(d);
    }
    if (auto* probe = dynamic_cast<CProbeConnector*>(made)) probe->hasWaterFloat = water ? 1 : 0;
    return made;
  }
  // A status answer of the firmware, configured or not.
  void Status(std::uint32_t firmware, bool configured) {
    // Three fields: firmware, a 7 that the log shows as Qf, and the configured flag. A flag of 0
    // makes the unit send its layout, 1 does not.
    const std::string text = "B0" + Nibble(firmware) + "," + Nibble(7) + "," + (configured ? "1" : "0");
    unit_->ProcessAnswer(text.data(), text.size());
  }
  void Answer(const std::string& text) { unit_->ProcessAnswer(text.data(), text.size()); }

  zem::test::TempRoot root_;
  zem::test::LogCollector log_;
  UnitHost host_;
  // Built from the address of host_, which is why it is declared after it and goes first.
  CommandLine line_{&host_};
  CPNetSensorInterfaceUnit* unit_ = nullptr;
  std::vector<WordRecorder*> devices_;
};

TEST_F(SensorUnitTest, TheLayoutIsPlainUpToFirmware113AndExtendedForAProbeWithADensityMeter) {
  std::string twelveEmpty;
  for (int i = 0; i < 12; ++i) twelveEmpty += "0/";
  Place(1, 0);
  Place(3, 3, 1, true);
  Status(110, false);
  ASSERT_EQ(line_.sent.size(), 1u);
  // After the command letter come sixteen entries from connector 0 to 15, parted by slashes: 2 for
  // the sensor at 0, two empty ones, the probe at 3 and twelve empty ones. The 1,1/0 is a fixed
  // tail.
  EXPECT_EQ(line_.sent[0], "A2/0/0/1,5,1,2/" + twelveEmpty + "1,1/0");
  EXPECT_TRUE(log_.WaitFor("SM firmware: 1.10 Qf: 7"));

  // Firmware 1.20 and a second device on the probe: extended.
  devices_.push_back(new WordRecorder());
  devices_.back()->AddRef();
  unit_->ConnectorAt(3, 0)->Attach(devices_.back());
  Status(120, false);
  ASSERT_EQ(line_.sent.size(), 2u);
  EXPECT_EQ(line_.sent[1], "B2/0/0/1,5,1,4,2,2/" + twelveEmpty + "1,1/0");
  EXPECT_TRUE(unit_->ExtendedLayoutSupported());

  // Not acknowledged: the plain layout goes at once.
  line_.nextResults = {PNET_E_NOANSWER};
  Status(120, false);
  ASSERT_EQ(line_.sent.size(), 4u);
  EXPECT_EQ(line_.sent[2][0], 'B');
  EXPECT_EQ(line_.sent[3], "A2/0/0/1,5,1,2/" + twelveEmpty + "1,1/0");
  EXPECT_FALSE(unit_->ExtendedLayoutSupported());

  // Configured: no layout; the extended field of a probe without water float.
  Status(120, true);
  EXPECT_EQ(line_.sent.size(), 4u);
  auto* probe = static_cast<CProbeConnector*>(unit_->ConnectorAt(3, 0));
  probe->hasWaterFloat = 0;
  std::array<CConnector*, kSensorModuleConnectors> table{};
  // The table is filled by hand, without the unit, to put the probe at the last connector. Fifteen
  // empty entries come before it, and without a water float the fourth field of the probe is 0
  // instead of the 4 above.
  table[15] = probe;
  EXPECT_EQ(SensorModuleLayout(table, true), "B" + twelveEmpty + "0/0/0/1,5,1,0,2,2/1,1/0");
}

TEST_F(SensorUnitTest, ConnectorsArePlacedByPNetIdAndRefusedOutOfRangeOrOfAnotherKind) {
  CConnector* sensor = Place(1, 0);
  ASSERT_TRUE(sensor);
  CConnector* three = unit_->CreateConnector(3, 0x422300, "P3");
  ASSERT_TRUE(three);
  EXPECT_EQ(unit_->ConnectorAt(3, 0), three);
  EXPECT_EQ(three->PNetID(), 0x422300u);
  // The ids differ in their last digits but name connector 3 both times, so the existing object is
  // returned and not a second one.
  EXPECT_EQ(unit_->CreateConnector(3, 0x422301, "P3"), three);  // a density meter on the probe
  EXPECT_TRUE(unit_->CreateConnector(1, 0x422F00, "S15"));
  // A small number is taken as the connector number itself, so 15 and 0x422F00 lead to the same
  // place.
  EXPECT_EQ(unit_->CreateConnector(1, 15, "S15"), unit_->ConnectorAt(15, 0));
  EXPECT_FALSE(unit_->CreateConnector(1, 16, "S16"));
  // Connector 0 already holds a sensor, so a probe is refused there. The refusal of 16 just before
  // is logged in hex, as 10.
  EXPECT_FALSE(unit_->CreateConnector(3, 0x422000, "P0"));
  EXPECT_TRUE(log_.WaitFor("wrong eqp. ID; 10 for this periperial: B"));
  EXPECT_TRUE(log_.WaitFor("unit: B2 [0] occupates by different device type"));
  // -1 counts over the whole unit: connectors 0, 3 and 15. A probe that was asked for twice counts
  // once.
  EXPECT_EQ(unit_->NumberOfDevices(-1), 3);
  EXPECT_EQ(unit_->NumberOfDevices(0x422300), 1);
  EXPECT_EQ(unit_->NumberOfDevices(4), 0);
  EXPECT_EQ(unit_->NumberOfConnectors(), 16);
  EXPECT_EQ(unit_->ConnectorAt(3, 1), nullptr);

  Status(110, true);
  EXPECT_TRUE(unit_->Configured());
  EXPECT_EQ(unit_->RemoveConnector(three), three);
  EXPECT_FALSE(unit_->Configured());  // the module gets the new layout
  EXPECT_EQ(unit_->RemoveConnector(three), nullptr);
  delete three;  // no device: the unit's to delete
  // The connector has been deleted, so this answer must find its table entry empty. An entry left
  // behind would lead to freed memory.
  Answer("3/P0" + Nibble(100) + "," + Nibble(100) + ",");  // nothing there any more
}

TEST_F(SensorUnitTest, TemperaturesOfAProbeWithADensityMeterWaitForItsDensityFloats) {
  // Two recorders make the connector shared, and this is what lets the decoder hold temperatures
  // back until the pair of density floats is there.
  auto* probe = static_cast<CProbeConnector*>(Place(3, 3, 2, true));
  ASSERT_TRUE(probe);
  Status(120, false);
  Status(120, true);
  const std::string temps = "T0" + std::string("25=78,") + "25=78,25=78,25=78,25=78,25=78,";
  const std::string pair = "G0" + Nibble(1200000) + "," + Nibble(1100000) + ",";
  Answer("3/" + pnetsim::ModuleDescriptor(pnetsim::SimDevice{}));
  EXPECT_EQ(probe->numberOfFloats, 4);  // product, the pair, water
  Answer("3/" + temps);
  Answer("3/" + temps + pair);
  // The order within the answer decides: with the pair in front its temperatures count, while the
  // same two items the other way round gave the first-float bit alone.
  Answer("3/" + pair + temps);
  // Temperatures alone, then before the pair: no temperature bit (a word of nothing
  // reaches no device); the pair first: both.
  EXPECT_EQ(devices_[0]->words, (std::vector<std::uint32_t>{PNET_DATA_FIRST, PNET_DATA_FIRST | PNET_DATA_TEMPERATURE}));
}

TEST_F(SensorUnitTest, ADirtyProbeSendsTheLayoutAgainAndAnswersForNothingChangeNothing) {
  auto* probe = static_cast<CProbeConnector*>(Place(3, 3, 1, true));
  Status(110, false);
  Status(110, true);
  ASSERT_EQ(line_.sent.size(), 1u);
  probe->SetDirty(true);
  // The reading clears the dirty mark and with it the configured state, but sends nothing yet. The
  // layout goes out with the next answer that names no connector, which makes it the second
  // command.
  Answer("3/P0" + Nibble(1500000) + "," + Nibble(1500000) + ",");
  EXPECT_FALSE(probe->Dirty());
  EXPECT_FALSE(unit_->Configured());
  Answer("");  // the next answer that is no connector answer
  EXPECT_EQ(line_.sent.size(), 2u);

  // An empty connector, an unknown item and a connector character past '?' change nothing.
  devices_[0]->words.clear();
  // Connector 7 was never placed, so there is no object the value could go to.
  Answer("7/S0" + Nibble(100) + ",");
  Answer("3/X5" + Nibble(100) + ",");
  // Connector characters run from 0 to ?, sixteen in ASCII order, with : standing for 10. The @
  // follows directly and would be connector 16, past the table.
  Answer("@/S0" + Nibble(100) + ",");
  EXPECT_EQ(devices_[0]->words, std::vector<std::uint32_t>{});
  EXPECT_EQ(probe->floats[0].level, 1500000);
}

TEST_F(SensorUnitTest, ASilentModuleResetsItsConnectorsAndItsAnswersBringThemBack) {
  auto* probe = static_cast<CProbeConnector*>(Place(3, 3, 1, true));
  CConnector* sensor = Place(1, 5);
  Status(110, false);
  Status(110, true);
  const std::string descriptor = pnetsim::ModuleDescriptor(pnetsim::SimDevice{});
  Answer("3/" + descriptor + "P0" + Nibble(1500000) + "," + Nibble(1500000) + ",");
  Answer("5/S0" + Nibble(35000) + ",");
  EXPECT_EQ(probe->LinkState(), CConnector::kConnected);
  EXPECT_EQ(sensor->LinkState(), CConnector::kConnected);
  // Treats the module as silent: both connectors go back to never answered, and their devices get
  // the link reset word.
  unit_->PostEvent();
  EXPECT_EQ(probe->LinkState(), CConnector::kNeverAnswered);
  EXPECT_EQ(sensor->LinkState(), CConnector::kNeverAnswered);
  // No descriptor is sent this time. The reading alone brings the link back, and the device still
  // gets the identity bit with it, so a device that was reset can take its readings again.
  Answer("3/P0" + Nibble(1500000) + "," + Nibble(1500000) + ",");
  Answer("5/S0" + Nibble(35000) + ",");
  const std::uint32_t identity = PNET_DATA_IDENTITY | PNET_DATA_FIRST;
  EXPECT_EQ(devices_[0]->words, (std::vector<std::uint32_t>{identity, PNET_DATA_LINK_RESET, identity}));
  EXPECT_EQ(devices_[1]->words, (std::vector<std::uint32_t>{identity, PNET_DATA_LINK_RESET, identity}));
  // A firmware image request disables the module: none is stored.
  Answer("B1");
  EXPECT_EQ(unit_->Failures(), kUnitDisabled);
}

}  // namespace
}  // namespace zem::pnet::test
