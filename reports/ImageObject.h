// An image outside tables: a one-bit bitmap file drawn at its own size at the position,
// which then moves below it. Images never start a new page: the page edge cuts them. A
// file that cannot be loaded (or is not one bit deep) is not drawn and moves nothing.
#pragma once

#include <string>

#include "reports/DisplayObject.h"
#include "platform/graphics/PageSurface.h"

namespace zem::reports {

class CImgObject : public DisplayObject {
 public:
  CImgObject(std::u16string imagePath, graphics::PageSurface* surface)
      : imagePath_(std::move(imagePath)), surface_(surface) {}
  RenderResult Render(int& x, int& y, int continuation) override;

 private:
  std::u16string imagePath_;
  graphics::PageSurface* surface_;
};

}  // namespace zem::reports
