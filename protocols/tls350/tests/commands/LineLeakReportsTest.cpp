// The line leak commands served on loopback with set lines over a real system database and
// a pinned clock: each reply against its file in replies/, the catastrophic counters and
// last pass with and without a test, the ten newest results, the monthly first passes
// across a year end, each alarm code with its linked test (or none), signal 24 left out,
// an unknown line and no line manager.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "protocols/tls350/tests/ReportTestSupport.h"
#include "protocols/tls350/tests/SensorLineFixtures.h"

namespace zem::protocols::test {
namespace {

class LineLeakReportsTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone, so without this check
    // the lines below could use interfaces_ and db_ before they exist.
    if (HasFatalFailure()) return;
    lines_ = zem::com::MakeObject<CNamedLineManager>(ExampleLines());
    zem::com::ComPtr<IDispatch> lines;
    ASSERT_EQ(lines_->QueryInterface(IDispatch::kIid, lines.put_void()), S_OK);
    interfaces_->Offer(kLldManagerProgId, lines.get());
    LoadReportSite(*db_);
    LoadLineRows(*db_);
  }
  void TearDown() override {
    ReportFixture::TearDown();
    lines_ = nullptr;
  }

  // Keeps the line manager alive for the whole test; the IDispatch pointer taken in SetUp is
  // released when SetUp returns.
  zem::com::ComPtr<CNamedLineManager> lines_;
};

TEST_F(LineLeakReportsTest, RepliesMatchTheirFiles) {
  MakeEngine("LCCK");
  for (const char* code : {"351", "352", "374", "376", "382"}) {
    for (const char* form : {"i", "I"}) {
      const std::string request = std::string(form) + code + "00";
      SCOPED_TRACE(request);
      const std::string reply = Ask(request);
      EXPECT_EQ(reply, ExpectedReply(request + ".bin", reply));
    }
  }
}

TEST_F(LineLeakReportsTest, VolumetricReportCarriesTheCountersAndTheTenNewestResults) {
  MakeEngine("LCCK");
  const std::string one = ComputerBody(Ask("i35101"), "i35101");
  // id, 24-hour and midnight counts, ten of the twelve rate-6 results, then rate 5's seven
  // finished tests (the failed one too).
  ASSERT_EQ(one.size(), 2u + 12 + 2 + 10 * 12 + 2 + 7 * 12);
  EXPECT_EQ(one.substr(0, 16), "01030000010000" "10");
  // A result takes 12 digits: yymmddhhmm, then 01 for passed or 00 for failed. 260304231001 is the
  // pass of March 4th, 2026 at 23:10.
  EXPECT_EQ(one.substr(16, 24), "260304231001" "260303231000");
  EXPECT_EQ(one.substr(16 + 9 * 12, 12), "260223231001");  // the tenth
  EXPECT_EQ(one.substr(16 + 10 * 12, 14), "07" "260303013001");
  // No catastrophic test: the counts read 0.
  EXPECT_EQ(ComputerBody(Ask("i35102"), "i35102"), "02000000000000" "01" "260201100001" "00");

  const std::string display = Ask("I35101");
  EXPECT_NE(display.find("\r\nVOLUMETRIC LINE LEAK REPORT\r\n\r\nP 1:REGULAR LINE\r\n"
                         "   3.0 GAL/HR TEST      LINE   SELF   PUMP\r\n"
                         "      PREV 24 HOURS        3      0      0\r\n"
                         "      SINCE MIDNIGHT       1      0      0\r\n"
                         "   0.2 GAL/HR TEST\r\n"
                         "      Mar  4, 2026 11:10 PM         PASSED\r\n"
                         "      Mar  3, 2026 11:10 PM         FAILED\r\n"),
            std::string::npos);
  // The 0.1 heading directly after the tenth result shows that the display drops the two oldest of
  // the twelve as well.
  EXPECT_NE(display.find("      Feb 23, 2026 11:10 PM         PASSED\r\n   0.1 GAL/HR TEST\r\n"), std::string::npos);
  EXPECT_NE(Ask("I35103").find("P 3:\r\n"), std::string::npos);  // no tb_lldetector row
}

