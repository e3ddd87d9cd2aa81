// i201 and i214 in both forms, served on loopback against the tank manager stand-in with a
// pinned clock: every reply byte-exact against its file in replies/, and the record, line
// and checksum rules checked on their own so that a wrong file cannot pass unnoticed.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "common/NaN.h"
#include "protocols/tls350/TlsCommandTable.h"
#include "protocols/tls350/commands/InventoryReports.h"
#include "protocols/tls350/tests/MemoryChannel.h"
#include "protocols/tls350/tests/ReplyBytes.h"
#include "protocols/tls350/tests/ReportTestSupport.h"

namespace zem::protocols::test {
namespace {

using zem::test::FakeTank;


// A tank with nothing measured and a status that cannot be read, and one whose name and
// values are wider than their columns.
std::vector<FakeTank> AwkwardTanks() {
  FakeTank empty;
  empty.id = 5;
  empty.name = "EMPTY";
  empty.productId = 3;
  empty.dataStatusResult = E_FAIL;
  FakeTank wide;
  wide.id = 6;
  wide.name = "A-VERY-LONG-PRODUCT-NAME   ";
  wide.productId = 4;
  wide.grossProductVolume = 12345678.9;
  wide.netProductVolume = -1234567.8;
  wide.ullage = 9999999.4;
  wide.productLevel = 12345.678;
  wide.waterLevel = 99999.0;
  wide.averageTemperature = 1234.5;
  wide.waterVolume = 1.0;
  wide.productDensity = 1000.0;
  return {empty, wide};
}

enum class Tanks { Example, Awkward };

struct Case {
  const char* file;
  const char* units;
  const char* request;
  Tanks tanks = Tanks::Example;
  bool tankManager = true;
};

// Example tanks are set in the manager's order 3, 1, 4, 2.
const Case kCases[] = {
    {"i20100-litres.bin", "LCCK", "i20100"},
    {"I20100-litres.bin", "LCCK", "I20100"},
    {"i21400-litres.bin", "LCCK", "i21400"},
    {"I21400-litres.bin", "LCCK", "I21400"},
    {"i20100-gallons.bin", "GIFL", "i20100"},
    {"I20100-gallons.bin", "GIFL", "I20100"},
    {"i21400-gallons.bin", "GIFL", "i21400"},
    {"I21400-gallons.bin", "GIFL", "I21400"},
    {"i20102.bin", "LCCK", "i20102"},
    {"I21402.bin", "LCCK", "I21402"},
    {"i20109-unknown.bin", "LCCK", "i20109"},
    {"I20109-unknown.bin", "LCCK", "I20109"},
    {"i20100-no-manager.bin", "LCCK", "i20100", Tanks::Example, false},
    {"I20100-no-manager.bin", "LCCK", "I20100", Tanks::Example, false},
    {"I21400-no-manager.bin", "LCCK", "I21400", Tanks::Example, false},
    {"i20100-awkward.bin", "LCCK", "i20100", Tanks::Awkward},
    {"I20100-awkward.bin", "LCCK", "I20100", Tanks::Awkward},
    {"i21400-awkward.bin", "LCCK", "i21400", Tanks::Awkward},
    {"I21400-awkward.bin", "LCCK", "I21400", Tanks::Awkward},
};

class InventoryReportTest : public ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    if (HasFatalFailure()) return;
    db_->Exec("DELETE FROM tb_site; INSERT INTO tb_site (sit_id, sit_name, sit_address1, sit_city, sit_state, sit_zip, "
              "sit_phone) VALUES ('S-042', 'NORTH ROAD', '12 North Road', 'Lakeside', 'CA', '90210', '555-0100')");
  }
  void Load(Tanks tanks) {
    if (tanks == Tanks::Example) {
      zem::test::LoadTanks(*fake_, zem::test::ExampleTanks());
      fake_->SetOrder({3, 1, 4, 2});
    } else {
      zem::test::LoadTanks(*fake_, AwkwardTanks());
    }
  }
};

