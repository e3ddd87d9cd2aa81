#include "reports/ImageObject.h"

#include <cstdint>
#include <cstdlib>
#include <span>

#include "reports/BitmapFile.h"

namespace zem::reports {

namespace {

// The loaded block as the surface reads it: the colour table after the 40-byte header,
// then the pixels.
graphics::BitmapView ViewOfLoadedBitmap(const LoadedBitmap& bitmap) {
  graphics::BitmapView view;
  view.width = bitmap.info.width;
  view.height = bitmap.info.height;
  view.bitCount = bitmap.info.bitCount;
  view.compression = bitmap.info.compression;
  const std::span<const std::uint8_t> block(bitmap.block);
  if (block.size() < bitmap.PixelOffset()) return view;  // no pixels: not drawn
  view.colourTable = block.subspan(kBitmapInfoHeaderBytes, bitmap.PixelOffset() - kBitmapInfoHeaderBytes);
  view.pixels = block.subspan(bitmap.PixelOffset());
  return view;
}

}  // namespace

RenderResult CImgObject::Render(int& x, int& y, int) {
  if (surface_ == nullptr) return RenderResult::kDone;
  const std::optional<LoadedBitmap> bitmap = LoadBitmapFile(imagePath_);
  if (!bitmap || !surface_->DrawBitmap(x, y, ViewOfLoadedBitmap(*bitmap))) return RenderResult::kDone;
  y += std::abs(bitmap->info.height);
  return RenderResult::kDone;
}

}  // namespace zem::reports
