#include "reports/ImageObject.h"

#include <cstdlib>

#include "reports/BitmapFile.h"

namespace zem::reports {

RenderResult CImgObject::Render(int& x, int& y, int) {
  if (surface_ == nullptr) return RenderResult::kDone;
  const std::optional<LoadedBitmap> bitmap = LoadBitmapFile(imagePath_);
  if (!bitmap || !surface_->DrawBitmap(x, y, *bitmap)) return RenderResult::kDone;
  y += std::abs(bitmap->info.height);
  return RenderResult::kDone;
}

}  // namespace zem::reports