// The computer form's frame: SOH, echo, date, records of one length, "&&", checksum, ETX.
void CheckComputerFrame(const std::string& reply, const std::string& request, std::size_t recordLength) {
  const std::string start = "\x01" + request + "2603051407";
  ASSERT_GE(reply.size(), start.size() + 7);
  EXPECT_EQ(reply.substr(0, start.size()), start);
  const std::size_t amps = reply.size() - 7;
  EXPECT_EQ(reply.substr(amps, 2), "&&");
  EXPECT_EQ(reply.substr(amps + 2, 4), ChecksumOf(reply.substr(0, amps + 2)));
  EXPECT_EQ(reply.back(), '\x03');
  EXPECT_EQ((amps - start.size()) % recordLength, 0u);
}

// The display form's tank lines (after the column heading) all have the line's width.
std::vector<std::string> DisplayLines(const std::string& reply, const std::string& heading) {
  std::vector<std::string> lines;
  const std::size_t at = reply.find(heading);
  if (at == std::string::npos) return lines;
  std::size_t p = at + heading.size();
  for (std::size_t end; (end = reply.find("\r\n", p)) != std::string::npos && end > p; p = end + 2)
    lines.push_back(reply.substr(p, end + 2 - p));
  return lines;
}

TEST_F(InventoryReportTest, RepliesMatchTheirFiles) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    fake_->Reset();
    zem::com::ComPtr<ITankManager> tanks;
    ASSERT_EQ(tankManager_.As(&tanks), S_OK);
    tanks->Start(CMD_INIT);
    tanks->Start(CMD_START);
    Load(c.tanks);
    interfaces_->Withhold(kTankManagerProgId, !c.tankManager);
    MakeEngine(c.units);
    const std::string reply = Ask(c.request);
    EXPECT_EQ(reply, ExpectedReply(c.file, reply));

    const bool display = c.request[0] == 'I';
    const bool mass = std::string(c.request).substr(1, 3) == "214";
    if (!display) {
      CheckComputerFrame(reply, c.request, mass ? 2 + 1 + 4 + 2 + 6 * 8 : 2 + 1 + 4 + 2 + 7 * 8);
    } else if (c.tankManager) {
      const std::string heading = mass ? "VOLUME     MASS   DENSITY" : "VOLUME TC VOLUME   ULLAGE";
      EXPECT_NE(reply.find(heading), std::string::npos);
      for (const std::string& line : DisplayLines(reply, "TEMP\r\n"))
        EXPECT_EQ(line.size(), 79u) << line;
    } else {
      // Only the reply's start and end: not even the header.
      EXPECT_EQ(reply.find("Kelda"), std::string::npos);
      EXPECT_EQ(reply.substr(reply.size() - 3), "\r\n\x03");
    }
    engine_->Deactivate();
    engine_.reset();
  }
}

TEST_F(InventoryReportTest, ComputerRecordsCarryTheTanksInManagerOrder) {
  Load(Tanks::Example);
  MakeEngine("LCCK");
  const std::string reply = Ask("i20100");
  const std::string body = reply.substr(17, reply.size() - 17 - 7);
  ASSERT_EQ(body.size(), 4u * 65);
  // Tank 3: product 40 past the code range, status 0x2000, no water level.
  EXPECT_EQ(body.substr(0, 9), "03?000407");
  EXPECT_EQ(body.substr(9 + 4 * 8, 8), "00000000");
  // Tank 1, every value in the order of the record.
  EXPECT_EQ(body.substr(65, 65), "011000007" + FloatHexOf(12000.5) + FloatHexOf(11950.25) + FloatHexOf(8000.0) +
                                     FloatHexOf(152.4) + FloatHexOf(2.54) + FloatHexOf(15.5) + FloatHexOf(30.0));
  // Tank 4, probe out: the computer form still carries its values.
  EXPECT_EQ(body.substr(130, 9 + 8), "042000007" + FloatHexOf(3000.0));
  // Tank 2: delivery and leak test running, product 12, a negative water level sent as 0.
  EXPECT_EQ(body.substr(195, 9), "02C000307");
  EXPECT_EQ(body.substr(195 + 9 + 4 * 8, 8), "00000000");
}

