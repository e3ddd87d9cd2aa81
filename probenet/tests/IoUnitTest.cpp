// The input/output units I: the layout from the status answer and its commands, the state
// answers with channels that carry no value, SetOutput's refusals and the bit kept for a
// lost unit, and the state file that brings the channel devices back before the unit
// has answered.
#include <gtest/gtest.h>

#include <fstream>

#include "common/PNetDataStatus.h"
#include "common/interfaces/Pnethub.h"
#include "platform/os/Paths.h"
#include "probenet/UnitStateFile.h"
#include "probenet/tests/IoTestSupport.h"
#include "probenet/tests/ProbeUnitTestSupport.h"
#include "tests/support/LogCollector.h"

namespace zem::pnet::test {
namespace {

constexpr std::uint32_t kI1 = 0x491000;

class IoUnitTest : public ::testing::Test {
 protected:
  void SetUp() override { log_ = std::make_unique<zem::test::LogCollector>(); }
  void TearDown() override {
    if (unit_) unit_->Release();
    unit_ = nullptr;
  }
  CPNetIoUnit* Make() {
    unit_ = MakeUnit<CPNetIoUnit>("I1", &host_, &line_);
    return unit_;
  }
  void Answer(const std::string& text) { unit_->ProcessAnswer(text.data(), text.size()); }

