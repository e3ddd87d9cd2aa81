#include "reports/PageSetup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/log/Log.h"
#include "platform/os/Fd.h"
#include "reports/ConsoleFile.h"
#include "reports/ReportFolders.h"

namespace zem::reports {

namespace {

constexpr std::size_t kPaperSizeBytesRead = 255;
constexpr std::size_t kPaperSizeMinimumBytes = 7;

bool IsScanBlank(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// One "%d" conversion: blanks, an optional sign and at least one digit. The value is kept
// in a wider type, capped well above any page size, so that no text overflows it.
std::optional<long long> ScanDecimal(std::string_view text, std::size_t& at) {
  while (at < text.size() && IsScanBlank(text[at])) ++at;
  std::size_t i = at;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t digits = i;
  long long value = 0;
  constexpr long long kCap = 1'000'000'000'000LL;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    if (value < kCap) value = value * 10 + (text[i] - '0');
  }
  if (i == digits) return std::nullopt;
  at = i;
  return negative ? -value : value;
}

bool FitsPage(long long value) { return value >= 1 && value <= kMaxPageDimension; }

// The file's first bytes as a text (it ends at a zero byte, as the scan of a C text does).
std::optional<std::string> ReadPaperSizeText() {
  const auto path = MapReportPath(kPaperSizeFile);
  if (!path) return std::nullopt;
  zem::os::Fd fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (fd.get() < 0) return std::nullopt;
  char bytes[kPaperSizeBytesRead];
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = ::read(fd.get(), bytes + got, sizeof bytes - got);
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  if (got < kPaperSizeMinimumBytes) return std::nullopt;
  std::string text(bytes, got);
  const std::size_t zero = text.find('\0');
  if (zero != std::string::npos) text.resize(zero);
  return text;
}

}  // namespace

void ReadPageSetup(bool* keepBitmaps, int* width, int* height) {
  if (keepBitmaps != nullptr) *keepBitmaps = FileExists(kKeepBitmapsFile);
  if (width == nullptr && height == nullptr) return;
  const std::optional<std::string> text = ReadPaperSizeText();
  if (!text) return;
  // "%d %d": the blank between the numbers matches any run of blanks, also none.
  std::size_t at = 0;
  const std::optional<long long> scannedWidth = ScanDecimal(*text, at);
  const std::optional<long long> scannedHeight = scannedWidth ? ScanDecimal(*text, at) : std::nullopt;
  if ((scannedWidth && !FitsPage(*scannedWidth)) || (scannedHeight && !FitsPage(*scannedHeight))) {
    logMessage(LOG_PRI_WARNING, "report: page size %lld x %lld of \\xml_papersize is not within 1..%d, ignored",
               scannedWidth.value_or(0), scannedHeight.value_or(0), kMaxPageDimension);
    return;
  }
  if (width != nullptr && scannedWidth) *width = static_cast<int>(*scannedWidth);
  if (height != nullptr && scannedHeight) *height = static_cast<int>(*scannedHeight);
}

}  // namespace zem::reports
