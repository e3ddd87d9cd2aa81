/*
 * Draws a list of display objects onto one reused page bitmap and turns each finished page into a
 * printer or fax file. Finished pages are first held in the working folder and move to the spool
 * folder only once the whole document is drawn, so a spooler gets no part of a failed report.
 * Objects are added first, then RenderAll draws them, saves the last page and delivers. Pages
 * still held on a failure or at destruction are deleted.
 */
#include "reports/DisplayManager.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/log/Log.h"
#include "platform/os/Utf8.h"
#include "reports/ConsoleFile.h"
#include "reports/FaxLineEncoder.h"
#include "reports/FaxLines.h"
#include "reports/PageSetup.h"
#include "reports/ReportFileNames.h"
#include "reports/SpoolFiles.h"

namespace zem::reports {

namespace {

bool SanePageSide(int pixels) { return pixels >= 1 && pixels <= kMaxPageDimension; }

std::u16string WorkingPagePath(int page) {
  return std::u16string(kWorkingPageFolder) + u"\\page" + zem::os::Utf8ToUtf16(std::to_string(page)) + u".bmp";
}

}  // namespace

DisplayManager::DisplayManager(const DisplaySettings& settings, DisplayMedium medium, graphics::FontProvider& fonts)
    : settings_(settings), medium_(medium) {
  CreateSurface(fonts);
}

// After a delivery the list is empty, so only pages that never reached the spool folder are
// removed.
DisplayManager::~DisplayManager() { DiscardHeldPages(); }

void DisplayManager::CreateSurface(graphics::FontProvider& fonts) {
  pageWidth_ = settings_.pageWidth;
  pageHeight_ = settings_.pageHeight;
  // Tested before the bitmap is allocated. On a refusal page_ and surface_ stay null, and
  // RenderAll then returns no path.
  if (!SanePageSide(pageWidth_) || !SanePageSide(pageHeight_)) {
    logMessage(LOG_PRI_ERR, "report: page size %d x %d is not within 1..%d, no page drawn", pageWidth_, pageHeight_,
               kMaxPageDimension);
    return;
  }
  // The fax line is 1728 pixels: a wider page would lose its right side.
  if (medium_ == DisplayMedium::kFax) pageWidth_ = std::min(pageWidth_, FaxLineEncoder::kLinePixels);
  page_ = std::make_unique<graphics::PageBitmap>(pageWidth_, pageHeight_);
  surface_ = std::make_unique<graphics::PageSurface>(*page_, fonts);
  // Clears the fresh bitmap without saving, so no page number is used up.
  NewPage(false);
}

int DisplayManager::PixelsPerInch() const {
  // A resolution in the settings wins over the surface's own; 0 means that neither is known.
  if (settings_.dotsPerInch != 0) return settings_.dotsPerInch;
  return surface_ != nullptr ? surface_->LogicalPixelsPerInch() : 0;
}

void DisplayManager::AddObject(std::unique_ptr<DisplayObject> object) {
  // The objects get the size of the actual bitmap, which for a fax may be narrower than the
  // settings say.
  object->SetPageHeight(pageHeight_);
  object->SetPageWidth(pageWidth_);
  object->SetDisplayManager(this);
  objects_.push_back(std::move(object));
}

void DisplayManager::NewPage(bool save) {
  if (page_ == nullptr) return;
  if (save) SavePage();
  // Clearing must follow the saving, since SavePage writes out the pixels of this same bitmap.
  page_->Clear();
}

void DisplayManager::WriteBitmapFile(std::u16string_view path) const {
  if (page_ == nullptr) return;
  if (!ReplaceConsoleFile(path, page_->BitmapFileBytes())) {
    logMessage(LOG_PRI_WARNING, "report: page bitmap %s cannot be written", zem::os::Utf16ToUtf8(path).c_str());
  }
}

std::u16string DisplayManager::SavePage() {
  const int page = pageNumber_;
  const std::u16string working = WorkingPagePath(page);
  // An error here is not reported by itself; it shows up as the warning of a write that fails.
  if (const auto folder = MapReportPath(kWorkingPageFolder)) {
    std::error_code ignored;
    std::filesystem::create_directories(*folder, ignored);
  }
  WriteBitmapFile(working);

  const bool fax = medium_ == DisplayMedium::kFax;
  const std::u16string_view extension = fax ? u"tif" : u"prn";
  // Both paths share document name, extension and page number and differ in the folder: first
  // where the page waits, then where it is delivered.
  HeldPage held{MakeOutputPath(settings_.documentName, kWorkingPageFolder, extension, page),
                MakeOutputPath(settings_.documentName, fax ? kFaxSpoolFolder : kPrinterSpoolFolder, extension, page)};
  if (fax) {
    // The fax lines are made from the working file, not from memory, so that file has to be
    // written before this and deleted after it.
    if (BitmapToFaxLines(working, held.held) != 0) {
      logMessage(LOG_PRI_WARNING, "report: fax page %d cannot be written", page);
    }
  } else {
    WriteBitmapFile(held.held);
  }
  // Listed even when its file could not be written; the delivery checks that the file exists and
  // passes over a missing one.
  heldPages_.push_back(held);
  ++pageNumber_;

  bool keepBitmaps = false;
  ReadPageSetup(&keepBitmaps, nullptr, nullptr);
  if (!keepBitmaps) DeleteReportFile(working);
  // The path of the later delivery: the file is not there until DeliverHeldPages has moved it.
  return held.delivered;
}

// The later pages first: a spooler that looks for the first page finds a whole set.
void DisplayManager::DeliverHeldPages() {
  for (auto it = heldPages_.rbegin(); it != heldPages_.rend(); ++it) {
    const std::string from = zem::os::Utf16ToUtf8(it->held);
    const std::string to = zem::os::Utf16ToUtf8(it->delivered);
    if (SpoolFileExists(from) && !MoveSpoolFile(from, to)) {
      logMessage(LOG_PRI_WARNING, "report: page %s cannot be delivered", to.c_str());
      // A page that cannot be moved is dropped, so it does not stay behind in the working folder;
      // the remaining pages are still delivered.
      DeleteSpoolFile(from);
    }
  }
  heldPages_.clear();
}

void DisplayManager::DiscardHeldPages() {
  for (const HeldPage& page : heldPages_) DeleteSpoolFile(zem::os::Utf16ToUtf8(page.held));
  heldPages_.clear();
}

std::optional<std::u16string> DisplayManager::RenderAll(int x0, int y0, int* pageCount) {
  // Set first, so that the early returns report 0 pages.
  if (pageCount != nullptr) *pageCount = 0;
  if (surface_ == nullptr) return std::nullopt;
  int x = x0;
  int y = y0;
  for (const std::unique_ptr<DisplayObject>& object : objects_) {
    // Each object starts at x0 again, while y is never set back between objects.
    if (object->Render(x, y, 0) == RenderResult::kCannotDraw) {
      logMessage(LOG_PRI_ERR, "report: %s cannot be drawn, no page delivered",
                 zem::os::Utf16ToUtf8(settings_.documentName).c_str());
      // Pages finished earlier in this run go as well: the document is delivered whole or not at
      // all.
      DiscardHeldPages();
      return std::nullopt;
    }
    x = x0;
  }
  // The last page is still only in the bitmap, as no page break follows it.
  std::u16string result = SavePage();
  if (medium_ == DisplayMedium::kFax) {
    const std::size_t dot = result.rfind(u'.');
    if (dot != std::u16string::npos) result = result.substr(0, dot) + u".tif";
  }
  DeliverHeldPages();
  // SavePage leaves the number one past the page it saved: after page 3 it is 4, and the count is
  // 3.
  if (pageCount != nullptr) *pageCount = pageNumber_ - 1;
  return result;
}

}  // namespace zem::reports
