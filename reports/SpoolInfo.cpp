// SpoolInfoFile: the side file of a spooled document that lists its targets, one line
// "-<target><suffix>\n" each ('-': not yet served; the spooler overwrites it in place).
#include <string>

#include "platform/os/Utf8.h"
#include "reports/ReportRecipients.h"
#include "reports/SpoolFiles.h"

namespace zem::reports {
namespace {

constexpr std::size_t kMaxTargetChars = 255;

const char* InfoExtensionOf(int kind) {
  switch (kind) {
    case kPrinterRecipient: return ".prn.info";
    case kMailRecipient: return ".txt.info";
    case kSmsGatewayRecipient:
    case kSmsModemRecipient: return ".sms.info";
    case kFaxRecipient: return ".tif.info";
    default: return nullptr;
  }
}

std::string SuffixOf(int kind, std::int32_t copies) {
  switch (kind) {
    case kPrinterRecipient: return ";" + std::to_string(copies);
    case kSmsGatewayRecipient: return ";2";
    case kSmsModemRecipient: return ";5";
    default: return {};
  }
}

// The path with its extension (from the last '.' of the file name) replaced; a name
// without one gets the extension added.
std::string InfoNameOf(const std::string& path, const char* extension) {
  const std::size_t separator = path.find_last_of("\\/");
  const std::size_t dot = path.rfind('.');
  const bool hasExtension = dot != std::string::npos && (separator == std::string::npos || dot > separator);
  return (hasExtension ? path.substr(0, dot) : path) + extension;
}

// The target in the console's 8-bit code page (Latin-1; other characters become '?'),
// at most 255 characters, in lower case.
std::string AnsiLowerTarget(std::string_view target) {
  std::string out;
  std::size_t i = 0;
  while (i < target.size() && out.size() < kMaxTargetChars) {
    char32_t cp = zem::os::DecodeUtf8(target, i);
    if (cp > 0xFF) cp = U'?';
    if ((cp >= U'A' && cp <= U'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) cp += 0x20;
    out += static_cast<char>(static_cast<unsigned char>(cp));
  }
  return out;
}

}  // namespace

int ReportRecipientSet::WriteSpoolInfo(int kind, const std::string& spooledPath, std::string* infoPath,
                                       CompanionReport* companion) const {
  if (infoPath) infoPath->clear();
  const char* extension = InfoExtensionOf(kind);
  if (!extension) return 0;
  const std::string mainInfo = InfoNameOf(spooledPath, extension);
  const std::string suffix = SuffixOf(kind, copies);
  const bool companionTakes = companion && companion->present && companion->enabled;
  if (companion && companion->present && (kind == kMailRecipient || kind == kFaxRecipient))
    companion->spoolPath = InfoNameOf(companion->spoolPath, extension);
  for (const ReportRecipient& r : lists_[static_cast<std::size_t>(kind)]) {
    const std::string line = "-" + AnsiLowerTarget(r.target) + suffix + "\n";
    if (companionTakes && r.title && *r.title == "Technician") {
      AppendSpoolFile(companion->spoolPath, line);
    } else {
      // A file that cannot be opened loses the line.
      AppendSpoolFile(mainInfo, line);
      if (infoPath) *infoPath = mainInfo;
    }
  }
  return 0;
}

}  // namespace zem::reports