TEST_F(InventoryReportTest, UnitsAndDensityFollowTheEngineUnits) {
  Load(Tanks::Example);
  MakeEngine("GIFL");  // US gallons, inches, Fahrenheit, pounds
  std::string reply = Ask("i20101");
  constexpr double kGallon = 3.785411784;
  EXPECT_EQ(reply.substr(17, 9 + 8 * 7), "011000007" + FloatHexOf(12000.5 / kGallon) + FloatHexOf(11950.25 / kGallon) +
                                             FloatHexOf(8000.0 / kGallon) + FloatHexOf(152.4 / 2.54) + FloatHexOf(1.0) +
                                             FloatHexOf(15.5 * 1.8 + 32) + FloatHexOf(30.0 / kGallon));

  // An API gravity of 30 is 876.16 kg/m³, shown in pounds per US gallon with four decimals.
  const double kgPerM3 = 141.5 / (30.0 + 131.5) * 1000.0;
  const double lbPerGallon = kgPerM3 / 0.45359237 * 0.001 * kGallon;
  reply = Ask("i21402");
  EXPECT_EQ(reply.substr(17, 9), "02C000306");
  EXPECT_EQ(reply.substr(26, 24),
            FloatHexOf(5000.0 / kGallon) + FloatHexOf(lbPerGallon * 5000.0 / kGallon) + FloatHexOf(lbPerGallon));
  reply = Ask("I21402");
  char density[16];
  std::snprintf(density, sizeof density, " %7.4f ", lbPerGallon);
  const auto lines = DisplayLines(reply, "TEMP\r\n");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(4 + 20 + 18, 9), density);
  // 5000 l = 1321 gal, 7.3119 lb/gal x 1321 gal = 9658 lb, 80.25 cm = 31.59 in, 12 °C = 53.60 °F.
  EXPECT_EQ(lines[0], "  2  DIESEL                1321     9658    7.3119    31.59     0.00    53.60\r\n");
  const auto inventory = DisplayLines(Ask("I20101"), "TEMP\r\n");
  ASSERT_EQ(inventory.size(), 1u);
  // 12000.5 l, 11950.25 l, 8000 l; 152.4 cm, 2.54 cm; 15.5 °C.
  EXPECT_EQ(inventory[0], "  1  UNLEADED              3170      3157     2113    60.00     1.00    59.90\r\n");
  engine_->Deactivate();

  MakeEngine("LCCK");
  reply = Ask("I21402");
  const auto metric = DisplayLines(reply, "TEMP\r\n");
  ASSERT_EQ(metric.size(), 1u);
  EXPECT_EQ(metric[0], "  2  DIESEL                5000     4381    876.16    80.25     0.00    12.00\r\n");
}

TEST_F(InventoryReportTest, DisplayBlanksProbeOutAndMissingValuesColumnByColumn) {
  Load(Tanks::Example);
  zem::test::LoadTanks(*fake_, AwkwardTanks());
  MakeEngine("LCCK");
  const auto lines = DisplayLines(Ask("I20100"), "TEMP\r\n");
  ASSERT_EQ(lines.size(), 6u);
  // Manager order 3, 1, 4, 2, then 5, 6.
  EXPECT_EQ(lines[0], "  3  SUPER                  250       249     9750    10.00     0.00    -2.25\r\n");
  EXPECT_EQ(lines[1], "  1  UNLEADED             12000     11950     8000   152.40     2.54    15.50\r\n");
  EXPECT_EQ(lines[2], "  4  KEROSENE           " + std::string(53, ' ') + "\r\n");
  EXPECT_EQ(lines[4], "  5  EMPTY              " + std::string(53, ' ') + "\r\n");  // status read failed
  // Too wide for a column: fewer decimals, else the largest value the column can show.
  EXPECT_EQ(lines[5], "  6  A-VERY-LONG-PRODUC 9999999   -999999  9999999  12345.7  99999.0   1234.5\r\n");
}

TEST_F(InventoryReportTest, AMissingTankOrManagerLeavesOnlyTheFrame) {
  Load(Tanks::Example);
  MakeEngine("LCCK");
  EXPECT_EQ(Ask("iC0505"), "\x01" "9999FF1B\x03");  // a row without its handler
  EXPECT_EQ(Ask("i20105"), "\x01i201052603051407&&" + ChecksumOf("\x01i201052603051407&&") + "\x03");
  EXPECT_EQ(Ask("i21409"), "\x01i214092603051407&&" + ChecksumOf("\x01i214092603051407&&") + "\x03");
}

