// The host's module states and commands, the getters' refusals, E_POINTER, the one object
// of a process and a database that cannot be read.
#include <functional>

#include "common/ModuleVersion.h"
#include "platform/com/Activation.h"
#include "pnethub/tests/HostTestSupport.h"
#include "tests/support/RegisterModules.h"

namespace zem::pnethub::test {
namespace {

// Drives a CPNetHost inside the test process, without COM activation except in the test of the
// shared object. Rows for lines and units go into the database first, because CMD_INIT reads them;
// StubHost then supplies lines without a transport and units that need no hardware. Results are
// checked through return codes, ModuleState and the log. TearDown sends CMD_STOP and CMD_FINI to
// the fixture's host, so a test may end in whatever state it has reached.
class PNetHostStateTest : public HostFixture {};

TEST_F(PNetHostStateTest, CommandsFollowOneStateTable) {
  CPNetHost& host = StubHost();
  struct Step {
    const char* what;
    bool start;
    std::int32_t cmd;
    HRESULT result;
    int state;
  };
  // The steps form one sequence on a single host: each begins in the state the previous one left,
  // so inserting or moving a row changes what later rows mean. CMD_INIT takes 0 to 1 and may be
  // repeated there, CMD_START takes 1 to 2, and CMD_STOP and CMD_FINI lead back. A refused command
  // must leave the state unchanged.
  const Step steps[] = {
      {"CMD_START before CMD_INIT", true, CMD_START, kPNetWrongState, 0},
      {"CMD_STOP in state 0", false, CMD_STOP, kPNetWrongState, 0},
      {"CMD_FINI in state 0", false, CMD_FINI, S_OK, 0},
      {"CMD_INIT", true, CMD_INIT, S_OK, 1},
      {"CMD_INIT again", true, CMD_INIT, S_OK, 1},
      {"CMD_STOP in state 1", false, CMD_STOP, kPNetWrongState, 1},
      {"an unknown start command", true, 7, kPNetWrongState, 1},
      {"CMD_START", true, CMD_START, S_OK, 2},
      {"CMD_START again", true, CMD_START, kPNetWrongState, 2},
      {"CMD_INIT while started", true, CMD_INIT, kPNetWrongState, 2},
      {"CMD_FINI while started", false, CMD_FINI, kPNetWrongState, 2},
      {"CMD_STOP", false, CMD_STOP, S_OK, 1},
      {"CMD_FINI", false, CMD_FINI, S_OK, 0},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(s.start ? host.Start(s.cmd) : host.Stop(s.cmd), s.result) << s.what;
    EXPECT_EQ(host.ModuleState(), s.state) << s.what;
  }
  // No line was inserted, so the host starts with nothing to open and still reports success.
  EXPECT_TRUE(Logged("pnethub: no interfaces found."));
}

TEST_F(PNetHostStateTest, GettersRefuseBeforeTheStartAndEveryOutPointerIsChecked) {
  Line("COM1:", "pnet");
  // A unit's id holds its letter's character code and then its address digit: V1 gives 0x56 and 1,
  // so 0x561000, and P2 gives 0x502000.
  Unit("COM1:", "V1");
  Unit("COM1:", "P2");
  CPNetHost& host = StubHost();
  // Stops at state 1 on purpose: the units are loaded, but the getters below must still refuse.
  ASSERT_EQ(host.Start(CMD_INIT), S_OK);

  ComPtr<IRegularProbe> probe;
  ComPtr<IPNetPeripherial> unit;
  ComPtr<IVLLDProbe> vlldProbe;
  com::Variant list;
  EXPECT_EQ(host.get_RegularProbe(0x561010, probe.put()), E_ACCESSDENIED);
  EXPECT_EQ(host.get_Peripherial(0x561000, unit.put()), E_ACCESSDENIED);
  EXPECT_EQ(host.get_VLLDProbe(0x561010, vlldProbe.put()), E_ACCESSDENIED);
  EXPECT_EQ(host.get_PeripherialList(&list), E_ACCESSDENIED);
  // The other lists answer in every state.
  ASSERT_EQ(host.get_SMPeripherialList(&list), S_OK);
  EXPECT_EQ(Ids(list), (std::vector<std::uint32_t>{0x561000}));
  ASSERT_EQ(host.get_LMPeripherialList(&list), S_OK);
  EXPECT_EQ(Ids(list), (std::vector<std::uint32_t>{0x502000}));

  ASSERT_EQ(host.Start(CMD_START), S_OK);
  ASSERT_EQ(host.get_PeripherialList(&list), S_OK);
  // The comparison includes order: P2 comes first by id although V1 was inserted first.
  EXPECT_EQ(Ids(list), (std::vector<std::uint32_t>{0x502000, 0x561000}));
  EXPECT_EQ(host.get_VLLDProbe(0x561010, vlldProbe.put()), E_NOINTERFACE);
  ASSERT_EQ(host.get_VLLDProbeList(&list), S_OK);
  // Ids also returns an empty vector for a VARIANT that is no array, so the type is checked
  // separately to prove an empty list is still an array.
  EXPECT_EQ(list.vt(), VT_ARRAY | VT_VARIANT);
  EXPECT_TRUE(Ids(list).empty());
  // A found unit's peripheral object; an unknown one is no interface.
  ASSERT_EQ(host.get_Peripherial(0x561000, unit.put()), S_OK);
  std::int32_t subClass = 0;
  EXPECT_EQ(unit->get_SubClass(&subClass), S_OK);
  EXPECT_EQ(subClass, 'V');
  EXPECT_EQ(host.get_Peripherial(0x563000, unit.put()), E_NOINTERFACE);
  ComPtr<ILMPeripherial> lim;
  // The stub unit of P2 is no line interface unit: no LMPeripherial for it.
  EXPECT_EQ(host.get_LMPeripherial(0x502000, lim.put()), E_NOINTERFACE);
  // V1 exists but has the wrong letter, which gives E_FAIL; an id with no unit behind it, such as
  // 0x503000, gives E_NOINTERFACE.
  EXPECT_EQ(host.get_LMPeripherial(0x561000, lim.put()), E_FAIL);
  EXPECT_EQ(host.get_LMPeripherial(0x503000, lim.put()), E_NOINTERFACE);
  EXPECT_TRUE(Logged("pnethub: mismatch request LIM: 561000"));
  EXPECT_TRUE(Logged("pnethub: request unknown LIM: 503000"));
  // V1 is registered but no probe row was inserted, so the refusal is now about the missing probe,
  // no longer about the state.
  EXPECT_EQ(host.get_RegularProbe(0x561010, probe.put()), E_NOINTERFACE);
  EXPECT_TRUE(Logged("pnethub: request unknown probe: 561010"));
  ComPtr<IEnumIOPeripherial> enumerator;
  EXPECT_EQ(host.EnumIOPeripherial(enumerator.put()), S_OK);
  EXPECT_TRUE(enumerator);
  EXPECT_EQ(host.UploadFirmware(0x561000, com::Bstr("/tmp/image")), E_NOTIMPL);

  // The host is started here, so a state refusal cannot hide the pointer check. Ids such as 1
  // match no device, yet E_POINTER is expected, so the null check has to come before the lookup.
  const std::vector<std::pair<const char*, std::function<HRESULT()>>> nulls{
      {"Peripherial", [&] { return host.get_Peripherial(0x561000, nullptr); }},
      {"DiscoverState", [&] { return host.get_DiscoverState(nullptr); }},
      {"EnumIOPeripherial", [&] { return host.EnumIOPeripherial(nullptr); }},
      {"RegularProbe", [&] { return host.get_RegularProbe(1, nullptr); }},
      {"RegularProbeList", [&] { return host.get_RegularProbeList(nullptr); }},
      {"SensorDevice", [&] { return host.get_SensorDevice(1, nullptr); }},
      {"SensorDeviceList", [&] { return host.get_SensorDeviceList(nullptr); }},
      {"DensityMeter", [&] { return host.get_DensityMeter(1, nullptr); }},
      {"DensityMeterList", [&] { return host.get_DensityMeterList(nullptr); }},
      {"VLLDProbe", [&] { return host.get_VLLDProbe(1, nullptr); }},
      {"VLLDProbeList", [&] { return host.get_VLLDProbeList(nullptr); }},
      {"LMPeripherial", [&] { return host.get_LMPeripherial(0x502000, nullptr); }},
      {"PeripherialList", [&] { return host.get_PeripherialList(nullptr); }},
      {"SMPeripherialList", [&] { return host.get_SMPeripherialList(nullptr); }},
      {"IOPeripherialList", [&] { return host.get_IOPeripherialList(nullptr); }},
      {"LMPeripherialList", [&] { return host.get_LMPeripherialList(nullptr); }},
      {"InputDevice", [&] { return host.get_InputDevice(1, nullptr); }},
      {"InputDeviceList", [&] { return host.get_InputDeviceList(nullptr); }},
      {"OutputDevice", [&] { return host.get_OutputDevice(1, nullptr); }},
      {"OutputDeviceList", [&] { return host.get_OutputDeviceList(nullptr); }},
      {"UploadFirmwareState", [&] { return host.get_UploadFirmwareState(0x561000, nullptr); }},
      {"VLLDSensor", [&] { return host.get_VLLDSensor(1, nullptr); }},
      {"VLLDSensorList", [&] { return host.get_VLLDSensorList(nullptr); }},
  };
  for (const auto& [name, call] : nulls) EXPECT_EQ(call(), E_POINTER) << name;
}

TEST_F(PNetHostStateTest, TwoCreationsGiveTheProcesssOneObjectWithItsVersionLine) {
  // Creation by ProgID needs the module registered; the other tests construct the host directly.
  ASSERT_TRUE(zem::test::RegisterModules(*root_, {"pnethub"}));
  ComPtr<IPNetHost> a, b;
  ASSERT_EQ(com::CreateInstance<IPNetHost>(kPNetHostProgId, &a), S_OK);
  ASSERT_EQ(com::CreateInstance<IPNetHost>(kPNetHostProgIdVersion, &b), S_OK);
  EXPECT_EQ(a.get(), b.get());
  ModuleVersion version;
  // The version is read from the built module, so a new version number needs no change here, while
  // the rest of the line is compared literally.
  ASSERT_EQ(version.Load(zem::test::LibDir() / "pnethub.so"), S_OK);
  const std::string line = std::string("pnethub: version ") + version.QueryValue(3) +
                           " - 2019.01.16 12:45 -always upgrade !!! -notrace";
  EXPECT_TRUE(Logged(line));
  // Log records arrive through a queue. Waiting for the marker ensures that a second version line,
  // had one been written, would be counted.
  SyncLog();
  EXPECT_EQ(log_->TextsStartingWith("pnethub: version ").size(), 1u);
}

// A database that cannot be read fails CMD_INIT, and the state stays what it was.
TEST_F(PNetHostStateTest, AnUnreadableDatabaseFailsInitAndKeepsTheState) {
  Line("COM1:", "pnet");
  CPNetHost& host = StubHost();
  // A successful first CMD_INIT puts the host in state 1, where a repeat is allowed and reads the
  // database again.
  ASSERT_EQ(host.Start(CMD_INIT), S_OK);
  ASSERT_EQ(host.ModuleState(), 1);
  std::filesystem::remove(db_->path());
  std::filesystem::create_directory(db_->path());  // a folder where the file was
  EXPECT_TRUE(FAILED(host.Start(CMD_INIT)));
  EXPECT_EQ(host.ModuleState(), 1);
  // CMD_FINI works without a readable database and returns to state 0, so the failing CMD_INIT is
  // tried from both states.
  EXPECT_EQ(host.Stop(CMD_FINI), S_OK);
  EXPECT_TRUE(FAILED(host.Start(CMD_INIT)));
  EXPECT_EQ(host.ModuleState(), 0);
  // A failed CMD_INIT must not open the way to CMD_START.
  EXPECT_EQ(host.Start(CMD_START), kPNetWrongState);
  // Removes the empty folder so that nothing is left at the database path when the fixture tears
  // down.
  std::filesystem::remove(db_->path());
}

}  // namespace
}  // namespace zem::pnethub::test
