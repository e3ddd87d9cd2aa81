/*
 * Builds the names report generation needs, as UTF-16 text and without keeping state. Numbers are
 * formatted into a narrow buffer first and widened by Ascii, both for the time stamp and for a
 * page number. ResolveFileUrl only strips the scheme and leaves the folder search to
 * FindTemplateFile.
 */
#include "reports/ReportFileNames.h"

#include <cstdio>

#include "platform/os/Utf8.h"
#include "platform/time/OleDate.h"
#include "platform/time/ZemTime.h"
#include "reports/ReportFolders.h"

namespace zem::reports {

namespace {

constexpr std::u16string_view kFileUrlScheme = u"file://";

std::u16string Ascii(const char* text) {
  std::u16string out;
  // The step through unsigned char stops sign extension where char is signed: byte 0xE9 becomes
  // U+00E9, not U+FFE9.
  for (; *text != '\0'; ++text) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
  return out;
}

}  // namespace

std::u16string MakeTimeStamp() {
  zem::time::CalendarTime t;
  zem::time::FileTimeToCalendar(GetClassZEMTime().user.Value(), &t);
  char text[64];
  std::snprintf(text, sizeof text, "%d%02d%02d%02d%02d%02d%03d", t.year, t.month, t.day, t.hour, t.minute, t.second,
                t.milliseconds);
  return Ascii(text);
}

std::u16string MakeOutputPath(std::u16string_view source, std::u16string_view folder, std::u16string_view extension,
                              int page) {
  const std::size_t separator = source.find_last_of(u"\\/");
  std::u16string_view base = separator == std::u16string_view::npos ? source : source.substr(separator + 1);
  if (base.empty()) return {};
  const std::size_t dot = base.rfind(u'.');
  if (dot != std::u16string_view::npos) base = base.substr(0, dot);
  std::u16string ext(extension);
  if (page > 1) {
    // The cut comes before the number is added. Two digits are a minimum, so "tif" with page 100
    // gives "t100".
    if (ext.size() > 2) ext.resize(ext.size() - 2);
    char number[16];
    std::snprintf(number, sizeof number, "%02d", page);
    ext += Ascii(number);
  }
  std::u16string path(folder);
  path += u"\\";
  path += base;
  path += u".";
  path += ext;
  return path;
}

std::u16string ResolveFileUrl(std::u16string_view link) {
  // substr shortens the count to what is there, so a link shorter than the scheme compares unequal
  // instead of throwing.
  if (link.substr(0, kFileUrlScheme.size()) != kFileUrlScheme) return {};
  std::u16string path;
  if (FindTemplateFile(link.substr(kFileUrlScheme.size()), &path) != 0) return {};
  return path;
}

}  // namespace zem::reports