TEST_F(LineLeakReportsTest, AlarmHistoriesCodeEachAlarmByItsLinkedTest) {
  MakeEngine("LCCK");
  // Newest first, signal 24 and other lines' alarms left out, ten of eleven.
  const std::string codes = "0006" "0012" "0010" "0012" "0003" "000B" "0002" "0004" "000C" "0000";
  // The two commands write the count of ten differently: 352 in decimal as 10, 382 in hexadecimal
  // as 0A.
  std::string volumetric = "01" "10", pressure = "01" "0A";
  const char* dates[] = {"2603051200", "2603051100", "2603051000", "2603050900", "2603050800",
                         "2603050700", "2603050600", "2603050500", "2603050400", "2603050300"};
  // An entry is ten time digits and the four-digit code at i * 4: for i = 2 that is 2603051000
  // with 0010.
  for (int i = 0; i < 10; ++i) {
    volumetric += std::string(dates[i]) + codes.substr(static_cast<std::size_t>(i) * 4, 4);
    pressure += std::string(dates[i]) + codes.substr(static_cast<std::size_t>(i) * 4, 4);
  }
  EXPECT_EQ(ComputerBody(Ask("i35201"), "i35201"), volumetric);
  EXPECT_EQ(ComputerBody(Ask("i38201"), "i38201"), pressure);
  EXPECT_EQ(ComputerBody(Ask("i35202"), "i35202"), "0200");
  EXPECT_EQ(ComputerBody(Ask("i38202"), "i38202"), "0200");

  const std::string texts = Ask("I35201");
  // These nine texts and NORMAL fill the ten entries, so the two alarms coded 0012, at 11:00 and
  // 9:00, have different texts in this form.
  for (const char* text : {"GROSS TEST FAULT ALARM", "SELF TEST ALARM", "CONTINOUS HANDLE ON WARNING",
                           "SHUTDOWN ALARM", "ANNUAL LINE TEST FAIL ALARM", "PERIODIC LINE TEST FAIL ALARM",
                           "GROSS LINE TEST FAIL ALARM", "PERIODIC TEST NEEDED WARNING",
                           "ANNUAL TEST NEEDED WARNING"})
    EXPECT_NE(texts.find(text), std::string::npos) << text;
  EXPECT_NE(texts.find("      Mar  5, 2026  8:00 AM    ANNUAL LINE TEST FAIL ALARM   \r\n"), std::string::npos);
  EXPECT_NE(texts.find("      Mar  5, 2026  3:00 AM    NORMAL                        \r\n\r\n"), std::string::npos);
  EXPECT_EQ(texts.find("10:30 AM"), std::string::npos);
  const std::string pressureTexts = Ask("I38201");
  EXPECT_NE(pressureTexts.find("Q 1:REGULAR LINE\r\n         Mar  5, 2026 12:00 PM    SENSOR OPEN ALARM"),
            std::string::npos);
  EXPECT_NE(pressureTexts.find("         Mar  5, 2026  9:00 AM    LINE EQUIPMENT ALARM          \r\n"),
            std::string::npos);  // its linked test is missing
}

TEST_F(LineLeakReportsTest, PressureHistoryListsTheFirstPassOfEachMonthAcrossYears) {
  MakeEngine("LCCK");
  // After the line number come the last 3.0 pass and 00, then a count with its passes for 0.1 and
  // again for 0.2. March is listed for 2026 and for 2025, so a month counts together with its
  // year. First means earliest: 0.2 also passed on February 23rd, yet the 21st is listed, a result
  // older than the ten that 351 returns.
  EXPECT_EQ(ComputerBody(Ask("i37401"), "i37401"),
            "01" "2603050615" "00"
            "04" "260302013000" "260105020000" "251215030000" "250310040000"
            "02" "260301231000" "260221231000");
  // A missing 3.0 pass is sent as ten zeros and a list without passes as count 00, so the later
  // fields keep their order.
  EXPECT_EQ(ComputerBody(Ask("i37402"), "i37402"), "02" "0000000000" "00" "00" "01" "260201100000");
  EXPECT_EQ(ComputerBody(Ask("i37403"), "i37403"), "03" "0000000000" "00" "00" "00");

  const std::string display = Ask("I37401");
  EXPECT_NE(display.find("Q 1:REGULAR LINE\r\n\r\nLAST  3.0 PASS:               Mar  5, 2026  6:15 AM\r\n"
                         "\r\nFIRST 0.10 PASS EACH MONTH:   Mar  2, 2026  1:30 AM\r\n"
                         "                              Jan  5, 2026  2:00 AM\r\n"
                         "                              Dec 15, 2025  3:00 AM\r\n"
                         "                              Mar 10, 2025  4:00 AM\r\n"
                         "\r\nFIRST 0.20 PASS EACH MONTH:   Mar  1, 2026 11:10 PM\r\n"
                         "                              Feb 21, 2026 11:10 PM\r\n\r\n"),
            std::string::npos);
  EXPECT_NE(Ask("I37402").find("Q 2:DIESEL LINE\r\n\r\nLAST  3.0 PASS:\r\n\r\nFIRST 0.10 PASS EACH MONTH:\r\n"),
            std::string::npos);
}

