// Bitmap files and fax line helpers of the page tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zem::reports::test {

// A one-bit bitmap file, bottom row first; rows[0] is the top row, each a text of '#'
// (black) and '.' (white) pixels. Colour table 0 black, 1 white, as the pages write it.
inline std::string OneBitBitmapFile(const std::vector<std::string>& rows, int bits = 1) {
  const int width = rows.empty() ? 0 : static_cast<int>(rows[0].size());
  const int height = static_cast<int>(rows.size());
  const std::size_t rowBytes = (static_cast<std::size_t>(width) * static_cast<std::size_t>(bits) + 31) / 32 * 4;
  const std::size_t colours = bits <= 8 ? (1u << bits) : 0;
  const std::size_t pixelsAt = 14 + 40 + 4 * colours;
  std::string file(pixelsAt + rowBytes * static_cast<std::size_t>(height), '\0');
  const auto put = [&file](std::size_t at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) file[at + static_cast<std::size_t>(i)] = static_cast<char>(value >> (8 * i));
  };
  file[0] = 'B';
  file[1] = 'M';
  put(2, static_cast<std::uint32_t>(file.size()), 4);
  put(10, static_cast<std::uint32_t>(pixelsAt), 4);
  put(14, 40, 4);
  put(18, static_cast<std::uint32_t>(width), 4);
  put(22, static_cast<std::uint32_t>(height), 4);
  put(26, 1, 2);
  put(28, static_cast<std::uint32_t>(bits), 2);
  if (colours >= 2) put(14 + 40 + 4, 0x00FFFFFF, 4);  // entry 1 white
  for (int r = 0; r < height && bits == 1; ++r) {
    const std::size_t at = pixelsAt + rowBytes * static_cast<std::size_t>(height - 1 - r);
    for (int x = 0; x < width; ++x) {
      if (rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(x)] != '#') {
        file[at + static_cast<std::size_t>(x) / 8] = static_cast<char>(file[at + static_cast<std::size_t>(x) / 8] | (0x80 >> (x % 8)));
      }
    }
  }
  return file;
}

}  // namespace zem::reports::test
