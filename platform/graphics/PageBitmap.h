// A one-bit page in the memory layout of a device-independent bitmap: rows of 32-bit
// aligned bytes, bottom row first, the most significant bit the leftmost pixel, a set bit
// white (colour table: 0 black, 1 white). Coordinates are top-down, (0, 0) the top left.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zem::graphics {

struct PageRect {
  int left = 0;
  int top = 0;
  int right = 0;
  int bottom = 0;
};

class PageBitmap {
 public:
  // A white page; the caller has checked the size (both above 0).
  PageBitmap(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  std::size_t RowBytes() const { return rowBytes_; }
  const std::vector<std::uint8_t>& Pixels() const { return pixels_; }

  void Clear();
  bool IsBlack(int x, int y) const;
  // Pixels outside the page are ignored.
  void SetBlack(int x, int y);
  void FillRect(const PageRect& rect, bool black);

  // The Windows BMP file of the page: file header (offset 62), information header,
  // the two-entry colour table and the pixel rows.
  std::string BitmapFileBytes() const;

 private:
  int width_;
  int height_;
  std::size_t rowBytes_;
  std::vector<std::uint8_t> pixels_;
};

}  // namespace zem::graphics
