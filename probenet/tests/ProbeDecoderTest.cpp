// The connector answers of the probe interface units: the shared grammar file decoded by
// the host and built by the simulator, the decoders' float, thermistor and identity rules,
// and the classification of what a probe or sensor becomes in the host.
#include <gtest/gtest.h>

#include "common/PNetDataStatus.h"
#include "probenet/ProbeConnector.h"
#include "probenet/ProbeDevice.h"
#include "probenet/SensorConnector.h"
#include "probenet/tests/ProbeUnitTestSupport.h"
#include "tools/pnetsim/VwAnswers.h"

namespace zem::pnet::test {
namespace {

using pnetsim::Nibble;

// Hands one answer to the decoder that fits the connector's dynamic type. The cast to a sensor is
// unchecked, so a connector that is not a probe must be a CSensorConnector. The decoders get the
// text without its first two characters, so an answer must be at least that long. The result is
// the decoder's own return value.
bool Decode(CConnector& c, const std::string& answer, DeviceRegistrar& registrar) {
  const char* text = answer.c_str() + 2;  // after the connector digit and '/'
  if (auto* probe = dynamic_cast<CProbeConnector*>(&c)) return DecodeProbeAnswer(*probe, text, registrar);
  return DecodeSensorAnswer(static_cast<CSensorConnector&>(c), text, registrar);
}

// Turns one expectation key of the answer file into text, so that every kind of value can be
// compared as a string. The order of the tests matters: "floats", "firmware", "time" and
// "thermistors" must match before the one-letter rules for 'f' and 't', which would pass "loats"
// to std::stoi and throw. Float keys count from 1, thermistor and position keys from 0.
std::string Value(const CProbeConnector& c, const std::string& key) {
  // std::stoi stops at the first character that is no digit, so the number may have a suffix: for
  // "f3status", index(1) reads "3status" and gives 3, which is floats[2].
  auto index = [&](std::size_t prefix) { return static_cast<std::size_t>(std::stoi(key.substr(prefix))); };
  if (key == "serial") return c.Serial();
  if (key == "floats") return std::to_string(c.numberOfFloats);
  if (key == "length") return std::to_string(c.length);
  if (key == "velocity") return std::to_string(c.velocity);
  if (key == "thermistors") return std::to_string(c.numberOfThermistors);
  if (key.rfind("position", 0) == 0) return std::to_string(c.thermistors[index(8)].position);
  if (key == "firmware") return c.firmware;
  if (key == "builddate") return std::to_string(c.buildDate);
  if (key == "buildid") return std::to_string(c.buildId);
  if (key == "water") return std::to_string(c.hasWaterFloat);
  if (key == "maker") return std::string(1, static_cast<char>(c.makerLetter));
  if (key == "link") return std::to_string(c.LinkState());
  if (key == "time") return std::to_string(c.floats[0].measureTime);
  if (key == "tstatus") return std::to_string(c.thermistors[0].status);
  // The size test comes first because substr(2) throws on a one-letter key. The suffix is expected
  // at offset 2, so this form holds for a single-digit float number only.
  if (key[0] == 'f' && key.size() > 2 && key.substr(2) == "status") return std::to_string(c.floats[index(1) - 1].status);
  if (key[0] == 'f') return std::to_string(c.floats[index(1) - 1].level);
  if (key[0] == 't') return std::to_string(c.thermistors[index(1)].temperature);
  // An unknown key comes back with a question mark, so the comparison fails and shows the key
  // instead of passing unnoticed.
  return "?" + key;
}

// The sensor counterpart, which reads channel 0 only. The reference is taken before the key is
// looked at, so the connector needs at least one channel even for keys such as "serial".
std::string Value(const CSensorConnector& c, const std::string& key) {
  const SensorChannelReading& ch = c.channels[0];
  if (key == "serial") return c.Serial();
  if (key == "model") return c.Model();
  if (key == "description") return c.description;
  if (key == "firmware") return std::to_string(c.firmware);
  if (key == "channels") return std::to_string(c.channels.size());
  if (key == "unit") return std::to_string(ch.measureUnit);
  if (key == "type") return std::to_string(ch.type);
  if (key == "zonemap") return ch.zoneMap;
  if (key == "level") return std::to_string(ch.level);
  if (key == "status") return std::to_string(ch.status);
  if (key == "time") return std::to_string(ch.measureTime);
  return "?" + key;
}

TEST(VwAnswerGrammar, TheHostDecodesEveryCaseOfTheSharedFile) {
  const auto cases = LoadAnswerCases();
  // Without a lower bound an empty or unreadable file would leave the loop with nothing to check,
  // and the test would pass.
  ASSERT_GE(cases.size(), 9u);
  for (const AnswerCase& k : cases) {
    SCOPED_TRACE(k.name);
    // The device text, the same one that the simulator parses in the next test, also picks the
    // connector code: 1 for a line starting with "sensor", 4 for "analog", 3 for the rest. The
    // casts below rely on this code, since only code 1 yields a CSensorConnector here.
    const int code = k.device.rfind("sensor", 0) == 0 ? 1 : k.device.rfind("analog", 0) == 0 ? 4 : 3;
    std::unique_ptr<CConnector> c(CreateConnectorDevice(code));
    c->ClearStale();  // registered by the configuration
    // A probe of another make has its floats from its configured model.
    if (code == 4) static_cast<CProbeConnector&>(*c).numberOfFloats = 2;
    UnitHost host;
    // Some answers only make sense after another one, such as readings after an identity. The
    // named case is decoded into the same connector first and its result is not checked here.
    // FindCase is dereferenced directly, so the name must exist in the file.
    if (!k.after.empty()) Decode(*c, FindCase(cases, k.after)->answer, host);
    Decode(*c, k.answer, host);
    for (const auto& [key, expected] : k.expect) {
      const std::string got = code == 1 ? Value(static_cast<CSensorConnector&>(*c), key)
                                        : Value(static_cast<CProbeConnector&>(*c), key);
      EXPECT_EQ(got, expected) << key;
    }
  }
}

TEST(VwAnswerGrammar, TheSimulatorBuildsEveryCaseOfTheSharedFile) {
  for (const AnswerCase& k : LoadAnswerCases()) {
    SCOPED_TRACE(k.name);
    std::string error;
    auto scene = pnetsim::ParseScene("unit V1\n" + k.device + "\n", &error);
    ASSERT_TRUE(scene) << error;
    const pnetsim::SimDevice& d = scene->units[0].devices.at(0);
    // Offset 2 is the item letter after the connector digit and the slash. A 'C' there marks an
    // identity answer, and the other cases are built as readings.
    const bool identity = k.answer.compare(2, 1, "C") == 0;
    EXPECT_EQ(identity ? pnetsim::IdentityAnswer(d) : pnetsim::ReadingAnswer(d, 3), k.answer);
  }
}

// Traces the schedules of one simulated probe. The sweep goes from 200 to 230 in the first half of
// its 600 period and back in the second, so time 150 gives 200 + 30 * 150 / 300 = 215, and so does
// 450. The sweep takes the place of the fixed level 5.
TEST(VwAnswerGrammar, SimulatedLevelsSweepAndProbesUnplugOnTheirSchedule) {
  std::string error;
  auto scene = pnetsim::ParseScene("unit V1\nprobe 0 1 serial 1 level 5 sweep 200,230,600 unplug 900,120\n", &error);
  ASSERT_TRUE(scene) << error;
  const pnetsim::SimDevice& d = scene->units[0].devices[0];
  EXPECT_DOUBLE_EQ(d.At(0).level, 200.0);
  EXPECT_DOUBLE_EQ(d.At(150).level, 215.0);
  EXPECT_DOUBLE_EQ(d.At(300).level, 230.0);
  EXPECT_DOUBLE_EQ(d.At(450).level, 215.0);
  // The gap lies at the end of each 900 period: 900 - 120 = 780 is the first missing moment, and
  // at 900 the probe is back.
  EXPECT_FALSE(d.At(779).missing);
  EXPECT_TRUE(d.At(780).missing);
  EXPECT_FALSE(d.At(900).missing);
  // A gap as long as its period would leave no time with the probe plugged in, and the parser
  // refuses it.
  EXPECT_FALSE(pnetsim::ParseScene("unit V1\nprobe 0 1 unplug 100,100\n", &error));
}

// The sawtooth starts at its high level. Of the 600 period 120 is the rise, which leaves 480 for
// the fall: at 240 the level is 230 - 30 * 240 / 480 = 215, at 480 it is 200, and at 540 it is 200
// + 30 * 60 / 120 = 215. Time 840 is 240 into the second period and repeats 215.
TEST(VwAnswerGrammar, SawtoothFallsSlowlyAndRisesQuicklyAndAPairPlacesTheDensityFloats) {
  std::string error;
  auto scene = pnetsim::ParseScene(
      "unit V1\nprobe 0 1 serial 1 sawtooth 200,230,120,600\nprobe 0 2 serial 2 floats 4 level 95 water 1 pair 85,50\n",
      &error);
  ASSERT_TRUE(scene) << error;
  const pnetsim::SimDevice& saw = scene->units[0].devices[0];
  const struct {
    double at, level;
  } levels[] = {{0, 230.0}, {240, 215.0}, {480, 200.0}, {540, 215.0}, {600, 230.0}, {840, 215.0}};
  for (const auto& l : levels) EXPECT_DOUBLE_EQ(saw.At(l.at).level, l.level) << l.at;
  // Floats 2 and 3 at the pair's levels: their distance is what the density meter reads.
  const std::string answer = pnetsim::ReadingAnswer(scene->units[0].devices[1], 3);
  // The scene gives levels in centimetres and the answer carries micrometres, so 85 becomes
  // 850000. The "20" before it is float 2 with status 0, and the level is written twice, as in
  // FloatsAnswer below.
  EXPECT_NE(answer.find("/20" + Nibble(850000) + "," + Nibble(850000) + ","), std::string::npos) << answer;
  EXPECT_NE(answer.find("/30" + Nibble(500000) + "," + Nibble(500000) + ","), std::string::npos) << answer;
  // A rise that fills the whole period leaves no time for the fall, so the scene is refused.
  EXPECT_FALSE(pnetsim::ParseScene("unit V1\nprobe 0 1 sawtooth 200,230,600,600\n", &error));
}

// An own-make probe's identity answer with the given float count, serial, length (µm)
// and firmware.
std::string OwnIdentity(int count, std::uint32_t serial, std::uint32_t length, int firmware = 307) {
  std::string out = "0/C1P0" + std::string(1, static_cast<char>('0' + count)) + Nibble(serial) + "," + Nibble(length) +
                    "," + Nibble(28500000) + ",";
  for (int k = 1; k <= 5; ++k) out += Nibble(100000u * static_cast<std::uint32_t>(k)) + ",";
  for (int k = 0; k < 6; ++k) out += "0,";
  return out + Nibble(static_cast<std::uint32_t>(firmware)) + ",0," + Nibble(31524) + ",1,0,0,0,";
}

// Floats 1..n of the levels (µm), status 0.
std::string FloatsAnswer(const std::vector<std::int32_t>& levels) {
  std::string out = "0/F1" + Nibble(9) + ",";
  for (std::size_t n = 0; n < levels.size(); ++n) {
    const std::string l = Nibble(static_cast<std::uint32_t>(levels[n]));
    out += "/" + std::string(1, static_cast<char>('1' + n)) + "0" + l + "," + l + ",";
  }
  return out;
}

// Holds one native probe connector without an owner. It is left stale, so a test that wants the
// probe to count as already registered calls ClearStale first; the others see the decoder register
// it through host_.
class ProbeDecoderTest : public ::testing::Test {
 protected:
  ProbeDecoderTest() {
    probe_.SetPNetID(0x561010);
    probe_.SetOwner(nullptr);
  }
  // This member hides the free function of the same name, so the call must be qualified with
  // test::.
  bool Decode(const std::string& answer) { return test::Decode(probe_, answer, host_); }
  CNativeProbeConnector probe_;
  UnitHost host_;
};

// Follows one probe through three identity answers. A reported count of 0 is turned into 2 by the
// length before it is compared with the stored count; otherwise the second, identical answer would
// look like a change from 2 to 0 and shut the probe down.
TEST_F(ProbeDecoderTest, FirstIdentityTakesTheFloatCountAndALaterOtherCountShutsTheProbeDown) {
  // The 12-inch level sensor that reports no float count has two.
  EXPECT_FALSE(Decode(OwnIdentity(0, 77, kLevelSensorLength12)));
  EXPECT_EQ(probe_.numberOfFloats, 2);
  // Unregistered, its first floats register it: a level sensor on a probe connector.
  Decode(FloatsAnswer({100000, 50000}));
  ASSERT_EQ(host_.registered.size(), 1u);
  EXPECT_EQ(host_.registered[0], (Registration{DeviceKind::kSensor, 0x561010, 2, "77"}));
  EXPECT_EQ(probe_.LinkState(), CConnector::kConnected);
  EXPECT_FALSE(probe_.IsStale());
  // Identifying again the same way changes nothing.
  Decode(OwnIdentity(0, 77, kLevelSensorLength12));
  EXPECT_EQ(probe_.numberOfFloats, 2);
  EXPECT_EQ(probe_.LinkState(), CConnector::kConnected);
  // Three floats now: shut down.
  EXPECT_FALSE(Decode(OwnIdentity(3, 77, kLevelSensorLength12)));
  EXPECT_EQ(probe_.numberOfFloats, 0);
  EXPECT_EQ(probe_.LinkState(), CConnector::kLost);
}

// With the stale mark cleared, the identity answer alone connects the probe. Each floats answer is
// then checked against its count of four: missing floats get status 1, one more error and the time
// of the answer that left them out, so two short answers in a row give an error count of 2.
TEST_F(ProbeDecoderTest, FloatsTheAnswerLeavesOutTurnBadAndAValidFloatBeyondTheCountForcesARedetect) {
  probe_.ClearStale();
  Decode(OwnIdentity(4, 5, 3000000));
  ASSERT_EQ(probe_.numberOfFloats, 4);
  ASSERT_EQ(probe_.LinkState(), CConnector::kConnected);
  EXPECT_TRUE(Decode(FloatsAnswer({200000, 100000})));
  EXPECT_EQ(probe_.floats[1].status, 0);
  for (std::size_t k : {2u, 3u}) {
    EXPECT_EQ(probe_.floats[k].status, 1) << k;
    EXPECT_EQ(probe_.floats[k].errorCount, 1) << k;
    EXPECT_EQ(probe_.floats[k].measureTime, 9u) << k;
  }
  Decode(FloatsAnswer({200000, 100000}));
  EXPECT_EQ(probe_.floats[3].errorCount, 2);
  // A good reading brings the count back to 0.
  Decode(FloatsAnswer({200000, 100000, 90000, 80000}));
  EXPECT_EQ(probe_.floats[3].errorCount, 0);
  // Five valid floats on a four-float probe.
  probe_.SetLastService(1234);
  EXPECT_FALSE(Decode(FloatsAnswer({1, 2, 3, 4, 5})));
  EXPECT_EQ(probe_.numberOfFloats, 0);
  EXPECT_EQ(probe_.LinkState(), CConnector::kLost);
  EXPECT_EQ(probe_.LastService(), 0u);
}

// The answer carries time 4 and status 3 but no temperatures. The one status is copied to every
// thermistor entry, each counts an error, and the temperature becomes the no-value marker.
TEST_F(ProbeDecoderTest, ThermistorStatusGoesToAllSixAndOnlyAGoodOneCarriesTemperatures) {
  probe_.ClearStale();
  Decode(OwnIdentity(2, 5, 3000000));
  Decode("0/T1" + Nibble(4) + ",3");
  for (const ThermistorReading& t : probe_.thermistors) {
    EXPECT_EQ(t.status, 3);
    EXPECT_EQ(t.errorCount, 1);
    EXPECT_EQ(t.temperature, kNoValueMarker);
  }
}

TEST_F(ProbeDecoderTest, MissingProbeIsLostAndAnUnknownItemStopsTheServiceStamp) {
  probe_.ClearStale();
  Decode(OwnIdentity(2, 5, 3000000));
  ASSERT_EQ(probe_.LinkState(), CConnector::kConnected);
  // The unknown item makes the whole answer return false, yet decoding goes on behind it. Stopping
  // at "X1" would leave thermistor 0 without its status 3.
  EXPECT_FALSE(Decode("0/X1" + Nibble(3) + ",T1" + Nibble(4) + ",3"));
  EXPECT_EQ(probe_.thermistors[0].status, 3);  // the item after the unknown one was read
  Decode("0/M1");
  EXPECT_EQ(probe_.LinkState(), CConnector::kLost);
}

TEST(ProbeDecoderForcedFind, AKnownProbeIsRegisteredAgainAtItsIdentity) {
  // The connector lives on the heap because the release of its last device deletes it; a local one
  // would be destroyed twice.
  auto* c = new CNativeProbeConnector();
  c->SetPNetID(0x561100);  // found at a new socket
  auto* device = new CProbeDevice(1);
  // The test's own reference keeps the device alive until the Release at the end.
  device->AddRef();
  c->Attach(device);
  c->numberOfFloats = 2;
  c->MarkStale();  // by the forced find
  UnitHost host;
  // No floats follow here. Unlike the new probe of the first fixture test, this one already has a
  // device and a float count, and the identity answer is enough to register it.
  test::Decode(*c, OwnIdentity(2, 5, 3000000), host);
  EXPECT_EQ(host.registered, (std::vector<Registration>{{DeviceKind::kProductProbe, 0x561100, 1, "5"}}));
  EXPECT_EQ(c->LinkState(), CConnector::kConnected);
  device->Release();  // the connector goes with its last device
}

// The host wants an fprio of 10 while the unit reports another value. The difference shows in
// three places: the decoder returns false, the connector turns dirty, and the last service time
// falls from 500 to 0.
TEST_F(ProbeDecoderTest, SettingsThatDifferFromTheUnitsMakeTheProbeDirty) {
  probe_.ClearStale();
  probe_.SetFprio(10);
  probe_.SetLastService(500);
  EXPECT_FALSE(Decode(OwnIdentity(2, 5, 3000000)));
  EXPECT_TRUE(probe_.Dirty());
  EXPECT_EQ(probe_.LastService(), 0u);
}

// The classification of own-make probes by float count, firmware and length.
TEST(ProbeClassification, OwnMakeProbesBecomeProbesSensorsAndDensityMeters) {
  constexpr std::uint32_t id = 0x561010;
  // One inch in micrometres, the unit of the levels: 10 * inch less 6 * inch is 101600 µm.
  constexpr std::int32_t inch = 25400;
  struct Case {
    const char* name;
    int floats;
    int firmware;
    std::uint32_t length;
    std::vector<std::int32_t> levels;
    std::vector<Registration> expected;
    bool registered;
    int water;
  } cases[] = {
      {"one float", 1, 307, 3000000, {1000000}, {{DeviceKind::kProductProbe, id, 1, "5"}}, true, 0},
      {"two floats", 2, 307, 3000000, {1000000, 50000}, {{DeviceKind::kProductProbe, id, 1, "5"}}, true, 0},
      {"4 floats, 5 in apart", 4, 307, 3000000, {1000000, 10 * inch, 5 * inch, 10000},
       {{DeviceKind::kProductProbe, id, 1, "5"}}, true, 1},
      {"4 floats, 4 in apart", 4, 307, 3000000, {1000000, 10 * inch, 6 * inch, 10000},
       {{DeviceKind::kProductProbe, id, 1, "5"}, {DeviceKind::kDensityMeter, id | 1, 0, "5"}}, true, 1},
      {"3 floats, a density pair", 3, 307, 3000000, {1000000, 10 * inch, 6 * inch},
       {{DeviceKind::kProductProbe, id, 1, "5"}, {DeviceKind::kDensityMeter, id | 1, 0, "5"}}, true, 0},
      {"6 floats, three pairs", 6, 307, 3000000, {40 * inch, 37 * inch, 30 * inch, 26 * inch, 20 * inch, 16 * inch},
       {{DeviceKind::kDensityMeter, id, 0, "5"},
        {DeviceKind::kDensityMeter, id | 2, 0, "5"},
        {DeviceKind::kDensityMeter, id | 4, 0, "5"}},
       true, 0},
      {"24-inch level sensor", 2, 307, kLevelSensorLength24, {100000, 50000}, {{DeviceKind::kSensor, id, 2, "5"}}, true, 0},
      {"firmware 299", 2, 299, 3000000, {1000000, 50000}, {}, false, 0},
      {"firmware 300", 2, 300, 3000000, {1000000, 50000}, {{DeviceKind::kProductProbe, id, 1, "5"}}, true, 0},
      {"five floats", 5, 307, 3000000, {5, 4, 3, 2, 1}, {}, false, 0},
  };
  // Meters get their own ids by setting low bits of the probe's id. Beside a product probe the
  // meter takes id | 1; six floats register no product probe, and their three meters take id, id |
  // 2 and id | 4. A refused probe, as with firmware 299 or five floats, returns false and
  // registers nothing.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    CNativeProbeConnector c;
    c.SetPNetID(id);
    c.SetSerial("5");
    c.numberOfFloats = static_cast<std::uint8_t>(k.floats);
    c.firmware = std::to_string(k.firmware);
    c.length = k.length;
    for (std::size_t n = 0; n < k.levels.size(); ++n) c.floats[n].level = k.levels[n];
    UnitHost host;
    EXPECT_EQ(ClassifyProbe(c, host), k.registered);
    EXPECT_EQ(host.registered, k.expected);
    EXPECT_EQ(c.hasWaterFloat, k.water);
  }
}

// Only the maker letter is set, so the third registration value must come from it: 2 for 'E', 0
// for 'L' and 'V'. The serial is empty because none was given.
TEST(ProbeClassification, ProbesOfAnotherMakeTakeTheirKindFromTheMaker) {
  for (const auto& [maker, kind] : std::vector<std::pair<int, int>>{{'E', 2}, {'L', 0}, {'V', 0}}) {
    CForeignProbeConnector c;
    c.SetPNetID(0x562100);
    c.makerLetter = maker;
    UnitHost host;
    EXPECT_TRUE(ClassifyProbe(c, host));
    EXPECT_EQ(host.registered, (std::vector<Registration>{{DeviceKind::kProductProbe, 0x562100, kind, ""}}));
  }
}

// Three channels are accepted and four refused. The model can change the device kind, and a
// connector made with code 2 registers with 0 in the place where one made with code 1 has 1.
TEST(ProbeClassification, SensorsByChannelsAndModel) {
  struct Case {
    std::size_t channels;
    const char* model;
    bool foreign;
    std::vector<Registration> expected;
  } cases[] = {
      {3, "47-5800-01", false, {{DeviceKind::kSensor, 0x562200, 1, "9"}}},
      {4, "47-5800-01", false, {}},
      {1, "47-8857-01", false, {{DeviceKind::kVlldSensor, 0x562200, 0, "9"}}},
      {1, "", true, {{DeviceKind::kSensor, 0x562200, 0, "9"}}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.channels) + " " + k.model);
    // The cast down is valid because codes 1 and 2 both create sensor connectors.
    std::unique_ptr<CSensorConnector> c(static_cast<CSensorConnector*>(CreateConnectorDevice(k.foreign ? 2 : 1)));
    c->SetPNetID(0x562200);
    c->SetSerial("9");
    c->SetModel(k.model);
    c->channels.resize(k.channels);
    UnitHost host;
    EXPECT_EQ(ClassifySensor(*c, host), !k.expected.empty());
    EXPECT_EQ(host.registered, k.expected);
  }
}

