// The output manager on the board stand-in and the probe network host stand-in: relays,
// output units, the site's logic, the state file and the module protocol.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "common/interfaces/OutputManager.h"
#include "siteio/OutputManager.h"
#include "siteio/OutputStateFile.h"
#include "siteio/tests/IoTestSupport.h"

namespace zem::siteio::test {
namespace {

class OutputModule : public IoFixture {
 protected:
  void TearDown() override {
    StopOutputs();
    outputs_ = nullptr;
    IoFixture::TearDown();
  }
  void StartOutputs() {
    ASSERT_EQ(com::CreateInstance<IOutputManager>(kOutputManagerProgId, &outputs_), S_OK);
    ASSERT_EQ(outputs_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(outputs_->Start(CMD_START), S_OK);
  }
  // The results are ignored because TearDown comes here in whatever state a test has left the
  // manager.
  void StopOutputs() {
    if (!outputs_) return;
    outputs_->Stop(CMD_STOP);
    outputs_->Stop(CMD_FINI);
  }
  void Row(int id, int address, const char* visible = "Y", const char* autoOff = "N", int delay = 0) const {
    db_->Exec("INSERT OR REPLACE INTO tb_output (out_id, out_addr, out_visible, out_autooff, out_offdelay) VALUES (" +
              std::to_string(id) + "," + std::to_string(address) + ",'" + visible + "','" + autoOff + "'," +
              std::to_string(delay) + ")");
  }
  std::string Relays() const { return zem::test::ReadFile(root_->path() / zem::board::kRelaysFile); }
  bool RelaysBecome(const std::string& want) {
    return Eventually([&] { return Relays() == want; });
  }
  // The call's result is dropped, so use this for known ids. In these tests 1 reads as on, 2 as
  // off and 3 as blinking.
  std::int32_t State(std::uint32_t id) {
    std::int32_t v = 0;
    outputs_->get_OutputState(id, &v);
    return v;
  }
  // Searches every put recorded since the last Reset, so an earlier match counts as well. The
  // number in the text is the unit's address in hex, not the output id: id 40 moved to 0x41 shows
  // up as "output 41".
  bool HasPut(const std::string& put) {
    return Eventually([&] {
      const std::vector<std::string> puts = fake_->Puts();
      return std::find(puts.begin(), puts.end(), put) != puts.end();
    });
  }

  // The worker restores as it starts; a tick later it has.
  static void AfterRestore() { std::this_thread::sleep_for(std::chrono::milliseconds(2 * kOutputTickMs)); }

  ComPtr<IOutputManager> outputs_;
};

TEST_F(OutputModule, RequestsSwitchBoardRelaysAndProbeNetworkOutputs) {
  ASSERT_EQ(fake_->SetOutput(0x40, 0), S_OK);
  Row(40, 0x40);
  Row(12, 2);  // board output 2 is known by id 12 from now on
  StartOutputs();
  EXPECT_TRUE(RelaysBecome("0 0 0 0\n"));
  EXPECT_EQ(outputs_->put_OutputState(1, OUTPUT_REQUEST_ON), S_OK);
  EXPECT_EQ(outputs_->put_OutputState(12, OUTPUT_REQUEST_ON), S_OK);
  // Id 1 drives the first relay, and id 12 the second through its address 2.
  EXPECT_TRUE(RelaysBecome("1 1 0 0\n"));
  EXPECT_EQ(outputs_->put_OutputState(40, OUTPUT_REQUEST_ON), S_OK);
  EXPECT_TRUE(HasPut("output 40 State 1"));
  EXPECT_EQ(State(40), 1);
  EXPECT_EQ(outputs_->put_OutputState(12, OUTPUT_REQUEST_OFF), S_OK);
  EXPECT_TRUE(RelaysBecome("1 0 0 0\n"));

  // What bad input gets.
  for (std::int32_t bad : {0, 6, -1}) EXPECT_EQ(outputs_->put_OutputState(1, bad), E_INVALIDARG) << bad;
  EXPECT_EQ(outputs_->put_OutputState(2, OUTPUT_REQUEST_ON), E_NOINTERFACE) << "id 2 is now 12";
  std::int32_t state = 0;
  EXPECT_EQ(outputs_->get_OutputState(77, &state), E_NOINTERFACE);
  // The failed lookup still fills in the state.
  EXPECT_EQ(state, OUTPUT_STATE_NOT_FOUND);
  EXPECT_EQ(outputs_->get_OutputState(1, nullptr), E_POINTER);
}

TEST_F(OutputModule, NegativeLogicInvertsAllButOutputsThreeAndFour) {
  db_->Exec("UPDATE tb_system SET sys_out_logic = 0");
  StartOutputs();
  // With every output off, the inverted outputs 1 and 2 read 1, while 3 and 4 stay at 0.
  EXPECT_TRUE(RelaysBecome("1 1 0 0\n"));
  EXPECT_EQ(outputs_->put_OutputState(1, OUTPUT_REQUEST_ON), S_OK);
  EXPECT_EQ(outputs_->put_OutputState(3, OUTPUT_REQUEST_ON), S_OK);
  // Output 1 is on and inverted, giving 0; 2 is off and inverted, giving 1; 3 is on and not
  // inverted, giving 1; 4 is off, giving 0.
  EXPECT_TRUE(RelaysBecome("0 1 1 0\n"));
}

TEST_F(OutputModule, TheStateFileKeepsTheCountsAndIsCheckedWhenRead) {
  ASSERT_EQ(fake_->SetOutput(0x40, 0), S_OK);
  Row(40, 0x40);
  StartOutputs();
  ASSERT_EQ(outputs_->put_OutputState(40, OUTPUT_REQUEST_ON), S_OK);
  // Requests are counted, not merged: the second one raises the on count to 2, and it then takes
  // two off requests to switch the unit off.
  ASSERT_EQ(outputs_->put_OutputState(40, OUTPUT_REQUEST_ON), S_OK);
  ASSERT_EQ(outputs_->put_OutputState(4, OUTPUT_REQUEST_BLINK_ON), S_OK);
  // Written while running, after the tick: a kill now loses nothing.
  const auto countsOnDisk = [](std::int32_t id) {
    const auto records = LoadOutputState();
    // The negative counts match nothing the test waits for, so polling goes on while the file
    // cannot be loaded (-1) or lacks the id (-2).
    if (!records) return OutputCounts{-1, -1, -1, false};
    for (const OutputStateRecord& r : *records)
      if (r.id == id) return r.counts;
    return OutputCounts{-2, -2, -2, false};
  };
  EXPECT_TRUE(Eventually([&] { return countsOnDisk(40).onCount == 2 && countsOnDisk(4).blinkCount == 1; }));
  struct stat st {};
  ASSERT_EQ(::stat(OutputStateFilePath().c_str(), &st), 0);
  // The mask strips the file type and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A restart, then a reload: the counts survive both.
  StopOutputs();
  StartOutputs();
  EXPECT_TRUE(Eventually([&] { return State(40) == 1 && State(4) == 3; })) << "restored as the worker starts";
  ASSERT_EQ(outputs_->put_OutputState(40, OUTPUT_REQUEST_OFF), S_OK);
  // The new row shows that the reload really read the table, while the count of id 40 had to
  // survive it.
  Row(41, 0x41);
  ASSERT_EQ(outputs_->Reload(), S_OK);
  // Two on requests less one off leave a count of 1, so the unit is still on.
  EXPECT_EQ(State(40), 1) << "one on request left";
  EXPECT_EQ(State(41), 2);

  // A file that fails its check restores nothing.
  StopOutputs();
  const std::filesystem::path file = OutputStateFilePath();
  std::string bytes = zem::test::ReadFile(file);
  ASSERT_GT(bytes.size(), 10u);
  // Flips one bit and keeps the length, so only a check of the content can notice it.
  bytes[10] = static_cast<char>(bytes[10] ^ 0x01);
  root_->WriteFile(std::filesystem::relative(file, root_->path()).string(), bytes);
  StartOutputs();
  // Off is also the state before any restore, so polling for it would succeed at once and prove
  // nothing. The fixed wait gives a wrong restore time to show.
  AfterRestore();
  EXPECT_EQ(State(40), 2);
  EXPECT_EQ(State(4), 2);
  // A short one too.
  StopOutputs();
  root_->WriteFile(std::filesystem::relative(file, root_->path()).string(), bytes.substr(0, 20));
  StartOutputs();
  AfterRestore();
  EXPECT_EQ(State(40), 2);
}

// The counts belong to the id (the key of the requests): a reload that moves the id to
// another unit keeps them, and the new unit is switched.
TEST_F(OutputModule, AReloadThatMovesAnIdToAnotherUnitKeepsItsCounts) {
  ASSERT_EQ(fake_->SetOutput(0x40, 0), S_OK);
  ASSERT_EQ(fake_->SetOutput(0x41, 0), S_OK);
  Row(40, 0x40);
  StartOutputs();
  ASSERT_EQ(outputs_->put_OutputState(40, OUTPUT_REQUEST_ON), S_OK);
  // Waits until the old unit has been switched, so that the move happens with a request already
  // carried out.
  ASSERT_TRUE(HasPut("output 40 State 1"));
  db_->Exec("UPDATE tb_output SET out_addr = " + std::to_string(0x41) + " WHERE out_id = 40");
  ASSERT_EQ(outputs_->Reload(), S_OK);
  EXPECT_TRUE(Eventually([&] { return State(40) == 1; })) << "restored as the worker starts";
  // No row has id 41, so this put can only come from id 40 at its new address.
  EXPECT_TRUE(HasPut("output 41 State 1"));
}

TEST_F(OutputModule, ModuleStatesAndAMissingBoard) {
  // Removed before CMD_INIT, so the manager never sees a board.
  std::filesystem::remove(root_->path() / zem::board::kSerialNumberFile);
  ASSERT_EQ(com::CreateInstance<IOutputManager>(kOutputManagerProgId, &outputs_), S_OK);
  EXPECT_EQ(outputs_->Start(CMD_START), kModuleWrongState);
  EXPECT_EQ(outputs_->Start(3), kModuleWrongState);
  ASSERT_EQ(fake_->SetOutput(0x40, 0), S_OK);
  Row(40, 0x40);
  ASSERT_EQ(outputs_->Start(CMD_INIT), S_OK);
  com::Variant list;
  // Initialised is not enough: the list is refused until CMD_START and delivered after it.
  EXPECT_EQ(outputs_->get_OutputList(&list), E_ACCESSDENIED);
  ASSERT_EQ(outputs_->Start(CMD_START), S_OK);
  EXPECT_EQ(outputs_->Start(CMD_INIT), kModuleWrongState);
  // A running module must get CMD_STOP before CMD_FINI; the refusal leaves it running, as the
  // calls below show.
  EXPECT_EQ(outputs_->Stop(CMD_FINI), kModuleWrongState);
  ASSERT_EQ(outputs_->get_OutputList(&list), S_OK);
  ASSERT_EQ(list.vt(), VT_ARRAY | VT_VARIANT);
  EXPECT_EQ(list.parray()->TotalElements(), 1u) << "no board: only the unit";
  EXPECT_EQ(outputs_->put_OutputState(40, OUTPUT_REQUEST_ON), S_OK);
  EXPECT_TRUE(HasPut("output 40 State 1"));
  // Without a board its outputs do not exist, so id 1 is as unknown as an id that was never set
  // up.
  EXPECT_EQ(outputs_->put_OutputState(1, OUTPUT_REQUEST_ON), E_NOINTERFACE);
}

}  // namespace
}  // namespace zem::siteio::test
