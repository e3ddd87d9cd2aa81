// Files of the generation pipeline's tests: a report template with style links per medium
// and the style sheets it names, written into a temporary root by the tests.
#pragma once

#include <string>

#include "platform/os/Clock.h"
#include "platform/time/OleDate.h"

namespace zem::reports::test {

// A template (or data XML) whose head links the style sheets of the four media.
inline std::string LinkedReport(const std::string& body) {
  return "<report><head>"
         "<style media='mail'><link type='xsl' href='file://mail.xsl'/></style>"
         "<style media='sms'><link type='xsl' href='file://sms.xsl'/></style>"
         "<style media='fax'><link type='xsl' href='file://pages.xsl'/></style>"
         "<style media='pa6'><link type='xsl' href='file://pages.xsl'/></style>"
         "</head><body>" +
         body + "</body></report>";
}

// Turns the body into <mail>body</mail> with an XML declaration (of another encoding).
inline constexpr char kMailStyleSheet[] =
    "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
    "<xsl:output method='xml' encoding='ISO-8859-1'/>"
    "<xsl:template match='/'><mail><xsl:value-of select='report/body'/></mail></xsl:template>"
    "</xsl:stylesheet>";
// The body as plain text, with a blank kept by xsl:text.
inline constexpr char kSmsStyleSheet[] =
    "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
    "<xsl:output method='text'/>"
    "<xsl:template match='/'>SMS<xsl:text> </xsl:text><xsl:value-of select='report/body'/></xsl:template>"
    "</xsl:stylesheet>";
inline constexpr char kPagesStyleSheet[] =
    "<xsl:stylesheet version='1.0' xmlns:xsl='http://www.w3.org/1999/XSL/Transform'>"
    "<xsl:template match='/'><html><body><xsl:value-of select='report/body'/></body></html></xsl:template>"
    "</xsl:stylesheet>";

// The clock at 14 December 2026 09:30:05.042 local time (UTC + 1 h).
inline std::uint64_t PinnedUtc() {
  zem::time::CalendarTime t{2026, 12, 14, 8, 30, 5, 42};
  std::uint64_t fileTime = 0;
  zem::time::CalendarToFileTime(t, &fileTime);
  return fileTime;
}
inline constexpr std::int64_t kPinnedOffset = 3600 * zem::os::kClockUnitsPerSecond;

}  // namespace zem::reports::test