// Runs a sensor through identity and reading. A refused sensor keeps its four decoded channels,
// but it is neither registered nor connected. The second connector starts afresh with three
// channels, so nothing of the refusal carries over.
TEST(SensorDecoder, IdentityRegistersOnceItsChannelsAreKnownAndReadingsFillThem) {
  CNativeSensorConnector c;
  c.SetPNetID(0x562200);
  UnitHost host;
  // Four channels: refused, and so not connected.
  const std::string channel = "0" + Nibble(2) + "," + Nibble(1) + ",0,0,0,NH,";
  std::string four = "2/C0S/00" + Nibble(31) + ",47-5800-01,d," + Nibble(100) + ",1,0,0,0,x";
  for (int n = 1; n <= 4; ++n) four += "/" + std::to_string(n) + channel;
  Decode(c, four, host);
  EXPECT_TRUE(host.registered.empty());
  EXPECT_EQ(c.channels.size(), 4u);
  EXPECT_NE(c.LinkState(), CConnector::kConnected);
  EXPECT_FALSE(c.NewObjectMark());
  // Three channels of another sensor: registered and connected.
  CNativeSensorConnector three;
  three.SetPNetID(0x562300);
  std::string answer = "3/C0S/00" + Nibble(32) + ",47-5800-01,d," + Nibble(100) + ",1,0,0,0,x";
  for (int n = 1; n <= 3; ++n) answer += "/" + std::to_string(n) + channel;
  Decode(three, answer, host);
  ASSERT_EQ(host.registered.size(), 1u);
  EXPECT_EQ(three.LinkState(), CConnector::kConnected);
  EXPECT_EQ(three.channels[2].measureUnit, 2);
  EXPECT_EQ(three.channels[2].zoneMap, "NH");
  // Channels count from 0 in a reading but from 1 in the identity, so "/0" here is the same
  // channel as "/1" above. The number after it is the error count: 0 for the first channel, 2 for
  // the second, which therefore gets status 1. The unit temperature "12" is read as hexadecimal.
  EXPECT_TRUE(test::Decode(three, "3/S0" + Nibble(5) + ",12,/0" + Nibble(0) + "," + Nibble(30000) + "," + Nibble(5) +
                                      ",/1" + Nibble(2) + "," + Nibble(40000) + "," + Nibble(5) + ",",
                           host));
  EXPECT_EQ(three.unitTemperature, 0x12);
  EXPECT_EQ(three.channels[0].level, 30000);
  EXPECT_EQ(three.channels[1].status, 1);
  EXPECT_EQ(three.channels[1].errorCount, 2);
  EXPECT_EQ(three.channels[2].status, 1);  // not in the answer
}

}  // namespace
}  // namespace zem::pnet::test
