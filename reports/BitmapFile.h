// Windows bitmap files (the published device-independent bitmap format): a 14-byte file
// header beginning with "BM" with the pixel data's offset at byte 10, an information header
// of at least 40 bytes, an optional colour table, then the pixel rows, bottom row first,
// each padded to a multiple of 4 bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace zem::reports {

// The 40-byte information header, fields in file order.
struct BitmapInfoHeader {
  std::uint32_t size = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;  // negative: the rows are stored top row first
  std::uint16_t planes = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = 0;
  std::uint32_t sizeImage = 0;
  std::int32_t xPelsPerMeter = 0;
  std::int32_t yPelsPerMeter = 0;
  std::uint32_t clrUsed = 0;
  std::uint32_t clrImportant = 0;
};

inline constexpr std::size_t kBitmapFileHeaderBytes = 14;
inline constexpr std::size_t kBitmapInfoHeaderBytes = 40;

// A bitmap in memory: the information header (its size field 40), the colour table
// (4 bytes per colour) and the pixel data, one block.
struct LoadedBitmap {
  BitmapInfoHeader info;
  std::uint32_t colours = 0;
  std::vector<std::uint8_t> block;

  std::size_t PixelOffset() const { return kBitmapInfoHeaderBytes + 4 * static_cast<std::size_t>(colours); }
};

// The bitmap, or nullopt when the file cannot be read or is not a bitmap this block can
// hold: no "BM", an information header under 40 bytes, a width not above 0, a height of 0,
// a bit count other than 1, 4, 8, 16, 24 or 32, a colour table or pixel data beyond the end
// of the file, or (uncompressed) fewer pixel bytes than its rows need.
// Colours: the header's count, or 2^bitCount for 8 bits and fewer when that is 0.
std::optional<LoadedBitmap> LoadBitmapFile(std::u16string_view consolePath);

// 0 with *info set when LoadBitmapFile would take the file, else 1 (*info untouched).
int ReadBitmapHeaders(std::u16string_view consolePath, BitmapInfoHeader* info);

}  // namespace zem::reports
