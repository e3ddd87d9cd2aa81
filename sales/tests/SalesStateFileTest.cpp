// The sales state file as bytes: the layout written for a model, the files that parse,
// and the damaged ones that are refused whole.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "common/Crc16.h"
#include "common/NaN.h"
#include "sales/SalesConfig.h"
#include "sales/SalesModel.h"
#include "sales/SalesStateFile.h"

namespace zem::sales {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Integers go in low byte first: 0x501000 becomes 00 10 50 00. The value turns unsigned before the
// shift, so a negative one keeps its bit pattern.
void PutI32(Bytes& b, std::int32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * i)));
}
void PutU64(Bytes& b, std::uint64_t u) {
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}
void PutF64(Bytes& b, double v) {
  std::uint64_t u;
  // Copies the bits of the double unchanged, so the expected bytes are exact and not a rounded
  // value.
  std::memcpy(&u, &v, sizeof u);
  PutU64(b, u);
}
// The terminating zero is left out; the byte after the text is the next field.
void PutText(Bytes& b, const char* text) { b.insert(b.end(), text, text + std::strlen(text)); }
// Must be the last call on a buffer: the sum covers all bytes before the '#', and the '#' itself
// is not in it. A sum of 0x9738 ends the file with 23 38 97.
void Seal(Bytes& b) {
  Crc16 crc;
  const std::uint16_t sum = crc.Compute(b.data(), b.size());
  b.push_back('#');
  b.push_back(static_cast<std::uint8_t>(sum & 0xFF));
  b.push_back(static_cast<std::uint8_t>(sum >> 8));
}

// A version 3 file: tank 4 (12.5, 11.0, NaN), pump 2 hose 3 (100.25, 7.0).
Bytes GoodFile(std::uint8_t running = 1) {
  // Offsets the tests below rely on: header 0 to 6, running byte 7, 'T' 8, tank id 9, its three
  // doubles 13, 21 and 29, 'M' 37, pump 38, hose 42, its two doubles 46 and 54, trailer 62 to 64;
  // 65 bytes in all.
  Bytes b;
  PutText(b, "SALES03");
  b.push_back(running);
  b.push_back('T');
  PutI32(b, 4);
  PutF64(b, 12.5);
  PutF64(b, 11.0);
  // Given as bits, since a NaN has many patterns and the file comparison is byte for byte.
  PutU64(b, 0xFFF8000000000000ull);
  b.push_back('M');
  PutI32(b, 2);
  PutI32(b, 3);
  PutF64(b, 100.25);
  PutF64(b, 7.0);
  Seal(b);
  return b;
}

TEST(SalesStateFileTest, ChecksumIsArcWithInitialZero) {
  Crc16 crc;
  EXPECT_EQ(crc.Compute("abc", 3), 0x9738);
}

TEST(SalesStateFileTest, WrittenBytesFollowTheLayout) {
  cSite site;
  // The last tank totaliser is not set below, so the match with GoodFile also shows that a new
  // tank starts with NaN there.
  BuildModel(site, {{4, 0}}, {{4, 1, 0x501000, 0}}, {{2, 3, 1, 0, 1.0, 1.0, 1.0}});
  site.FindTank(4)->totalizer = 12.5;
  site.FindTank(4)->totalizerComp = 11.0;
  site.FindHose(2, 3)->meter1.lastTotalizer = 100.25;
  site.FindHose(2, 3)->meter2.lastTotalizer = 7.0;
  EXPECT_EQ(EncodeSalesState(site, 1), GoodFile(1));
  Bytes stopped = EncodeSalesState(site, 0);
  // The explicit length keeps the zero running byte in the expected string; without it the string
  // would end after the 3.
  EXPECT_EQ(std::string(stopped.begin(), stopped.begin() + 8), std::string("SALES03\0", 8));
}

TEST(SalesStateFileTest, EveryNaNIsWrittenAsOnePatternAndAnyNaNReadsAsNaN) {
  cSite site;
  BuildModel(site, {{1, 0}}, {}, {});
  site.FindTank(1)->totalizer = std::numeric_limits<double>::signaling_NaN();
  site.FindTank(1)->totalizerComp = kNaN;
  const Bytes b = EncodeSalesState(site, 0);
  // The three doubles of the only tank record: 7 header bytes, the running byte, 'T' and a 4-byte
  // id put the first at 13.
  for (std::size_t at : {13u, 21u, 29u}) {
    std::uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= static_cast<std::uint64_t>(b[at + i]) << (8 * i);
    EXPECT_EQ(u, 0xFFF8000000000000ull) << at;
  }
  Bytes other;
  PutText(other, "SALES03");
  other.push_back(0);
  other.push_back('T');
  PutI32(other, 1);
  // A signaling NaN and a quiet one with extra payload bits, both unlike the written pattern.
  PutU64(other, 0x7FF0000000000001ull);
  PutU64(other, 0x7FF8000000000123ull);
  PutF64(other, 1.0);
  Seal(other);
  SalesState s;
  ASSERT_EQ(ParseSalesState(other, &s), 0);
  EXPECT_TRUE(std::isnan(s.tanks[0].totalizer));
  EXPECT_TRUE(std::isnan(s.tanks[0].totalizerComp));
}

