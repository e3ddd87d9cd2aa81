// The seam of the page renderer: RenderHtmlFile turns a transformed report into printer
// or fax pages. Until the renderer is built, the renderer in force gives no result.
#pragma once

#include <memory>
#include <string>

#include "reports/PrinterArea.h"
#include "reports/UserPreferences.h"

namespace zem::reports {

// Output kinds of RenderHtmlFile.
inline constexpr int kFaxPages = 2;
inline constexpr int kPrinterPages = 3;

class PageRenderer {
 public:
  virtual ~PageRenderer() = default;
  // The delivered file's path and *pages, or empty. htmlPath may be empty (the transform
  // failed): then nothing is rendered.
  virtual std::u16string RenderHtmlFile(const UserPreferences& preferences, const PrinterArea& area,
                                        const std::u16string& htmlPath, const std::u16string& dataPath, int* pages,
                                        int outputKind) = 0;
};

// The renderer in force, and its replacement for the process (nullptr: none).
PageRenderer* CurrentPageRenderer();
void SetPageRenderer(PageRenderer* renderer);

}  // namespace zem::reports
