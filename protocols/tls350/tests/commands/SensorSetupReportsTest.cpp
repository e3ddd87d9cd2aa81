// The liquid sensor and pressure line setup commands served on loopback with named sensors
// and lines over a real system database and a pinned clock: every command in both forms
// byte-exact against its file in replies/, the liquid kind rule, the not configured rows
// above 1000, the type and category rules, a line above 99 or missing, and no manager.
#include <gtest/gtest.h>

#include <string>

#include "protocols/tls350/commands/SensorSetupReports.h"
#include "protocols/tls350/tests/ReportTestSupport.h"
#include "protocols/tls350/tests/SensorLineFixtures.h"
#include "protocols/tls350/tests/SetupFixtures.h"

namespace zem::protocols::test {
namespace {

// Asks for the sensor and pressure line setup reports in both forms, compares them with reply
// files and literal bodies, and checks the functions that turn a model text or a code into a type
// or category. SetUp offers a sensor manager and a line manager and loads the rows, and the
// reports depend on both sources: sensor 3 has a row but is not in the manager, and it appears in
// the configuration report alone. As the managers are looked up through interfaces_, a test that
// withholds them does so before MakeEngine.
class SensorSetupReportsTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    if (HasFatalFailure()) return;
    // The function builds the manager when asked; the reference that QueryInterface puts in out
    // keeps it alive after the temporary is gone.
    interfaces_->Offer(kSensorManagerProgId, [](IDispatch** out) {
      return SetupSensors()->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(out));
    });
    interfaces_->Offer(kLldManagerProgId, [](IDispatch** out) {
      const auto lines = zem::com::MakeObject<CNamedLineManager>(SetupLines());
      return lines->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(out));
    });
    LoadReportSite(*db_);
    LoadSetupRows(*db_);
  }
};

TEST_F(SensorSetupReportsTest, RepliesMatchTheirFiles) {
  MakeEngine("LCCK");
  for (const char* request : {"i70100", "I70100", "i70200", "I70200", "i70300", "I70300", "i70400", "I70400", "i78100",
                              "I78100", "i70103", "I70103", "i78105", "I78105"}) {
    SCOPED_TRACE(request);
    const std::string reply = Ask(request);
    EXPECT_EQ(reply, ExpectedReply(std::string(request) + ".bin", reply));
    EXPECT_EQ(reply.find("NORTH ROAD"), std::string::npos);  // no site block
  }
}

TEST_F(SensorSetupReportsTest, OnlyLiquidSensorsAreReportedByTheirRules) {
  MakeEngine("LCCK");
  // A computer record is a two-digit number and a value: one digit in 701, 703, 704 and 781, and
  // in 702 a text padded or cut to 20 characters. Row 1003 gives sensor 1003 - 1000 = 3 with flag
  // 0, hence 030. Sensor 4 has type 0 in 703 and still gets its record, 040.
  const struct {
    const char* request;
    const char* body;
  } cases[] = {
      // Rows in the database's order; 1003 is sensor 3, not configured; 5 and 6 left out.
      {"i70100", "011" "021" "041" "071" "081" "030"},
      {"i70103", "030"},
      {"i70105", ""},
      {"i70200", "01STP SUMP 1          02DISPENSER PAN 2     04WELL 4              07SUMP 7              "
                 "08PIPING 8 WITH A LONG"},
      {"i70300", "011" "022" "040" "074" "082"},
      {"i70400", "012" "023" "041" "071" "083"},  // location 1: 2, 18: 3, others 1
      {"i70209", ""},                              // no row
      {"i70205", ""},                              // vapour
      {"i70203", ""},                              // not in the sensor manager
      {"i78100", "011" "021"},                     // line 120 left out
      {"i78102", "021"},
      {"i78105", "050"},                           // cannot be had: not configured
  };
  for (const auto& c : cases) EXPECT_EQ(ComputerBody(Ask(c.request), c.request), c.body) << c.request;

  const struct {
    const char* request;
    const char* text;
  } lines[] = {
      {"I70103", "\r\nLIQUID CONFIGURATION\r\n\r\nDEVICE  LABEL                  CONFIGURED\r\n"
                 "     3  ANNULUS 3              OFF\r\n"},
      {"I70300", "\r\nLIQUID TYPE\r\n\r\nSENSOR  LOCATION               TYPE\r\n"
                 "     1  STP SUMP 1             TRI-STATE (SINGLE FLOAT)\r\n"
                 "     2  DISPENSER PAN 2        NORMALLY CLOSED\r\n"
                 "     4  WELL 4                 \r\n"
                 "     7  SUMP 7                 DUAL FLOAT DISCRIMINATE\r\n"},
      {"I70400", "     2  DISPENSER PAN 2        DISPENSER PAN\r\n     4  WELL 4                 OTHER\r\n"},
      {"I78100", "     1  REGULAR LINE           ON\r\n     2                         ON\r\n"},
      {"I78105", "     5                         OFF\r\n"},
  };
  for (const auto& c : lines) EXPECT_NE(Ask(c.request).find(c.text), std::string::npos) << c.request;
}

