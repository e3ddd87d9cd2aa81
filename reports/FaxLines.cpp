#include "reports/FaxLines.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "reports/BitmapFile.h"
#include "reports/ConsoleFile.h"
#include "reports/FaxLineEncoder.h"

namespace zem::reports {

namespace {

constexpr std::uint8_t kDataLinkEscape = 0x10;
// A page bitmap of the largest page setup is 12.5 MB.
constexpr std::size_t kMaxFaxBitmapBytes = 16u << 20;

std::uint32_t ReadLe32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

}  // namespace

int BitmapToFaxLines(std::u16string_view bitmapPath, std::u16string_view outputPath) {
  BitmapInfoHeader info;
  if (ReadBitmapHeaders(bitmapPath, &info) != 0 || info.bitCount != 1 || info.compression != 0) return 1;
  const std::optional<std::string> file = ReadConsoleFile(bitmapPath, kMaxFaxBitmapBytes);
  if (!file) return 1;

  // ReadBitmapHeaders has checked that the rows lie inside the file.
  const std::size_t pixelsAt = ReadLe32(*file, 10);
  const std::size_t bytesPerLine = static_cast<std::size_t>(info.width) / 8;
  // The stride of the stored rows: the padded size of all pixels, partial byte included.
  const std::size_t storedRowBytes = (static_cast<std::size_t>(info.width) + 31) / 32 * 4;
  const std::size_t rows = static_cast<std::size_t>(info.height < 0 ? -static_cast<long long>(info.height) : info.height);
  const bool bottomUp = info.height > 0;
  // Only whole bytes of the row are sent, at most the line's 1728 pixels.
  const std::size_t lineBytes = std::min(bytesPerLine, static_cast<std::size_t>(FaxLineEncoder::kLinePixels / 8));

  std::vector<std::uint8_t> line(std::max<std::size_t>(lineBytes, 1));
  std::vector<std::uint8_t> encoded(FaxLineEncoder::kMaxLineBytes);
  FaxLineEncoder encoder;
  std::string stream;
  for (std::size_t r = 0; r < rows; ++r) {
    const std::size_t stored = bottomUp ? rows - 1 - r : r;
    const std::size_t at = pixelsAt + stored * storedRowBytes;
    for (std::size_t i = 0; i < lineBytes; ++i) line[i] = static_cast<std::uint8_t>(~static_cast<unsigned char>((*file)[at + i]));
    if (lineBytes == 0) line[0] = 0;  // a row under 8 pixels sends a white line
    const int n = encoder.EncodeLine(encoded, line, static_cast<int>(std::max<std::size_t>(lineBytes, 1) * 8));
    for (int i = 0; i < n; ++i) {
      stream.push_back(static_cast<char>(encoded[static_cast<std::size_t>(i)]));
      if (encoded[static_cast<std::size_t>(i)] == kDataLinkEscape) stream.push_back(static_cast<char>(kDataLinkEscape));
    }
  }
  return ReplaceConsoleFile(outputPath, stream) ? 0 : 1;
}

}  // namespace zem::reports