TEST(SalesStateFileTest, GoodFilesOfEveryVersionParse) {
  // One state takes all three files in turn, so a value left over from an earlier parse would
  // show: running must fall from 1 to 0, and the first tank must change from 4 to 9.
  SalesState s;
  ASSERT_EQ(ParseSalesState(GoodFile(1), &s), 0);
  EXPECT_EQ(s.version, 3);
  EXPECT_EQ(s.running, 1);
  ASSERT_EQ(s.tanks.size(), 1u);
  EXPECT_EQ(s.tanks[0].id, 4);
  EXPECT_EQ(s.tanks[0].totalizer, 12.5);
  EXPECT_TRUE(std::isnan(s.tanks[0].lastTankTotalizer));
  ASSERT_EQ(s.meters.size(), 1u);
  EXPECT_EQ(s.meters[0].last1, 100.25);

  Bytes v1;  // no state byte, no last tank totaliser, no checksum
  PutText(v1, "SALES01");
  v1.push_back('T');
  PutI32(v1, 9);
  PutF64(v1, 3.0);
  PutF64(v1, 2.0);
  ASSERT_EQ(ParseSalesState(v1, &s), 0);
  EXPECT_EQ(s.version, 1);
  EXPECT_EQ(s.running, 0);
  EXPECT_EQ(s.tanks[0].id, 9);
  EXPECT_TRUE(std::isnan(s.tanks[0].lastTankTotalizer));

  Bytes v2;
  PutText(v2, "SALES02");
  v2.push_back('T');
  PutI32(v2, 9);
  PutF64(v2, 3.0);
  PutF64(v2, 2.0);
  PutF64(v2, 1.0);
  ASSERT_EQ(ParseSalesState(v2, &s), 0);
  EXPECT_EQ(s.tanks[0].lastTankTotalizer, 1.0);
}

TEST(SalesStateFileTest, DamagedFilesAreRefusedWhole) {
  const Bytes good = GoodFile();
  struct Case {
    const char* name;
    Bytes bytes;
    int result;
  };
  std::vector<Case> cases;
  cases.push_back({"short", Bytes(good.begin(), good.begin() + 5), kStateReadBad});
  cases.push_back({"no state byte", Bytes(good.begin(), good.begin() + 7), kStateReadBad});
  Bytes header = good;
  header[0] = 'X';
  cases.push_back({"wrong header", header, kStateReadBad});
  Bytes digits = good;
  digits[6] = 'x';
  cases.push_back({"version not digits", digits, kStateReadBad});
  cases.push_back({"cut record", Bytes(good.begin(), good.begin() + 20), kStateReadBad});
  Bytes unknown = good;
  // Offset 8 is the first record's type byte. The checksum no longer matches either, but the
  // layout error is the one reported.
  unknown[8] = 'Q';
  cases.push_back({"unknown record byte", unknown, kStateReadBad});
  Bytes checksum = good;
  checksum.back() ^= 0x01;
  cases.push_back({"wrong checksum", checksum, kStateReadChecksum});
  Bytes value = good;
  // Offset 15 lies inside the tank's first double, so the records still parse and only the sum can
  // tell.
  value[15] ^= 0x40;
  cases.push_back({"changed value", value, kStateReadChecksum});
  cases.push_back({"no trailer", Bytes(good.begin(), good.end() - 3), kStateReadBad});
  cases.push_back({"cut trailer", Bytes(good.begin(), good.end() - 1), kStateReadBad});
  Bytes after = good;
  after.push_back('T');
  cases.push_back({"bytes after the trailer", after, kStateReadBad});
  Bytes v1cut;
  PutText(v1cut, "SALES01");
  v1cut.push_back('T');
  PutI32(v1cut, 9);
  // Version 1 has no checksum; the missing doubles after the id are what gives the damage away.
  cases.push_back({"old version with a cut record", v1cut, kStateReadBad});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SalesState s;
    // A marker none of the files carries, to show that a failed parse leaves the caller's state
    // alone.
    s.version = 77;
    EXPECT_EQ(ParseSalesState(c.bytes, &s), c.result);
    EXPECT_EQ(s.version, 77);  // untouched
    EXPECT_TRUE(s.tanks.empty());
  }
}

TEST(SalesStateFileTest, ApplyingSkipsTanksAndHosesNoLongerConfigured) {
  cSite site;
  BuildModel(site, {{4, 0}, {5, 0}}, {}, {{7, 1, 0, 0, 1.0, 1.0, 1.0}});
  SalesState s;
  ASSERT_EQ(ParseSalesState(GoodFile(), &s), 0);
  // Tank 8 joins pump 2 hose 3 from the file as entries this site lacks. Tank 5 and hose 7/1 are
  // the reverse, configured but not in the state, and keep their initial 0 and NaN.
  s.tanks.push_back({8, 1.0, 1.0, 1.0});
  ApplySalesState(s, site);
  EXPECT_EQ(site.FindTank(4)->totalizer, 12.5);
  EXPECT_EQ(site.FindTank(5)->totalizer, 0.0);
  EXPECT_TRUE(std::isnan(site.FindHose(7, 1)->meter1.lastTotalizer));
}

}  // namespace
}  // namespace zem::sales
