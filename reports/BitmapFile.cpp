/*
 * Reads a bitmap file whole, checks its headers against the real file size, and hands back either
 * the header alone or the bitmap as one memory block. Both entry points go through ReadConsoleFile
 * and then CheckBitmap, so they accept the same files. CheckBitmap returns a layout whose offsets
 * and lengths already fit inside the file. LoadBitmapFile copies by that layout without further
 * tests, so a new check belongs in CheckBitmap, ahead of the copying.
 */
#include "reports/BitmapFile.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "reports/ConsoleFile.h"

namespace zem::reports {

namespace {

// Page images and logos are far smaller.
constexpr std::size_t kMaxBitmapFileBytes = 64u << 20;
constexpr std::uint32_t kUncompressed = 0;  // BI_RGB
constexpr std::uint32_t kBitFields = 3;     // BI_BITFIELDS: uncompressed rows too

// Does no bounds check: the caller must know that bytes at to at + 3 exist. The cast through
// unsigned char keeps a byte above 0x7F from being sign-extended over the higher bytes.
std::uint32_t Le32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + 3])) << 24;
}

std::uint16_t Le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}

// Reads up to byte 53 of the file, so the caller must first have made sure of 54 bytes.
BitmapInfoHeader ParseInfoHeader(std::string_view bytes) {
  const std::size_t h = kBitmapFileHeaderBytes;
  BitmapInfoHeader info;
  info.size = Le32(bytes, h);
  info.width = static_cast<std::int32_t>(Le32(bytes, h + 4));
  info.height = static_cast<std::int32_t>(Le32(bytes, h + 8));
  info.planes = Le16(bytes, h + 12);
  info.bitCount = Le16(bytes, h + 14);
  info.compression = Le32(bytes, h + 16);
  info.sizeImage = Le32(bytes, h + 20);
  info.xPelsPerMeter = static_cast<std::int32_t>(Le32(bytes, h + 24));
  info.yPelsPerMeter = static_cast<std::int32_t>(Le32(bytes, h + 28));
  info.clrUsed = Le32(bytes, h + 32);
  info.clrImportant = Le32(bytes, h + 36);
  return info;
}

// Where the parts of a checked file are.
struct BitmapLayout {
  BitmapInfoHeader info;
  std::uint32_t colours = 0;
  std::size_t colourTableAt = 0;
  std::size_t pixelsAt = 0;
  std::size_t imageBytes = 0;
};

bool KnownBitCount(std::uint16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Every size is worked out in 64 bits and held against the file's size, so no header
// value can make a read or a block larger than the file.
std::optional<BitmapLayout> CheckBitmap(std::string_view file) {
  const std::uint64_t fileSize = file.size();
  // The length test stands first, so the two signature bytes and the header fields are read only
  // when they exist.
  if (fileSize < kBitmapFileHeaderBytes + kBitmapInfoHeaderBytes || file[0] != 'B' || file[1] != 'M') {
    return std::nullopt;
  }
  BitmapLayout layout;
  layout.info = ParseInfoHeader(file);
  const BitmapInfoHeader& info = layout.info;
  if (info.size < kBitmapInfoHeaderBytes || info.width <= 0 || info.height == 0 || !KnownBitCount(info.bitCount)) {
    return std::nullopt;
  }
  layout.colours = info.clrUsed;
  // An 8-bit file with a count of 0 gets 256 colours, a 24-bit one gets none. A count other than 0
  // is kept at any depth.
  if (layout.colours == 0 && info.bitCount <= 8) layout.colours = 1u << info.bitCount;
  // Uses the header's own size, so a longer header is stepped over: size 124 puts the table at
  // byte 138.
  const std::uint64_t colourTableAt = kBitmapFileHeaderBytes + static_cast<std::uint64_t>(info.size);
  const std::uint64_t colourBytes = 4ull * layout.colours;
  // The first test keeps the subtraction in the second from wrapping below zero.
  if (colourTableAt > fileSize || colourBytes > fileSize - colourTableAt) return std::nullopt;

  // Rounds a row up to 4 bytes: 5 pixels of 24 bits give (120 + 31) / 32 * 4 = 16. Width and bit
  // count are above 0 here, so rowBytes is at least 4 and can be divided by.
  const std::uint64_t rowBytes =
      (static_cast<std::uint64_t>(info.bitCount) * static_cast<std::uint64_t>(info.width) + 31) / 32 * 4;
  // Widened before llabs, because the lowest 32-bit height has no positive 32-bit counterpart.
  const std::uint64_t rows = static_cast<std::uint64_t>(std::llabs(static_cast<long long>(info.height)));
  if (rows > fileSize / rowBytes) return std::nullopt;  // more rows than the file can hold
  const std::uint64_t rowsBytes = rowBytes * rows;
  const std::uint64_t imageBytes = info.sizeImage != 0 ? info.sizeImage : rowsBytes;
  const bool uncompressed = info.compression == kUncompressed || info.compression == kBitFields;
  if (uncompressed && imageBytes < rowsBytes) return std::nullopt;
  const std::uint64_t pixelsAt = Le32(file, 10);
  if (pixelsAt > fileSize || imageBytes > fileSize - pixelsAt) return std::nullopt;

  layout.colourTableAt = static_cast<std::size_t>(colourTableAt);
  layout.pixelsAt = static_cast<std::size_t>(pixelsAt);
  layout.imageBytes = static_cast<std::size_t>(imageBytes);
  return layout;
}

void PutLe32(std::vector<std::uint8_t>& block, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) block[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::optional<LoadedBitmap> LoadBitmapFile(std::u16string_view consolePath) {
  const std::optional<std::string> file = ReadConsoleFile(consolePath, kMaxBitmapFileBytes);
  if (!file) return std::nullopt;
  const std::optional<BitmapLayout> layout = CheckBitmap(*file);
  if (!layout) return std::nullopt;
  LoadedBitmap bitmap;
  bitmap.info = layout->info;
  // Differs from ReadBitmapHeaders, which reports the size found in the file.
  bitmap.info.size = kBitmapInfoHeaderBytes;  // the colour table follows the 40 bytes in the block
  bitmap.colours = layout->colours;
  // PixelOffset depends on colours, which must therefore be set before this. With 256 colours the
  // pixels start at 40 + 1024 = 1064.
  bitmap.block.resize(bitmap.PixelOffset() + layout->imageBytes);
  // Copies the first 40 header bytes as they are; the size field at offset 0 is then overwritten,
  // since any longer part of the header is left out.
  std::memcpy(bitmap.block.data(), file->data() + kBitmapFileHeaderBytes, kBitmapInfoHeaderBytes);
  PutLe32(bitmap.block, 0, kBitmapInfoHeaderBytes);
  std::memcpy(bitmap.block.data() + kBitmapInfoHeaderBytes, file->data() + layout->colourTableAt,
              4 * static_cast<std::size_t>(layout->colours));
  std::memcpy(bitmap.block.data() + bitmap.PixelOffset(), file->data() + layout->pixelsAt, layout->imageBytes);
  return bitmap;
}

int ReadBitmapHeaders(std::u16string_view consolePath, BitmapInfoHeader* info) {
  if (info == nullptr) return 1;
  const std::optional<std::string> file = ReadConsoleFile(consolePath, kMaxBitmapFileBytes);
  if (!file) return 1;
  const std::optional<BitmapLayout> layout = CheckBitmap(*file);
  if (!layout) return 1;
  *info = layout->info;
  return 0;
}

}  // namespace zem::reports
