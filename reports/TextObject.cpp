/*
 * Measures the text at the current position, breaks the page if needed, draws the text and leaves
 * y at the bottom of the measured box. Page size and resolution come from the display manager when
 * one is set, else from the surface; without a manager no page break happens.
 */
#include "reports/TextObject.h"

#include <cmath>
#include <cstdlib>

#include "reports/DisplayManager.h"
#include "reports/ReportFonts.h"

namespace zem::reports {

RenderResult CTextObject::Render(int& x, int& y, int) {
  if (surface_ == nullptr) return RenderResult::kDone;
  const int pageWidth = manager_ != nullptr ? manager_->PageWidth() : surface_->Page().Width();
  const int pageHeight = manager_ != nullptr ? manager_->PageHeight() : surface_->Page().Height();
  const int dpi = manager_ != nullptr ? manager_->PixelsPerInch() : surface_->LogicalPixelsPerInch();
  const graphics::LogFont logFont = MakeLogFont(font_, dpi);
  std::unique_ptr<graphics::SurfaceFont> font = surface_->CreateFont(logFont);
  graphics::SurfaceFont* old = surface_->SelectFont(font.get());

  graphics::PageRect box{x, y, pageWidth, 0};
  surface_->MeasureText(text_, box);
  const int height = box.bottom - box.top;
  y += height;
  // With a page height of 1000, a start at 950 and a text height of 80, y is 1030 here, so a new
  // page begins and y becomes 81.
  if (manager_ != nullptr && y > pageHeight) {
    manager_->NewPage(true);
    box.right = 1 + (box.right - box.left);
    box.left = 1;
    box.top = 1;
    box.bottom = height + 1;
    x = 1;
    y = height + 1;
  }
  // Slanted glyphs can reach past the measured width: a font height of 40 widens the box by 13.
  if (logFont.italic) box.right += static_cast<int>(std::trunc(std::abs(logFont.height) * 0.33));

  const auto align = static_cast<graphics::TextAlign>(font_.textAlign);
  if (align == graphics::TextAlign::kCenter || align == graphics::TextAlign::kRight) {
    // Both alignments refer to the full page width, so x and the left margin play no part.
    box.left = 1;
    box.right = pageWidth;
  } else if (margin_.left >= 0) {
    // The whole measured box moves, so that the lines break as they were measured.
    box.left += margin_.left;
    box.right += margin_.left;
  }
  surface_->DrawText(text_, box, align);
  // The old font goes back before the local one is destroyed on return, so the surface is not left
  // with a dead font selected.
  surface_->SelectFont(old);
  return RenderResult::kDone;
}

}  // namespace zem::reports
