// The pages of one spooled document: the display objects drawn one after another onto a
// one-bit page of the printer area's size, a new page where the content reaches the
// bottom, each finished page delivered as a bitmap file (printer) or fax line file (fax).
// Pages are made in "\Disk\ZEM\Tmp\report" and move into the spool folder only as a
// complete set, once every object has been drawn.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reports/DisplayObject.h"
#include "platform/graphics/PageBitmap.h"
#include "platform/graphics/PageSurface.h"

namespace zem::reports {

struct DisplaySettings {
  std::u16string documentName;  // the spooled document's path; names the delivered pages
  int pageWidth = 0;
  int pageHeight = 0;
  int dotsPerInch = 0;  // 0: the surface's own resolution
};

enum class DisplayMedium { kFax = 2, kPrinter = 3 };

inline constexpr std::u16string_view kWorkingPageFolder = u"\\Disk\\ZEM\\Tmp\\report";
inline constexpr std::u16string_view kPrinterSpoolFolder = u"\\Disk\\ZEM\\Spool\\lpd";
inline constexpr std::u16string_view kFaxSpoolFolder = u"\\Disk\\ZEM\\Spool\\fax";

class DisplayManager {
 public:
  // A page outside 1..kMaxPageDimension on either side is refused (logged): nothing can
  // be drawn and RenderAll delivers nothing. A fax page is at most 1728 pixels wide.
  DisplayManager(const DisplaySettings& settings, DisplayMedium medium, graphics::FontProvider& fonts);
  ~DisplayManager();
  DisplayManager(const DisplayManager&) = delete;
  DisplayManager& operator=(const DisplayManager&) = delete;

  void AddObject(std::unique_ptr<DisplayObject> object);

  // The delivered document's path (the fax's first page, the printer's last), or none
  // when an object cannot be drawn or there is no page; *pageCount the pages delivered.
  std::optional<std::u16string> RenderAll(int x0, int y0, int* pageCount);

  void NewPage(bool save);
  // Writes the page and makes its delivered file (held back until RenderAll succeeds);
  // returns the path where it is delivered.
  std::u16string SavePage();
  // The page bitmap file; a file that cannot be written is skipped.
  void WriteBitmapFile(std::u16string_view path) const;

  bool HasSurface() const { return surface_ != nullptr; }
  graphics::PageSurface* Surface() { return surface_.get(); }
  int PageWidth() const { return pageWidth_; }
  int PageHeight() const { return pageHeight_; }
  int PageNumber() const { return pageNumber_; }
  const DisplaySettings& Settings() const { return settings_; }
  // The resolution of font heights: the settings', else the surface's.
  int PixelsPerInch() const;

 private:
  void CreateSurface(graphics::FontProvider& fonts);
  void DeliverHeldPages();
  void DiscardHeldPages();

  struct HeldPage {
    std::u16string held;       // in the working folder
    std::u16string delivered;  // in the spool folder
  };

  DisplaySettings settings_;
  DisplayMedium medium_;
  int pageNumber_ = 1;
  int pageWidth_ = 0;
  int pageHeight_ = 0;
  std::unique_ptr<graphics::PageBitmap> page_;
  std::unique_ptr<graphics::PageSurface> surface_;
  std::vector<std::unique_ptr<DisplayObject>> objects_;
  std::vector<HeldPage> heldPages_;
};

}  // namespace zem::reports
