// The data-collection file: the switch file on a disk of the root, the daily file name
// and the four records field for field.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cmath>
#include <filesystem>
#include <string>

#include "lld/LLDdcFile.h"
#include "lld/LldAlgorithm.h"
#include "lld/tests/LldTestSupport.h"

namespace zem::lld::test {
namespace {

namespace fs = std::filesystem;

class DataFile : public LldTest {
 protected:
  // Builds the head that all four record kinds share: name, local date with the day padded by a
  // space, time, and the continue time divided by 10000. Date and time are fixed text, so the
  // result fits only while the test clock stands at its start; the counter is read at the call.
  std::string Prefix(const char* name) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s; 5/01/2024;12:00:00;%" PRIu64 ";", name,
                  static_cast<std::uint64_t>(GetClassContinueTime().Value() / 10000));
    return buf;
  }
};

TEST_F(DataFile, WritesEveryRecordIntoTheDaysFileOfTheDiskWithTheSwitch) {
  root_.WriteFile("Disk3/LLDdata.col", "");
  root_.MakeDir("Disk");
  root_.MakeDir("Disk2");
  LLDdcFile file;
  file.Init(7);
  ASSERT_TRUE(file.Enabled());
  EXPECT_EQ(file.Disk(), "\\Disk3\\");
  // The disk name ends in a backslash and the file name adds another, hence the pair in the
  // middle. L7 is the line given to Init, 240105 the year, month and day.
  EXPECT_EQ(file.FileName(GetClassZEMTime()), "\\Disk3\\\\LLDdc_L7_240105_v05.txt");

  // R1 does not follow the argument order: 600 is the second argument but the fourth column. NAN
  // becomes an empty column, not a number.
  file.WriteConfig(1234, 600, 0, 0.5, NAN, 32000, 120, 1.054417888);
  file.WriteParameters(1000, 1200, 1100, 0xAB, 0x1F);
  file.WriteStep(1501.5, CZemTime(123456789000000ULL), 4, CZemTime(777), 3, 7, NAN, NAN, 1501.0, true);
  // Without a reading its time column stays empty as well, although a time is passed; the zero
  // time in the fourth column is still written as 0.
  file.WriteStep(NAN, CZemTime(5), 2, CZemTime(0), 4, 2, -3.25, 1499.5, NAN, false);
  file.WriteMarker(16, 6);

  const std::string expected = Prefix("R1") + "1234;0;0;600;;0.500000;;32000.000000;120;1.054418;\n" +
                               Prefix("R2") + "1000.000000;1200.000000;1100.000000;AB;1F;\n" + Prefix("R3") +
                               "1501.500000;123456789;4;777;3;7;;;1501.000000;1;;\n" + Prefix("R3") +
                               ";;2;0;4;2;-3.250000;1499.500000;;0;;\n" + Prefix("R4") + "16;6;\n";
  EXPECT_EQ(zem::test::ReadFile(root_.path() / "Disk3" / "LLDdc_L7_240105_v05.txt"), expected);
  EXPECT_FALSE(fs::exists(root_.path() / "Disk" / "LLDdc_L7_240105_v05.txt"));
  EXPECT_TRUE(log_.WaitFor("LLD Data Collection is checking disk \\Disk2\\"));
  EXPECT_TRUE(log_.WaitFor("LLD Data Collection is starting for line 7, disk \\Disk3\\ "));

  // The next local day starts a new file; the old one stays as it was.
  AdvanceS(86400);
  // No second Init: the file name is worked out again from the date at the write.
  file.WriteMarker(64, 7);
  EXPECT_EQ(zem::test::ReadFile(root_.path() / "Disk3" / "LLDdc_L7_240106_v05.txt"),
            "R4; 6/01/2024;12:00:00;" + std::to_string(GetClassContinueTime().Value() / 10000) + ";64;7;\n");
  EXPECT_EQ(zem::test::ReadFile(root_.path() / "Disk3" / "LLDdc_L7_240105_v05.txt"), expected);
}

TEST_F(DataFile, FirstDiskWinsAndTheNameHasOneFileInTheDiskFolder) {
  root_.WriteFile("Disk/LLDdata.col", "");
  root_.WriteFile("Disk4/LLDdata.col", "");
  LLDdcFile file;
  file.Init(7);
  EXPECT_EQ(file.Disk(), "\\Disk\\");
  file.WriteMarker(128, 4);
  EXPECT_TRUE(fs::exists(root_.path() / "Disk" / "LLDdc_L7_240105_v05.txt"));
  // In 2005 the year part is one digit.
  clock_.SetUtc(127494000000000000ULL);  // 2005-01-05 12:00 UTC
  EXPECT_EQ(file.FileName(GetClassZEMTime()), "\\Disk\\\\LLDdc_L7_50105_v05.txt");
}

TEST_F(DataFile, NothingWithoutTheSwitchFile) {
  root_.MakeDir("Disk");
  LLDdcFile file;
  file.Init(3);
  EXPECT_FALSE(file.Enabled());
  file.WriteMarker(16, 6);
  file.WriteStep(1.0, CZemTime(1), 4, CZemTime(0), 4, 0, NAN, NAN, NAN, false);
  EXPECT_TRUE(fs::is_empty(root_.path() / "Disk"));
  EXPECT_TRUE(log_.WaitFor("LLD Data Collection line 3 is disabled (config file not detected)."));

  // No disk here has the switch file, so Enabled would be false for a valid line too; the log text
  // is what shows that the negative id was refused.
  LLDdcFile negative;
  negative.Init(-1);
  EXPECT_FALSE(negative.Enabled());
  EXPECT_TRUE(log_.WaitFor("LLD Data Collection line -1. Break Init"));
}

TEST_F(DataFile, TheAlgorithmWritesAStepRecordForAReadingOrAStateChange) {
  root_.WriteFile("Disk/LLDdata.col", "");
  CLldAlgorithm alg;
  alg.SetLineId(9);
  alg.DataFile().Init(9);
  alg.SetAtMaster(true);
  alg.SetNozzle(false, CZemTime(0));
  alg.SetEnergize(false);
  alg.Step();  // idle, no reading: nothing
  // The record shows this time divided by 1000000, so 31000000 becomes 31, unlike the continue
  // time in the prefix.
  alg.AddReading(250.0, CZemTime(31000000ULL));
  alg.Step();  // a reading
  alg.Configure({0, 0, 0, 0, 180});
  alg.Start(false);
  alg.Step();  // Ready to Settle, no reading
  const std::string text = zem::test::ReadFile(root_.path() / "Disk" / "LLDdc_L9_240105_v05.txt");
  const std::string ms = std::to_string(GetClassContinueTime().Value() / 10000);
  // The whole text is compared, so this also shows that the idle step wrote nothing. The reading
  // of 250 appears once: the state change that follows leaves both reading columns empty.
  EXPECT_EQ(text, "R3; 5/01/2024;12:00:00;" + ms + ";250.000000;31;4;0;4;0;;;;0;;\n" +
                      "R3; 5/01/2024;12:00:00;" + ms + ";;;4;0;4;8;;;;0;;\n");
}

}  // namespace
}  // namespace zem::lld::test