TEST_F(LineLeakReportsTest, PassedTestReportGivesTheNewestPassOfEachTest) {
  MakeEngine("LCCK");
  // Records of 14 digits: line, yymmddhhmm and the test, 00 for 3.0, 01 for 0.1 and 02 for 0.2.
  // The last pair is not a result as it is in 351.
  EXPECT_EQ(ComputerBody(Ask("i37601"), "i37601"), "01260305061500" "01260303013001" "01260304231002");
  // Unlike in 374, a test without a pass is left out, not sent as zeros; the display keeps its row
  // with an empty date.
  EXPECT_EQ(ComputerBody(Ask("i37602"), "i37602"), "02260201100002");
  EXPECT_EQ(ComputerBody(Ask("i37603"), "i37603"), "");  // none of the three

  EXPECT_NE(Ask("I37601").find("Ln 1: PRESSURE LLD #A3-3\r\n\r\n   Test Type                  Date & Time\r\n"
                               "   3.0 GAL/HR.               Mar  5, 2026  6:15 AM\r\n"
                               "   0.1 GAL/HR.               Mar  3, 2026  1:30 AM\r\n"
                               "   0.2 GAL/HR.               Mar  4, 2026 11:10 PM\r\n\r\n"),
            std::string::npos);
  EXPECT_NE(Ask("I37602").find("Ln 2: PRESSURE LLD #B2-1\r\n\r\n   Test Type                  Date & Time\r\n"
                               "   3.0 GAL/HR.\r\n   0.1 GAL/HR.\r\n"
                               "   0.2 GAL/HR.               Feb  1, 2026 10:00 AM\r\n\r\n"),
            std::string::npos);
}

// The heading's letter is the address's bits 16 to 23; a control byte there (no sensor
// letter, or one that would end the reply early as ETX) is left out of the text.
TEST_F(LineLeakReportsTest, PassedTestHeadingLeavesOutALetterThatIsNoText) {
  // 0x56 is V; 0x00, 0x03 and 0x7F are dropped and the heading closes up. In the numbers, byte
  // 0x21 reads 2-2 and 0x00 reads 0-1: the high digit as it is, the low digit plus one.
  const struct {
    std::uint32_t address;
    const char* heading;
  } cases[] = {
      {0x562100, "Ln 4: PRESSURE LLD #V2-2\r\n"},
      {0x002100, "Ln 4: PRESSURE LLD #2-2\r\n"},
      {0x031100, "Ln 4: PRESSURE LLD #1-2\r\n"},
      {0x7F0000, "Ln 4: PRESSURE LLD #0-1\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.heading);
    const auto lines = zem::com::MakeObject<CNamedLineManager>(std::vector<NamedLine>{{4, c.address, std::nullopt}});
    zem::com::ComPtr<IDispatch> offered;
    ASSERT_EQ(lines->QueryInterface(IDispatch::kIid, offered.put_void()), S_OK);
    interfaces_->Offer(kLldManagerProgId, offered.get());
    MakeEngine("LCCK");
    const std::string reply = Ask("I37604");
    EXPECT_NE(reply.find(std::string("\r\n\r\n") + c.heading + "\r\n   Test Type"), std::string::npos);
    EXPECT_EQ(reply.find('\0'), std::string::npos);
    EXPECT_EQ(reply.find('\x03'), reply.size() - 1);
    // Ends this engine while lines still holds its manager, before the next case makes both anew.
    engine_->Deactivate();
    engine_.reset();
  }
}

TEST_F(LineLeakReportsTest, AnUnknownLineOrNoLineManagerLeavesOnlyTheFrame) {
  MakeEngine("LCCK");
  for (const char* request : {"i35109", "i35209", "i37409", "i37609", "i38209"})
    EXPECT_EQ(ComputerBody(Ask(request), request), "") << request;
  const std::string unknown = Ask("I35109");
  EXPECT_EQ(unknown, ExpectedReply("I35109-unknown.bin", unknown));
  EXPECT_EQ(unknown.find("P 9"), std::string::npos);

  engine_->Deactivate();
  engine_.reset();
  // Withheld between the two engines, so that the second one starts without a line manager.
  interfaces_->Withhold(kLldManagerProgId);
  MakeEngine("LCCK");
  for (const char* request : {"i35100", "I35100", "i38200", "I37400"}) {
    SCOPED_TRACE(request);
    const std::string reply = Ask(request);
    EXPECT_EQ(reply, ExpectedReply(std::string(request) + "-no-manager.bin", reply));
  }
  EXPECT_EQ(ComputerBody(Ask("i35100"), "i35100"), "");
  // What is left is the start byte, the echoed request, the pinned time and ETX; the report's
  // title is gone too.
  EXPECT_EQ(Ask("I35100"), "\x01\r\nI35100\r\nMAR 5, 2026    02:07 PM\r\n\r\n\x03");
}

}  // namespace
}  // namespace zem::protocols::test