// A failed send ends the handler: no further tank is read and no reply end is built.
TEST_F(InventoryReportTest, AFailedSendAbandonsTheReply) {
  std::vector<FakeTank> many = zem::test::SixteenTanks();
  for (int i = 17; i <= 400; ++i) {
    FakeTank t = many[0];
    t.id = i;
    many.push_back(t);
  }
  zem::test::LoadTanks(*fake_, many);
  MakeEngine("LCCK", false);  // no client: the first piece that leaves fails
  const int before = fake_->TankReads();
  EXPECT_EQ(InventoryComputer(engine_->Reports(), "i20100", 6), E_FAIL);
  // The reply leaves (and fails) once the start and the records reach 16 KiB.
  const int sendingTank = static_cast<int>((kReplyFlushSize - 17 + 64) / 65);
  EXPECT_EQ(fake_->TankReads() - before, sendingTank);

  int items = 0;
  TlsText big;
  big.Blanks(10000);
  const auto pieces = [&](TlsText&) {
    for (int i = 0; i < 5; ++i) {
      ++items;
      if (!engine_->Reports().SendPiece(big)) return false;
    }
    return true;
  };
  EXPECT_EQ(engine_->Reports().RunReport("I20100", 6, {true, "T", nullptr}, true, pieces), E_FAIL);
  EXPECT_EQ(items, 2);
  items = 0;
  EXPECT_EQ(engine_->Reports().RunReport("I20100", 6, {true, "T", nullptr}, false, pieces), E_FAIL);  // End fails too
  EXPECT_EQ(items, 0);  // no module: no items
}

// Over a channel whose writes start failing, as on a connection the peer dropped: the
// handler stops at the failed piece, reads no further tank, tries no reply end, and the
// next reply starts afresh.
TEST_F(InventoryReportTest, AFailedWriteEndsTheHandlerWithoutItsReplyEnd) {
  std::vector<FakeTank> many = zem::test::SixteenTanks();
  for (int i = 17; i <= 1000; ++i) {
    FakeTank t = many[0];
    t.id = i;
    many.push_back(t);
  }
  zem::test::LoadTanks(*fake_, many);
  MakeEngine("LCCK", false);
  MemoryChannel channel;
  engine_->SetChannel(&channel);
  struct {
    const char* request;
    std::size_t writesBeforeFailure;
  } cases[] = {
      {"i20100", 1},  // the first 16 KiB leave, the second fail
      {"i21400", 0},
      {"I20100", 0},  // the header and the first lines fail
      {"I21400", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.request) + " after " + std::to_string(c.writesBeforeFailure));
    channel.writes.clear();
    channel.failedWrites = 0;
    channel.writesBeforeFailure = c.writesBeforeFailure;
    const int before = fake_->TankReads();
    // Called through the command table's row, as the dispatcher calls it.
    const std::string pattern = "i" + std::string(c.request + 1, 3) + "??";
    const TlsCommandRow* row = kTlsCommandTable;
    while (row->pattern && pattern != row->pattern) ++row;
    ASSERT_NE(row->pattern, nullptr);
    const TlsCommandHandler handler = c.request[0] == 'I' ? row->display : row->computer;
    IEngineCommand* command = engine_.get();
    EXPECT_EQ((command->*handler)(c.request, 6), E_FAIL);
    EXPECT_EQ(channel.failedWrites, 1);  // nothing is tried after the failed write
    EXPECT_EQ(channel.writes.size(), c.writesBeforeFailure);
    EXPECT_LT(fake_->TankReads() - before, 1000);
    const std::string sent = channel.Sent();
    EXPECT_EQ(sent.find("&&"), std::string::npos);
    EXPECT_EQ(sent.find('\x03'), std::string::npos);
  }
  // The next reply is whole, its checksum over its own bytes only.
  channel.writes.clear();
  channel.writesBeforeFailure = std::numeric_limits<std::size_t>::max();
  ASSERT_EQ(InventoryComputer(engine_->Reports(), "i20101", 6), S_OK);
  CheckComputerFrame(channel.Sent(), "i20101", 65);
  EXPECT_EQ(channel.Sent().size(), 17u + 65 + 7);
  engine_->SetChannel(nullptr);
}

}  // namespace
}  // namespace zem::protocols::test
