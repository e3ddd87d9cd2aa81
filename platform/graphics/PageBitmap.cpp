/*
 * Stores a page as packed bits and writes it out as a bitmap file without converting the rows.
 * Callers count y from the top while storage starts with the bottom row, so the pixel methods flip
 * y before they index the buffer. Coordinates are cut to the page first, so points and rectangles
 * may hang over an edge.
 */
#include "platform/graphics/PageBitmap.h"

#include <algorithm>

namespace zem::graphics {

namespace {

constexpr std::uint32_t kPageHeaderBytes = 14 + 40 + 8;

// Writes the lowest byte first whatever the host's byte order; bytes may be at most 4, as a shift
// by 32 is undefined.
void AppendLe(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

}  // namespace

// Rows round up to 4 bytes: width 33 gives 64 / 8 = 8, width 32 gives 63 / 8 = 7, masked to 4.
// rowBytes_ must stay declared before pixels_, whose size uses it.
PageBitmap::PageBitmap(int width, int height)
    : width_(width),
      height_(height),
      rowBytes_(((static_cast<std::size_t>(width) + 31) / 8) & ~static_cast<std::size_t>(3)),
      pixels_(rowBytes_ * static_cast<std::size_t>(height), 0xFF) {}

void PageBitmap::Clear() { std::fill(pixels_.begin(), pixels_.end(), 0xFF); }

bool PageBitmap::IsBlack(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return false;
  const std::size_t row = static_cast<std::size_t>(height_ - 1 - y);
  return (pixels_[row * rowBytes_ + static_cast<std::size_t>(x) / 8] & (0x80u >> (x % 8))) == 0;
}

void PageBitmap::SetBlack(int x, int y) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  const std::size_t row = static_cast<std::size_t>(height_ - 1 - y);
  pixels_[row * rowBytes_ + static_cast<std::size_t>(x) / 8] &= static_cast<std::uint8_t>(~(0x80u >> (x % 8)));
}

// The right and bottom edges are exclusive, so an empty or inverted rectangle paints nothing.
void PageBitmap::FillRect(const PageRect& rect, bool black) {
  const int left = std::max(rect.left, 0);
  const int right = std::min(rect.right, width_);
  const int top = std::max(rect.top, 0);
  const int bottom = std::min(rect.bottom, height_);
  for (int y = top; y < bottom; ++y) {
    const std::size_t row = static_cast<std::size_t>(height_ - 1 - y) * rowBytes_;
    for (int x = left; x < right; ++x) {
      const auto bit = static_cast<std::uint8_t>(0x80u >> (x % 8));
      std::uint8_t& byte = pixels_[row + static_cast<std::size_t>(x) / 8];
      byte = black ? static_cast<std::uint8_t>(byte & ~bit) : static_cast<std::uint8_t>(byte | bit);
    }
  }
}

std::string PageBitmap::BitmapFileBytes() const {
  const auto imageBytes = static_cast<std::uint32_t>(pixels_.size());
  std::string out;
  out.reserve(kPageHeaderBytes + pixels_.size());
  out += "BM";
  AppendLe(out, kPageHeaderBytes + imageBytes, 4);
  AppendLe(out, 0, 4);  // two reserved words
  AppendLe(out, kPageHeaderBytes, 4);
  AppendLe(out, 40, 4);
  AppendLe(out, static_cast<std::uint32_t>(width_), 4);
  // A positive height declares the bottom row first, as pixels_ holds it, so the buffer goes out
  // unchanged.
  AppendLe(out, static_cast<std::uint32_t>(height_), 4);
  AppendLe(out, 1, 2);  // planes
  AppendLe(out, 1, 2);  // bits per pixel
  AppendLe(out, 0, 4);  // BI_RGB
  AppendLe(out, imageBytes, 4);
  AppendLe(out, 0, 4);  // resolution
  AppendLe(out, 0, 4);
  AppendLe(out, 2, 4);  // colours used
  AppendLe(out, 2, 4);  // colours important
  AppendLe(out, 0x00000000, 4);  // black
  AppendLe(out, 0x00FFFFFF, 4);  // white
  out.append(reinterpret_cast<const char*>(pixels_.data()), pixels_.size());
  return out;
}

}  // namespace zem::graphics
