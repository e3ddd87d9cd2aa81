/*
 * Checks the bitmap loader against files built in memory, byte by byte, and written below the
 * test's report root. Good files must come back as one block of header, colour table and pixels;
 * damaged ones must give no bitmap and leave the caller's header record alone. Both tests use the
 * same builder, and the second patches single fields of its result.
 */
#include "reports/BitmapFile.h"

#include <gtest/gtest.h>

#include <cstring>

#include "reports/tests/ReportTestSupport.h"

namespace {

using namespace zem::reports;

// Writes the low byte first, whatever the byte order of the machine. The string must already be
// long enough; nothing is appended.
void PutLe(std::string& bytes, std::size_t at, std::uint32_t value, int size) {
  for (int i = 0; i < size; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
}

// A bitmap file as a painting program writes it: the headers, 2^bits colours for 8 bits
// and fewer, and rows whose bytes count up from the row's number.
struct BitmapSpec {
  std::int32_t width = 8;
  std::int32_t height = 2;
  std::uint16_t bits = 1;
  std::uint32_t headerSize = 40;
};

// Rows are padded to whole 32-bit units: 3 pixels of 8 bits are 24 bits and take 4 bytes, 5 pixels
// of 24 bits are 120 bits and take 16.
std::size_t RowBytes(const BitmapSpec& spec) { return (spec.bits * static_cast<std::size_t>(spec.width) + 31) / 32 * 4; }

std::string MakeBitmap(const BitmapSpec& spec) {
  const std::size_t colours = spec.bits <= 8 ? (1u << spec.bits) : 0;
  // The file header takes 14 bytes and each colour 4, so an 8-bit file with a 40-byte header has
  // its pixels at 14 + 40 + 1024 = 1078.
  const std::size_t pixelsAt = 14 + spec.headerSize + 4 * colours;
  // A negative height means that the top row comes first; the number of rows is its magnitude.
  const std::size_t rows = static_cast<std::size_t>(spec.height < 0 ? -spec.height : spec.height);
  // Filled with zeros, so header fields that are not written below, such as the image size at 34
  // and the colour count at 46, read as 0.
  std::string file(pixelsAt + rows * RowBytes(spec), '\0');
  file[0] = 'B';
  file[1] = 'M';
  PutLe(file, 2, static_cast<std::uint32_t>(file.size()), 4);
  PutLe(file, 10, static_cast<std::uint32_t>(pixelsAt), 4);
  PutLe(file, 14, spec.headerSize, 4);
  PutLe(file, 18, static_cast<std::uint32_t>(spec.width), 4);
  PutLe(file, 22, static_cast<std::uint32_t>(spec.height), 4);
  PutLe(file, 26, 1, 2);
  PutLe(file, 28, spec.bits, 2);
  // A grey ramp: colour 2 is stored as 02 02 02 00. Distinct entries make a shifted colour table
  // visible.
  for (std::size_t c = 0; c < colours; ++c) PutLe(file, 14 + spec.headerSize + 4 * c, static_cast<std::uint32_t>(c * 0x010101), 4);
  for (std::size_t r = 0; r < rows; ++r) {
    for (std::size_t b = 0; b < RowBytes(spec); ++b) file[pixelsAt + r * RowBytes(spec) + b] = static_cast<char>(r * 16 + b);
  }
  return file;
}

class BitmapFileTest : public zem::reports::test::ReportRootTest {
 protected:
  static constexpr char16_t kPath[] = u"\\Disk\\ZEM\\Lib\\report\\C\\logo.bmp";
  // Writes the file that kPath names, so the two paths must change together.
  void Put(const std::string& file) { Write("Disk/ZEM/Lib/report/C/logo.bmp", file); }
};

TEST_F(BitmapFileTest, OneAndEightBitBitmapsLoadAsOneBlock) {
  struct Case {
    BitmapSpec spec;
    std::uint32_t colours;
  } cases[] = {
      {{1728, 2, 1, 40}, 2},
      {{3, 2, 8, 40}, 256},
      {{3, -2, 8, 40}, 256},   // top row first
      {{5, 3, 24, 40}, 0},
      {{9, 2, 1, 124}, 2},     // a larger header: its colour table follows it
  };
  for (const Case& c : cases) {
    const std::string file = MakeBitmap(c.spec);
    Put(file);
    const auto bitmap = LoadBitmapFile(kPath);
    ASSERT_TRUE(bitmap.has_value()) << c.spec.width << "x" << c.spec.height << "x" << c.spec.bits;
    EXPECT_EQ(bitmap->info.width, c.spec.width);
    EXPECT_EQ(bitmap->info.height, c.spec.height);
    EXPECT_EQ(bitmap->info.bitCount, c.spec.bits);
    EXPECT_EQ(bitmap->info.size, 40u);
    EXPECT_EQ(bitmap->colours, c.colours);
    const std::size_t pixelsAt = 14 + c.spec.headerSize + 4 * c.colours;
    const std::size_t image = file.size() - pixelsAt;
    // For 3x2 at 8 bits that is 40 + 1024 + 8 = 1072 bytes.
    ASSERT_EQ(bitmap->block.size(), 40 + 4 * c.colours + image);
    EXPECT_EQ(bitmap->block[0], 40);  // the block's header says where its colour table is
    // The 36 bytes after the size field are compared with the file. The size field is left out
    // because the block says 40 even where the file's header has 124 bytes.
    EXPECT_EQ(std::memcmp(bitmap->block.data() + 4, file.data() + 18, 36), 0);
    EXPECT_EQ(std::memcmp(bitmap->block.data() + 40, file.data() + 14 + c.spec.headerSize, 4 * c.colours), 0);
    EXPECT_EQ(std::memcmp(bitmap->block.data() + bitmap->PixelOffset(), file.data() + pixelsAt, image), 0);

    BitmapInfoHeader info;
    ASSERT_EQ(ReadBitmapHeaders(kPath, &info), 0);
    EXPECT_EQ(info.width, c.spec.width);
    EXPECT_EQ(info.height, c.spec.height);
    // Unlike the loaded block, the header read alone keeps the size given in the file.
    EXPECT_EQ(info.size, c.spec.headerSize);
  }
}

TEST_F(BitmapFileTest, TruncatedAndLyingFilesGiveNone) {
  // 64 bytes of pixels from offset 1078, 1142 bytes in all; the cases below are measured against
  // these numbers.
  const std::string good = MakeBitmap({16, 4, 8, 40});
  const auto with = [&](std::size_t at, std::uint32_t value, int size) {
    std::string file = good;
    PutLe(file, at, value, size);
    return file;
  };
  // Each case damages one thing. Several values are chosen to overflow 32-bit arithmetic:
  // 0x40000000 colours of 4 bytes wrap to 0, an offset near 4 GB wraps when a length is added, and
  // the most negative height has no positive counterpart.
  struct Case {
    const char* what;
    std::string file;
  } cases[] = {
      {"wrong magic", with(0, 'B' | ('A' << 8), 2)},
      {"file header only", good.substr(0, 14)},
      {"information header cut", good.substr(0, 53)},
      {"last row cut", good.substr(0, good.size() - 1)},
      {"colour table cut", good.substr(0, 14 + 40 + 100)},
      {"pixel offset past the end", with(10, static_cast<std::uint32_t>(good.size() + 1), 4)},
      {"pixel offset near 4 GB", with(10, 0xFFFFFFF0u, 4)},
      {"image size past the end", with(34, static_cast<std::uint32_t>(good.size()), 4)},
      {"image size under the rows", with(34, 16, 4)},
      {"more colours than the file", with(46, 0x40000000u, 4)},
      {"height beyond the file", with(22, 0x7FFFFFFFu, 4)},
      {"most negative height", with(22, 0x80000000u, 4)},
      {"width beyond the file", with(18, 0x7FFFFFFFu, 4)},
      {"width 0", with(18, 0, 4)},
      {"negative width", with(18, 0xFFFFFFF0u, 4)},
      {"height 0", with(22, 0, 4)},
      {"bit count 3", with(28, 3, 2)},
      {"core header", with(14, 12, 4)},
      {"header size near 4 GB", with(14, 0xFFFFFFF0u, 4)},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    Put(c.file);
    EXPECT_FALSE(LoadBitmapFile(kPath).has_value()) << c.what;
    BitmapInfoHeader info;
    // A marker value: a failed read must not have written to the record.
    info.width = 77;
    EXPECT_EQ(ReadBitmapHeaders(kPath, &info), 1) << c.what;
    EXPECT_EQ(info.width, 77) << c.what;
  }
  EXPECT_FALSE(LoadBitmapFile(u"\\Disk\\ZEM\\Lib\\report\\C\\absent.bmp").has_value());
  EXPECT_EQ(ReadBitmapHeaders(kPath, nullptr), 1);
}

}  // namespace
