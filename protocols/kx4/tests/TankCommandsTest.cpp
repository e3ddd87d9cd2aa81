// The tank commands against the tank manager stand-in: three tanks numbered 1, 2 and 4
// (tank 2 with its probe out and no temperature, tank 4 with levels just below zero),
// every reply compared byte for byte with its file in tests/replies/.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "protocols/kx4/tests/CommandFixture.h"

namespace zem::protocols::test {
namespace {

using zem::test::FakeTank;
using zem::test::FakeTankGroup;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class TankCommandsTest : public CommandFixture {
 protected:
  void SetUp() override {
    CommandFixture::SetUp();
    FakeTank one;
    one.id = 1;
    one.averageTemperature = 15.27;
    one.grossProductVolume = 12345.6;
    one.netProductVolume = 12300.4;
    one.ullage = 7654.4;
    one.waterLevel = 1.23;
    one.waterVolume = 45.6;
    one.productLevel = 152.3456;
    one.netTankVolume = 12346.0;
    one.productWeight = 9876.5;
    one.productDensity = 745.3;
    one.productBaseDensity = 748.1;
    one.measuredDensity = 744.9;
    one.measuredBaseDensity = 747.7;
    fake_->SetTank(one);
    FakeTank two;  // probe out, delivery in progress: no levels, no temperature
    two.id = 2;
    two.dataStatus = 0x5;
    two.grossProductVolume = 5000.0;
    two.ullage = 15000.0;
    two.productWeight = 3700.0;
    two.productDensity = 740.0;
    fake_->SetTank(two);
    FakeTank four;
    four.id = 4;
    four.dataStatus = 0x10;
    four.averageTemperature = -3.45;
    four.productLevel = -0.3;
    four.waterLevel = -0.1;
    four.grossProductVolume = 250.0;
    four.netProductVolume = 251.2;
    four.ullage = 19750.0;
    four.waterVolume = 0.0;
    four.netTankVolume = 251.2;
    fake_->SetTank(four);
  }
};

TEST_F(TankCommandsTest, StatusPairsOfARangeAndTheRangesThatGetNoReply) {
  const struct {
    std::string request;
    std::string reply;
  } cases[] = {
      {"S0104", Kx4Frame("@0H1@2@3")},  // fewer tanks than numbers: read by list position
      {"S0102", Kx4Frame("@0H1")},      // read by number
      {"S04", Kx4Frame("@3")},
      {"S0709", Kx4Frame("@2@2@2")},
      {"S0503", ""},
      {"S00", ""},
      {"S33", ""},
      {"S", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Ask(c.request), c.reply) << c.request;
}

TEST_F(TankCommandsTest, InventoryRecordsOfEachLetter) {
  fake_->SetReferenceTemperature(1);
  ExpectReplyFile("H0108", "H0108.txt");  // cut to 6 tanks
  ExpectReplyFile("h0105", "h0105.txt");  // cut to 3 tanks
  ExpectReplyFile("L0104", "L0104.txt");  // tank 4's level of -0.3 cm: 0000000
  ExpectReplyFile("l0104", "l0104.txt");
  fake_->SetReferenceTemperature(0);
  ExpectReplyFile("l01", "l01-150.txt");
}

TEST_F(TankCommandsTest, RecordsHaveTheirLengthsAndMissingTanksTheirFillers) {
  const struct {
    char letter;
    std::size_t record;  // with "="
  } forms[] = {{'H', 28}, {'L', 38}, {'l', 51}, {'h', 75}};
  for (const auto& f : forms) {
    for (const char* tank : {"01", "03"}) {
      const std::string sent = Ask(std::string(1, f.letter) + tank);
      ASSERT_GE(sent.size(), 3u);
      const std::string data = sent.substr(1, sent.size() - 3);
      EXPECT_EQ(data.size(), 2 + f.record) << f.letter << tank;
      if (std::string(tank) == "03") {
        EXPECT_EQ(data, "1=03@2L" + std::string(f.record - 6, '0') + "=") << f.letter;
      }
    }
  }
}

TEST_F(TankCommandsTest, UsGallonsGiveTheirLetterAndVolumes) {
  command_.Units().Parse("G");
  ExpectReplyFile("H0102", "H0102-gallons.txt");
  EXPECT_EQ(command_.VolumeUnitLetter(), 'G');
}

TEST_F(TankCommandsTest, WeightDensityAndTheirFillers) {
  ExpectReplyFile("W0104", "W0104.txt");  // tank 2 without temperature: XXXX
  ExpectReplyFile("w0109", "w0109.txt");  // cut to 8 tanks
  ExpectReplyFile("G01", "G01.txt");
  EXPECT_EQ(Ask("G03"), Kx4Frame("03" + std::string(40, 'X')));
  EXPECT_EQ(Ask("G00"), "");
  EXPECT_EQ(Ask("G33"), "");
}

TEST_F(TankCommandsTest, GroupsAllOrOne) {
  for (int id = 1; id <= 10; ++id) fake_->SetGroup(FakeTankGroup{id, id == 1 ? std::vector<std::int32_t>{1, 2, 4, 3, 1}
                                                                            : std::vector<std::int32_t>{4}});
  ExpectReplyFile("F00", "F00.txt");  // 8 of 10 groups; group 1 with 4 of 5 slots, the empty one skipped
  EXPECT_EQ(Ask("F03"), Kx4Frame("0301031" "04"));
  EXPECT_EQ(Ask("F11"), Kx4Frame("1100"));
  fake_->Reset();
  tanks_->Start(CMD_INIT);
  tanks_->Start(CMD_START);
  EXPECT_EQ(Ask("F00"), Kx4Frame("0000"));
  EXPECT_EQ(Ask("F03"), Kx4Frame("0300"));
}

TEST_F(TankCommandsTest, ATankManagerThatIsNotStartedEndsTheCommandsWithoutReply) {
  tanks_->Stop(CMD_STOP);
  for (const char* request : {"H01", "L0102", "l01", "h01", "W01", "w01", "G01", "F01"})
    EXPECT_EQ(Ask(request), "") << request;
  // Its counts read 0 while it is not running: no tank to ask, no group.
  EXPECT_EQ(Ask("S0104"), Kx4Frame("@2@2@2@2"));
  EXPECT_EQ(Ask("F00"), Kx4Frame("0000"));
  tanks_->Start(CMD_START);
  EXPECT_EQ(Ask("S01"), Kx4Frame("@0"));
}

TEST_F(TankCommandsTest, WithoutTheTankManagerEveryTankIsMissing) {
  command_.CloseClients();
  EXPECT_EQ(Ask("S0102"), Kx4Frame("@2@2"));
  EXPECT_EQ(Ask("W01"), Kx4Frame("1=014L" + std::string(20, 'X') + "="));
  EXPECT_EQ(Ask("F00"), Kx4Frame("0000"));
}

}  // namespace
}  // namespace zem::protocols::test
