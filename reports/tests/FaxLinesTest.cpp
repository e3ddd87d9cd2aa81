/*
 * Checks fax encoding first one line at a time against hand-written code strings, then through the
 * conversion of whole bitmap files. LineOf builds its expected line without the encoder, while
 * Expected runs the encoder itself, so comparisons with Expected show row order, width and escape
 * doubling rather than the codes. The last test has an outside decoder turn a page back into
 * pixels. Source rows keep their leftmost pixel in the highest bit of a byte, encoded lines their
 * first bit in the lowest.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "reports/FaxLineEncoder.h"
#include "reports/FaxLines.h"
#include "reports/tests/PageTestSupport.h"
#include "reports/tests/ReportTestSupport.h"

namespace {

using namespace zem::reports;
using zem::reports::test::OneBitBitmapFile;

// The bits of the bytes, first bit (least significant) first.
std::string BitsOf(const std::vector<std::uint8_t>& bytes, std::size_t count) {
  std::string bits;
  for (std::size_t i = 0; i < count; ++i) {
    for (int b = 0; b < 8; ++b) bits.push_back((bytes[i] >> b) & 1 ? '1' : '0');
  }
  return bits;
}

std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& source, int width) {
  FaxLineEncoder encoder;
  // The filler is not zero, so a byte that the encoder counts but never writes shows up as a
  // difference.
  std::vector<std::uint8_t> out(FaxLineEncoder::kMaxLineBytes, 0xEE);
  const int n = encoder.EncodeLine(out, source, width);
  // A refused line becomes an empty vector, which cannot equal a line from LineOf, as those have
  // at least 26 bytes.
  out.resize(n < 0 ? 0 : static_cast<std::size_t>(n));
  return out;
}

// A source row (a set bit black) with the pixels [from, to) black.
std::vector<std::uint8_t> BlackSpan(int pixels, int from, int to) {
  std::vector<std::uint8_t> row(static_cast<std::size_t>((pixels + 7) / 8), 0);
  // Pixel 0 is bit 0x80 of byte 0. BlackSpan(12, 9, 12) gives two bytes, 0x00 and 0x70.
  for (int x = from; x < to; ++x) row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
  return row;
}

// The line that the codes give: the codes, zero bits to the byte's end (and one zero byte
// more when fewer than 4 bits were free), zero bytes up to 25, then 0x80.
std::vector<std::uint8_t> LineOf(const std::string& codes) {
  std::vector<std::uint8_t> line((codes.size() + 7) / 8, 0);
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == '1') line[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
  }
  const std::size_t freeBits = line.size() * 8 - codes.size();
  // Four free bits and the seven zero bits at the start of 0x80 make the eleven zeros that an
  // end-of-line code needs before its one. 17 bits of codes leave 7 free and need no extra byte;
  // 7776 bits leave none and get one.
  if (freeBits < 4) line.push_back(0);  // also when the codes end on a byte boundary
  while (line.size() < 25) line.push_back(0);
  line.push_back(0x80);
  return line;
}

TEST(FaxLineEncoderTest, AllWhiteLineIs26BytesEndingIn0x80) {
  const std::vector<std::uint8_t> line = Encode(std::vector<std::uint8_t>(216, 0), 1728);
  ASSERT_EQ(line.size(), 26u);
  // The two codes take 9 and 8 bits, so seven zero bits fill the third byte.
  EXPECT_EQ(BitsOf(line, 3), "010011011" "00110101" "0000000");  // white 1728, white 0
  for (std::size_t i = 3; i < 25; ++i) EXPECT_EQ(line[i], 0) << i;
  EXPECT_EQ(line[25], 0x80);
}

TEST(FaxLineEncoderTest, RunsBecomeTheModifiedHuffmanCodes) {
  // A line begins with a white run, so a row whose first pixel is black starts with a white run of
  // length 0.
  const std::string w0 = "00110101";
  std::string alternatingCodes;
  for (int i = 0; i < 864; ++i) alternatingCodes += "000111" "010";  // white 1, black 1
  struct Case {
    const char* what;
    std::vector<std::uint8_t> source;
    int width;
    std::string codes;
  };
  // A run of 64 or more is a make-up code for a multiple of 64 plus a terminating code for the
  // rest, even if that is 0. After 63 black pixels 1665 white ones remain, sent as 1664 and 1. A
  // row that is black to pixel 1728 has no white run after it. The 8-pixel source is filled up
  // with 1720 white pixels, 1664 and 56.
  const Case cases[] = {
      {"63 black", BlackSpan(1728, 0, 63), 1728, w0 + "000001100111" + "011000" "000111"},
      {"64 black: make-up and terminating 0", BlackSpan(1728, 0, 64), 1728,
       w0 + "0000001111" "0000110111" + "011000" + w0},
      {"1727 black", BlackSpan(1728, 0, 1727), 1728, w0 + "0000001100100" "000001100111" + "000111"},
      {"1728 black", BlackSpan(1728, 0, 1728), 1728, w0 + "0000001100101" "0000110111"},
      {"alternating pixels", std::vector<std::uint8_t>(216, 0x55), 1728, alternatingCodes},
      {"short source completed with white", BlackSpan(8, 4, 8), 8, "1011" "011" "011000" "01011001"},
      {"long source cut at 1728", BlackSpan(2000, 1700, 2000), 2000, "011000" "00010101" "000011001100"},
      {"black in a source's last partial byte", BlackSpan(12, 9, 12), 12, "10100" "10" "011000" "01010101"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.source, c.width), LineOf(c.codes)) << c.what;
  }
}

TEST(FaxLineEncoderTest, RefusesWhatItCannotRead) {
  FaxLineEncoder encoder;
  std::vector<std::uint8_t> out(FaxLineEncoder::kMaxLineBytes);
  std::vector<std::uint8_t> small(10);
  const std::vector<std::uint8_t> row(216, 0);
  EXPECT_EQ(encoder.EncodeLine(out, row, 0), -1);
  EXPECT_EQ(encoder.EncodeLine(out, {}, 1728), -1);
  // 1728 pixels need 216 bytes; 100 bytes hold 800.
  EXPECT_EQ(encoder.EncodeLine(out, std::span<const std::uint8_t>(row).first(100), 1728), -1);
  // Ten bytes cannot hold even the shortest line, which has 26.
  EXPECT_EQ(encoder.EncodeLine(small, row, 1728), -1);
}

class FaxLinesTest : public zem::reports::test::ReportRootTest {
 protected:
  // The fax lines of the rows, top row first, with every 0x10 doubled.
  static std::string Expected(const std::vector<std::string>& rows) {
    std::string stream;
    for (const std::string& row : rows) {
      // Whole source bytes count, up to one fax line: 13 pixels give 8, and 2400 give 1728.
      const int used = std::min<int>(static_cast<int>(row.size()) / 8 * 8, 1728);
      // A row under 8 pixels has no whole byte, so one white byte stands in for it and the encoder
      // still gets a width of 8.
      std::vector<std::uint8_t> source(static_cast<std::size_t>(std::max(used / 8, 1)), 0);
      for (int x = 0; x < used; ++x) {
        if (row[static_cast<std::size_t>(x)] == '#') source[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
      }
      for (std::uint8_t byte : Encode(source, std::max(used, 8))) {
        stream.push_back(static_cast<char>(byte));
        if (byte == 0x10) stream.push_back(static_cast<char>(byte));
      }
    }
    return stream;
  }
};

TEST_F(FaxLinesTest, RowsFromTopToBottomWithDataLinkEscapesDoubled) {
  // A black run whose codes give the byte 0x10 (searched, so the case keeps that byte).
  int run = 1;
  // Starts at the shortest run and stops at the first whose line holds the byte. The assertion
  // after the loop fails if no run does, since the test would then prove nothing about doubling.
  for (; run < 1728; ++run) {
    const std::vector<std::uint8_t> line = Encode(BlackSpan(1728, 0, run), 1728);
    if (std::find(line.begin(), line.end(), 0x10) != line.end()) break;
  }
  ASSERT_LT(run, 1728);
  std::vector<std::string> rows = {std::string(static_cast<std::size_t>(run), '#') + std::string(1728 - static_cast<std::size_t>(run), '.'),
                                   std::string(1728, '.')};
  Write("Disk/ZEM/Tmp/report/page1.bmp", OneBitBitmapFile(rows));
  root_.MakeDir("Disk/ZEM/Spool/fax");
  ASSERT_EQ(BitmapToFaxLines(u"\\Disk\\ZEM\\Tmp\\report\\page1.bmp", u"\\Disk\\ZEM\\Spool\\fax\\x.tif"), 0);
  const std::string written = Read("Disk/ZEM/Spool/fax/x.tif");
  EXPECT_EQ(written, Expected(rows));
  EXPECT_GT(written.size(), 26u + Encode(BlackSpan(1728, 0, run), 1728).size());  // the doubled byte
  // The white line holds no 0x10, so it stays 26 bytes long in the file and can be cut off the end
  // by its length.
  EXPECT_EQ(written.substr(written.size() - 26), Expected({rows[1]}));  // the top row came first
}

TEST_F(FaxLinesTest, WideNarrowAndOddBitmaps) {
  // In the second row of the wide picture black starts at pixel 1000, so the cut at 1728 leaves a
  // black run of 728.
  const std::vector<std::vector<std::string>> pictures = {
      {std::string(2400, '#'), std::string(1000, '.') + std::string(1400, '#'), std::string(2400, '.')},
      {"#.#.#.#.#.#.#.#.", "................"},
      {std::string(13, '#')},  // the partial byte is not sent
      {"#####"},               // under one byte: a white line
  };
  for (const auto& rows : pictures) {
    Write("in.bmp", OneBitBitmapFile(rows));
    ASSERT_EQ(BitmapToFaxLines(u"\\in.bmp", u"\\out.tif"), 0);
    EXPECT_EQ(Read("out.tif"), Expected(rows)) << rows[0].size();
  }
}

TEST_F(FaxLinesTest, RefusesFilesItCannotUse) {
  std::string truncated = OneBitBitmapFile({std::string(64, '#'), std::string(64, '#')});
  // A row of 64 pixels takes 8 bytes, so the last row in the file is left half there.
  truncated.resize(truncated.size() - 4);
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"not a bitmap", "hello"},
      {"eight bits per pixel", OneBitBitmapFile({std::string(8, '.')}, 8)},
      {"truncated rows", truncated},
  };
  for (const Case& c : cases) {
    Write("in.bmp", c.file);
    EXPECT_EQ(BitmapToFaxLines(u"\\in.bmp", u"\\out.tif"), 1) << c.what;
    // No output may remain from a refused file, which also keeps the check valid for the next
    // case.
    EXPECT_FALSE(Exists("out.tif")) << c.what;
  }
  EXPECT_EQ(BitmapToFaxLines(u"\\missing.bmp", u"\\out.tif"), 1);
  // The bitmap is a good one here, so the refusal can come from the output path alone.
  Write("in.bmp", OneBitBitmapFile({std::string(8, '.')}));
  EXPECT_EQ(BitmapToFaxLines(u"\\in.bmp", u"\\no\\such\\folder\\..\\x.tif"), 1);  // ".." refused
}

// Reads the pixels of an uncompressed one-strip, one-bit TIFF (little-endian), a set bit
// black: the rows as '#' and '.'.
std::vector<std::string> TiffRows(const std::string& tiff) {
  const auto u16 = [&](std::size_t at) {
    // The casts keep a byte of 0x80 or more from being sign-extended over the other half: C0 06
    // reads as 0x06C0, 1728.
    return static_cast<std::uint32_t>(static_cast<unsigned char>(tiff[at]) | static_cast<unsigned char>(tiff[at + 1]) << 8);
  };
  const auto u32 = [&](std::size_t at) { return u16(at) | u16(at + 2) << 16; };
  // The length is given because the signature ends in a zero byte, which would otherwise end the
  // string.
  if (tiff.size() < 8 || tiff.compare(0, 4, std::string("II*\0", 4)) != 0) return {};
  const std::size_t ifd = u32(4);
  std::uint32_t width = 0, length = 0, strip = 0, compression = 0, photometric = 0;
  for (std::uint32_t i = 0, n = u16(ifd); i < n; ++i) {
    // The directory is a 2-byte count followed by entries of 12 bytes: tag, type, count and value.
    const std::size_t entry = ifd + 2 + 12 * i;
    const std::uint32_t tag = u16(entry);
    // Type 3 is a 16-bit value, held in the first two bytes of the value field; the others are
    // read as 32 bits.
    const std::uint32_t value = u16(entry + 2) == 3 ? u16(entry + 8) : u32(entry + 8);
    if (tag == 256) width = value;
    if (tag == 257) length = value;
    if (tag == 259) compression = value;
    if (tag == 262) photometric = value;
    if (tag == 273) strip = value;
  }
  // Compression 1 means none and photometric 0 means that zero is white, so a set bit is black. A
  // file without the compression tag keeps the 0 and is refused too.
  if (compression != 1 || photometric != 0) return {};
  const std::size_t rowBytes = (width + 7) / 8;
  std::vector<std::string> rows;
  for (std::uint32_t r = 0; r < length; ++r) {
    std::string row;
    for (std::uint32_t x = 0; x < width; ++x) {
      const unsigned char byte = static_cast<unsigned char>(tiff[strip + r * rowBytes + x / 8]);
      row.push_back(byte & (0x80 >> (x % 8)) ? '#' : '.');
    }
    rows.push_back(row);
  }
  return rows;
}

TEST_F(FaxLinesTest, AFaxDecoderReadsThePageBack) {
  if (!std::filesystem::exists("/usr/bin/fax2tiff")) GTEST_SKIP() << "fax2tiff (libtiff-tools) is not installed";
  std::vector<std::string> rows;
  for (int r = 0; r < 40; ++r) {
    std::string row(1728, '.');
    for (int x = 0; x < 1728; ++x) {
      // Row r has black runs of r + 1 pixels with gaps twice as long, plus one pixel that moves 7
      // to the left per row, so that many run lengths occur in both colours.
      if ((x / (r + 1)) % 3 == 0 || x == 1727 - r * 7) row[static_cast<std::size_t>(x)] = '#';
    }
    rows.push_back(row);
  }
  rows.push_back(std::string(1728, '#'));
  Write("page.bmp", OneBitBitmapFile(rows));
  ASSERT_EQ(BitmapToFaxLines(u"\\page.bmp", u"\\page.tif"), 0);
  // Undo the doubling of the data-link escapes; a page starts with an end-of-line code.
  const std::string stream = Read("page.tif");
  // Read from the lowest bit, these bytes are fifteen zeros and a one, an end-of-line code with
  // fill. The length is given because of the zero byte.
  std::string raw("\x00\x80", 2);
  for (std::size_t i = 0; i < stream.size(); ++i) {
    raw.push_back(stream[i]);
    if (stream[i] == 0x10) ++i;
  }
  Write("page.raw", raw);
  const std::string in = (root_.path() / "page.raw").string();
  const std::string out = (root_.path() / "decoded.tif").string();
  const std::string plain = (root_.path() / "plain.tif").string();
  // The -L option matches the encoder's order of bits, lowest first. tiffcp then removes the
  // compression, as TiffRows reads plain rows.
  const std::string command = "fax2tiff -1 -L -X 1728 -m -c -r 100000 -o '" + out + "' '" + in + "' >/dev/null 2>&1" +
                              " && tiffcp -c none '" + out + "' '" + plain + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The decoder ends the page with one white row for the data after the last end-of-line
  // code (a page would end with a return-to-control sequence).
  std::vector<std::string> decoded = TiffRows(Read("plain.tif"));
  // Must stop the test on a mismatch, because the lines below take the last row off and index the
  // rest.
  ASSERT_EQ(decoded.size(), rows.size() + 1);
  EXPECT_EQ(decoded.back(), std::string(1728, '.'));
  decoded.pop_back();
  for (std::size_t r = 0; r < rows.size(); ++r) EXPECT_EQ(decoded[r], rows[r]) << "row " << r;
}

}  // namespace