TEST(LiquidSensorTypes, TheModelTextGivesTheTypeInTheOrderOfItsTests) {
  // The order decides for texts that fit more than one test: 5808-S-5810-KQ contains 5810-KQ but
  // gets 2, not 4, and 5814-K-31R gets 1 in spite of its K-31R. 5810-K- alone is 2 and becomes 3
  // with 31R or 32R after it; a text that fits none, the empty one included, gives 0.
  const struct {
    const char* model;
    int type;
    const char* text;
  } cases[] = {
      {"5812-A", 1, "TRI-STATE (SINGLE FLOAT)"}, {"5814-K-31R", 1, "TRI-STATE (SINGLE FLOAT)"},
      {"5809-1", 2, "NORMALLY CLOSED"},          {"5808-S-5810-KQ", 2, "NORMALLY CLOSED"},
      {"5810-KQ-31R", 4, "DUAL FLOAT DISCRIMINATE"}, {"5810-Q", 0, ""},
      {"5810-K-31R", 3, "DUAL FLOAT HYDROSTATIC"}, {"5810-K-32R", 3, "DUAL FLOAT HYDROSTATIC"},
      {"5810-K-", 2, "NORMALLY CLOSED"},         {"", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LiquidSensorTypeCode(c.model), c.type) << c.model;
    EXPECT_STREQ(LiquidSensorTypeText(c.type), c.text) << c.model;
  }
  // No model in the table leads to 5, 7 or 8, so these texts are asked for directly. Type 8 and
  // category 6 have no text of their own and get the unknown ones.
  EXPECT_STREQ(LiquidSensorTypeText(5), "DUAL FLOAT HIGH VAPOR");
  EXPECT_STREQ(LiquidSensorTypeText(7), "DW SUMP 2-1");
  EXPECT_STREQ(LiquidSensorTypeText(8), "UNKNOWN");
  EXPECT_STREQ(LiquidSensorCategoryText(5), "PIPING SUMP");
  EXPECT_STREQ(LiquidSensorCategoryText(6), "UNKNOWN STATUS");
}

TEST_F(SensorSetupReportsTest, WithoutTheManagerTheReplyIsItsFrameOnly) {
  // Taken away after SetUp has offered both and before the engine is made.
  interfaces_->Withhold(kSensorManagerProgId);
  interfaces_->Withhold(kLldManagerProgId);
  MakeEngine("LCCK");
  for (const char* request : {"i70100", "i70200", "i70400", "i78100"})
    EXPECT_EQ(ComputerBody(Ask(request), request), "") << request;
  // The titles go too: between the start byte and ETX there is just the echoed request and the
  // pinned time.
  for (const char* request : {"I70100", "I70300", "I78100"})
    EXPECT_EQ(Ask(request), std::string("\x01\r\n") + request + "\r\nMAR 5, 2026    02:07 PM\r\n\r\n\x03") << request;
}

}  // namespace
}  // namespace zem::protocols::test
