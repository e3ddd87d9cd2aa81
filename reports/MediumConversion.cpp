/*
 * Turns a spooled data XML into what one delivery medium needs. ConvertForMedium holds the module
 * lock, takes the language from the file name and then branches: fax and printer run the transform
 * and the page renderer, mail and SMS run the transform and move its output into a spool folder.
 * The renderer pointer is shared by the process and loaded once per rendering.
 */
#include "reports/MediumConversion.h"

#include <atomic>

#include "platform/log/Log.h"
#include "platform/os/Utf8.h"
#include "reports/ModuleLock.h"
#include "reports/PageRenderer.h"
#include "reports/PageSetup.h"
#include "reports/ReportFileNames.h"
#include "reports/ReportGeneration.h"
#include "reports/SpoolFiles.h"
#include "reports/TransformFile.h"
#include "reports/UnicodeFile.h"
#include "reports/UserPreferences.h"

namespace zem::reports {

namespace {

constexpr std::size_t kMaxDataXmlLanguageChars = 31;
constexpr int kStyleWidthThreshold = 600;

// Not owned here: whoever sets a renderer must keep it alive while a conversion may still use it.
std::atomic<PageRenderer*> g_pageRenderer{nullptr};

std::u16string ConversionUtf16(std::string_view text) { return zem::os::Utf8ToUtf16(text); }
std::string ConversionUtf8(std::u16string_view text) { return zem::os::Utf16ToUtf8(text); }

std::string RenderPages(PrinterArea& area, const std::u16string& dataPath, int medium, int* pages,
                        UserPreferences& preferences) {
  // This must run before the width is used below. A size in the page setup file replaces the
  // caller's area, and without one the area stays as it was.
  ReadPageSetup(nullptr, &area.width, &area.height);
  preferences.pageWidth = area.width;
  preferences.pageHeight = area.height;
  // The initial width of 1728 picks "fax"; a page setup file holding "576 800" gives "pa6".
  const std::u16string html = TransformFile(dataPath, area.width < kStyleWidthThreshold ? u"pa6" : u"fax");
  std::u16string delivered;
  if (PageRenderer* renderer = CurrentPageRenderer())
    delivered = renderer->RenderHtmlFile(preferences, area, html, dataPath, pages,
                                         medium == kFaxMedium ? kFaxPages : kPrinterPages);
  // The transformed file is only an intermediate, so it goes whether or not the renderer gave a
  // result.
  if (!html.empty()) DeleteReportFile(html);
  return ConversionUtf8(delivered);
}

std::string MoveToSpool(const std::u16string& dataPath, int medium, int* pages) {
  const bool mail = medium == kMailMedium;
  const std::u16string html = TransformFile(dataPath, mail ? u"mail" : u"sms");
  const std::u16string target =
      MakeOutputPath(dataPath, mail ? u"\\Disk\\ZEM\\Spool\\mail" : u"\\Disk\\ZEM\\Spool\\sms", mail ? u"txt" : u"sms", 0);
  if (html.empty()) {
    logMessage(LOG_PRI_ERR, "report: %s not converted for %s: no transformed output", ConversionUtf8(dataPath).c_str(),
               mail ? "mail" : "sms");
    return {};
  }
  // The declaration is stripped before the move, while the file still stands under its own name
  // outside its spool target.
  StripXmlDeclaration(html);
  if (target.empty() || !MoveSpoolFileNoReplace(ConversionUtf8(html), ConversionUtf8(target))) {
    logMessage(LOG_PRI_ERR, "report: %s not delivered to %s: the move failed or the file exists",
               ConversionUtf8(dataPath).c_str(), ConversionUtf8(target).c_str());
    DeleteReportFile(html);
    return {};
  }
  *pages = 1;
  return ConversionUtf8(target);
}

}  // namespace

PageRenderer* CurrentPageRenderer() { return g_pageRenderer.load(); }
void SetPageRenderer(PageRenderer* renderer) { g_pageRenderer.store(renderer); }

// In "\000000012-20261214093005042-de.xml" the name's dashes are at 9 and 27 and the dot at 30, so
// two characters from 28 give "de". A path without any separator gives "C", whatever its name
// holds.
std::u16string LanguageOfDataXml(std::u16string_view path) {
  std::size_t separator = path.rfind(u'\\');
  if (separator == std::u16string_view::npos) separator = path.rfind(u'/');
  if (separator == std::u16string_view::npos) return u"C";
  const std::u16string_view name = path.substr(separator + 1);
  const std::size_t first = name.find(u'-');
  const std::size_t second = first == std::u16string_view::npos ? first : name.find(u'-', first + 1);
  if (second == std::u16string_view::npos) return u"C";
  // The dot is looked for first, so a later dash stays in the language: "a-b-de-x.xml" gives
  // "de-x".
  std::size_t end = name.find(u'.', second + 1);
  if (end == std::u16string_view::npos) end = name.find(u'-', second + 1);
  if (end == std::u16string_view::npos) return u"C";
  const std::u16string_view language = name.substr(second + 1, end - second - 1);
  return language.size() <= kMaxDataXmlLanguageChars ? std::u16string(language) : u"C";
}

std::string ConvertForMedium(PrinterArea& area, const std::string& spooledPath, int medium, int* pages) {
  const auto lock = EnterModuleLock();
  const std::u16string dataPath = ConversionUtf16(spooledPath);
  UserPreferences preferences;
  preferences.language = LanguageOfDataXml(dataPath);
  int ignored = 0;
  // Both branches can write through count without a null test, even when the caller wants no page
  // count.
  int* count = pages != nullptr ? pages : &ignored;
  switch (medium) {
    case kFaxMedium:
    case kPrinterMedium: return RenderPages(area, dataPath, medium, count, preferences);
    case kMailMedium:
    case kSmsMedium: return MoveToSpool(dataPath, medium, count);
    default: return {};
  }
}

}  // namespace zem::reports