  zem::test::TempRoot root_;
  std::unique_ptr<zem::test::LogCollector> log_;
  ChannelHost host_;
  CommandLine line_{&host_};
  CPNetIoUnit* unit_ = nullptr;
};

TEST_F(IoUnitTest, TheStatusAnswerGivesTheLayoutItsDevicesAndTheCommands) {
  struct Case {
    const char* status;
    int count;
    const char* layout;
    const char* outputs;
    std::vector<std::uint32_t> inputs, outputIds;
  } cases[] = {
      {"I078,0", 16, "I1/1/1/1/2/2/2/2/2/2/2/2/2/2/2/2", "C0/0/0/0/0/0/0/0/0/0/0/0/0/0/0/0",
       {0x491000, 0x491100, 0x491200, 0x491300},
       {0x491400, 0x491500, 0x491600, 0x491700, 0x491800, 0x491900, 0x491A00, 0x491B00, 0x491C00, 0x491D00, 0x491E00,
        0x491F00}},
      {"I078,0/1120", 3, "I1/1/2", "C0/0/0", {0x491000, 0x491100}, {0x491200}},
      {"I078,0/0000", 0, "I", "C", {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    line_.sent.clear();
    Make();
    Answer(c.status);
    EXPECT_EQ(unit_->ChannelCount(), c.count);
    EXPECT_EQ(line_.sent, (std::vector<std::string>{c.layout, c.outputs}));
    EXPECT_EQ(host_.Ids(DeviceKind::kInput), c.inputs);
    EXPECT_EQ(host_.Ids(DeviceKind::kOutput), c.outputIds);
    EXPECT_EQ(unit_->NumberOfInputs(), static_cast<int>(c.inputs.size()));
    EXPECT_EQ(unit_->NumberOfOutputs(), static_cast<int>(c.outputIds.size()));
    // The devices go with the unit.
    unit_->MarkStale();
    unit_->Release();
    unit_ = nullptr;
    EXPECT_TRUE(host_.Ids(DeviceKind::kInput).empty());
    EXPECT_TRUE(host_.Ids(DeviceKind::kOutput).empty());
  }
  EXPECT_TRUE(log_->WaitFor("IO firmware: 1.20"));
}

TEST_F(IoUnitTest, AChangedKindReleasesItsDeviceAndAConfiguredUnitKeepsItsLayout) {
  Make();
  Answer("I078,0/1120");
  auto* output = host_.Device<CPNetOutput>(DeviceKind::kOutput, kI1 | 0x200);
  ASSERT_NE(output, nullptr);
  // The unit restarted with channel 2 an input now.
  Answer("I078,0/1110");
  EXPECT_EQ(host_.Device<CPNetOutput>(DeviceKind::kOutput, kI1 | 0x200), nullptr);
  EXPECT_NE(host_.Device<CPNetInput>(DeviceKind::kInput, kI1 | 0x200), nullptr);
  line_.sent.clear();
  // Configured with its devices: a layout in the answer changes nothing.
  Answer("I078,1/2222");
  EXPECT_EQ(unit_->NumberOfInputs(), 3);
  EXPECT_TRUE(line_.sent.empty());
}

TEST_F(IoUnitTest, AnOutputALayoutChangeDroppedNoLongerSwitchesThroughTheUnit) {
  Make();
  Answer("I078,0/1120");
  auto* output = host_.Device<CPNetOutput>(DeviceKind::kOutput, kI1 | 0x200);
  ASSERT_NE(output, nullptr);
  output->AddRef();  // a client's OutputDevice keeps it
  Answer("I078,0/1110");
  line_.sent.clear();
  EXPECT_EQ(output->Switch(true), E_FAIL);
  // The unit goes while the client still holds the output.
  unit_->Release();
  unit_ = nullptr;
  EXPECT_EQ(output->Switch(true), E_FAIL);
  EXPECT_TRUE(line_.sent.empty());
  output->Release();
}

TEST_F(IoUnitTest, StateAnswersUpdateTheChannelsThatCarryAValue) {
  Make();
  Answer("I078,1/1120");
  host_.Take();
  Answer("S01/,1/");  // channel 1 carries no value
  EXPECT_EQ(host_.Take(), (std::vector<FiredEvent>{{DISPID_PNET_ONDATAINPUT, kI1, PNET_INPUT_ON},
                                                   {DISPID_PNET_ONDATAOUTPUT, kI1 | 0x200, 1}}));
  EXPECT_EQ(unit_->Reported(), 0x5u);
  Answer("S0,1/0/");
  EXPECT_EQ(host_.Take(), (std::vector<FiredEvent>{{DISPID_PNET_ONDATAINPUT, kI1 | 0x100, PNET_INPUT_ON},
                                                   {DISPID_PNET_ONDATAOUTPUT, kI1 | 0x200, 0}}));
  EXPECT_EQ(unit_->Reported(), 0x3u);
  unit_->PostEvent();
  EXPECT_EQ(unit_->Reported(), 0u);
}

TEST_F(IoUnitTest, SetOutputRefusesWrongChannelsAndKeepsTheBitOfALostUnit) {
  Make();
  Answer("I078,1/1122");
  line_.sent.clear();
  for (int channel : {-1, 0, 1, 4, 16, 17}) EXPECT_EQ(unit_->SetOutput(channel, true), E_INVALIDARG) << channel;
  EXPECT_EQ(unit_->CheckInput(1), S_OK);
  EXPECT_EQ(unit_->CheckInput(2), E_INVALIDARG);
  EXPECT_EQ(unit_->CheckOutput(16), E_INVALIDARG);
  EXPECT_TRUE(line_.sent.empty());

  EXPECT_EQ(unit_->SetOutput(3, true), S_OK);
  EXPECT_EQ(line_.sent, std::vector<std::string>{"C0/0/0/1"});
  unit_->PostEvent();
  line_.sent.clear();
  EXPECT_EQ(unit_->SetOutput(2, true), E_PENDING);
  EXPECT_EQ(unit_->Outputs(), 0xCu);
  EXPECT_TRUE(line_.sent.empty());
  // Back, unconfigured: the kept bit goes out with the configuration.
  Answer("I078,0/1122");
  EXPECT_EQ(line_.sent, (std::vector<std::string>{"I1/1/2/2", "C0/0/1/1"}));
}

TEST_F(IoUnitTest, TheStateFileBringsTheDevicesBackBeforeTheUnitAnswers) {
  Make();
  Answer("I078,1/1120");
  ASSERT_EQ(unit_->SetOutput(2, true), S_OK);
  unit_->Release();  // not stale: the state file is written
  unit_ = nullptr;
  const auto file = *zem::os::MapPath(UnitStatePath(kI1));
  ASSERT_TRUE(std::filesystem::exists(file));

  Make();
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(host_.Ids(DeviceKind::kInput), (std::vector<std::uint32_t>{kI1, kI1 | 0x100}));
  EXPECT_EQ(host_.Ids(DeviceKind::kOutput), std::vector<std::uint32_t>{kI1 | 0x200});
  EXPECT_EQ(unit_->Outputs(), 0x4u);
  line_.sent.clear();
  Answer("I078,1");  // the unit kept its configuration: the layout holds
  EXPECT_TRUE(line_.sent.empty());
  EXPECT_EQ(unit_->SetOutput(1, true), E_INVALIDARG);
  EXPECT_EQ(unit_->SetOutput(2, false), S_OK);
  EXPECT_EQ(line_.sent, std::vector<std::string>{"C0/0/0"});
}

TEST_F(IoUnitTest, ABadStateFileIsDiscardedAndNothingOfItIsUsed) {
  const auto file = *zem::os::MapPath(UnitStatePath(kI1));
  // A body of the wrong length, and a good one with a byte changed.
  ASSERT_TRUE(WriteUnitState(kI1, {0, 0, 0, 0, 1, 2}));
  Make();
  EXPECT_TRUE(host_.Ids(DeviceKind::kInput).empty());
  EXPECT_TRUE(log_->WaitFor("unit I1: state file of 6 bytes discarded"));
  unit_->Release();
  unit_ = nullptr;
  std::filesystem::remove(file);

  std::vector<std::uint8_t> body(24, 0);
  body[4] = 1;
  body[6] = 2;
  body[20] = 0xFF;
  ASSERT_TRUE(WriteUnitState(kI1, body));
  {
    std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(6);
    f.put(1);
  }
  Make();
  EXPECT_TRUE(host_.Ids(DeviceKind::kOutput).empty());
  EXPECT_EQ(unit_->Outputs(), 0u);
  EXPECT_FALSE(std::filesystem::exists(file));
}

}  // namespace
}  // namespace zem::pnet::test
