/*
 * Checks that the UPS and LCD calls follow the simulated state file and that accepted settings
 * reach the record. Tests write the file whole or change one key through SetSimulatedPowerValue,
 * then make the calls on a board opened by the fixture. Nothing is reopened in between, which
 * shows that the file is read again on every call.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/board/Board.h"
#include "platform/board/BoardSimulation.h"
#include "tests/support/TempRoot.h"

namespace {

class BoardPower : public ::testing::Test {
 protected:
  void SetUp() override {
    root_.WriteFile(zem::board::kSerialNumberFile, "2D00000123456789\n");
    board_ = BoardOpen();
    ASSERT_NE(board_, zem::board::kNoBoard);
  }
  void TearDown() override { BoardClose(board_); }
  // For states that must be readable: a failing call is reported here, and the 0 returned then
  // matches no expected state.
  std::uint32_t State() {
    std::uint32_t state = 0;
    EXPECT_EQ(UpsGetState(board_, &state), 0);
    return state;
  }

  zem::test::TempRoot root_;
  zem::board::BoardHandle board_ = zem::board::kNoBoard;
};

TEST_F(BoardPower, WithoutTheStateFileTheBoardHasNoUps) {
  std::uint32_t value = 0;
  EXPECT_EQ(UpsGetState(board_, &value), 1);
  EXPECT_EQ(UpsGetBatteryVoltage(board_, &value), 1);
  EXPECT_EQ(LcdSetPower(board_, 1), 1);
  // The refused LcdSetPower must leave no trace in the record.
  EXPECT_TRUE(zem::board::SimulatedCalls().empty());
}

TEST_F(BoardPower, StateFileGivesPowerBatteryAndFaultStates) {
  root_.WriteFile(zem::board::kPowerStateFile, "# the demo's board\npower 1\nbattery 6400\n");
  EXPECT_EQ(State(), 1u);
  std::uint32_t mv = 0;
  EXPECT_EQ(UpsGetBatteryVoltage(board_, &mv), 0);
  EXPECT_EQ(mv, 6400u);
  root_.WriteFile(zem::board::kPowerStateFile, "power 0\n");
  EXPECT_EQ(State(), 2u);
  EXPECT_EQ(UpsGetBatteryVoltage(board_, &mv), 0);
  EXPECT_EQ(mv, zem::board::kDefaultBatteryMv) << "a missing battery line reads the default";
  // The state line overrides "power 0", which alone would give 2; removing it below brings the 2
  // back.
  ASSERT_EQ(zem::board::SetSimulatedPowerValue("state", "7"), 0);
  EXPECT_EQ(State(), 7u);
  ASSERT_EQ(zem::board::SetSimulatedPowerValue("state", ""), 0);
  EXPECT_EQ(State(), 2u) << "the power line is kept when another key changes";
  EXPECT_EQ(UpsGetState(zem::board::kNoBoard, nullptr), 1);
}

TEST_F(BoardPower, CountedFailuresRunOutAndAlwaysFailuresStay) {
  root_.WriteFile(zem::board::kPowerStateFile, "power 1\nfail UpsGetState 2\nfail LcdSetBrightness\n");
  std::uint32_t state = 0;
  EXPECT_EQ(UpsGetState(board_, &state), 1);
  EXPECT_EQ(UpsGetState(board_, &state), 1);
  // The second failure removed the counted line, so the third call passes.
  EXPECT_EQ(UpsGetState(board_, &state), 0);
  // A fail line without a count is not used up, however often the call is made.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(LcdSetBrightness(board_, 80), 1);
  EXPECT_EQ(zem::test::ReadFile(root_.path() / zem::board::kPowerStateFile), "power 1\nfail LcdSetBrightness\n");
  ASSERT_EQ(zem::board::SetSimulatedPowerValue("fail BoardOpen", "always"), 0);
  // BoardOpen obeys its fail line too, although the serial number file is there.
  EXPECT_EQ(BoardOpen(), zem::board::kNoBoard);
}

TEST_F(BoardPower, SuccessfulSettingsAreRecordedInOrder) {
  root_.WriteFile(zem::board::kPowerStateFile, "power 0\nfail LcdSetBacklight 1\n");
  EXPECT_EQ(UpsSetPowerDownTime(board_, 30), 0);
  EXPECT_EQ(LcdSetPower(board_, 1), 0);
  // Uses up the single failure; the call is therefore absent from the expected record below.
  EXPECT_EQ(LcdSetBacklight(board_, 1), 1);
  EXPECT_EQ(LcdSetBrightness(board_, 100), 0);
  EXPECT_EQ(zem::board::SimulatedCalls(),
            (std::vector<std::string>{"UpsSetPowerDownTime 30", "LcdSetPower 1", "LcdSetBrightness 100"}));
}

}  // namespace
