// A run of text outside tables, drawn word-broken from the position across the page, in
// the font and with the alignment and left margin of its parent element. A paragraph that
// would end below the page bottom moves as a whole to the top of a new page.
#pragma once

#include <string>

#include "reports/CssStyle.h"
#include "reports/DisplayObject.h"
#include "platform/graphics/PageSurface.h"

namespace zem::reports {

class CTextObject : public DisplayObject {
 public:
  CTextObject(std::u16string text, graphics::PageSurface* surface, const Font& font, const Margin& margin)
      : text_(std::move(text)), surface_(surface), font_(font), margin_(margin) {}

  RenderResult Render(int& x, int& y, int continuation) override;
  void SetDisplayManager(DisplayManager* manager) override { manager_ = manager; }

 private:
  std::u16string text_;
  graphics::PageSurface* surface_;
  Font font_;
  Margin margin_;
  DisplayManager* manager_ = nullptr;
};

}  // namespace zem::reports
