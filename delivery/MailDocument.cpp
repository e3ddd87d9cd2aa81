#include "delivery/MailDocument.h"

#include <fstream>
#include <iterator>
#include <vector>

namespace zem::delivery {

bool ReadMailDocument(const std::filesystem::path& file, bool smsMode, MailDocument* out) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));

  *out = MailDocument{};
  bool first = true;
  std::size_t pos = 0;
  while (pos < text.size()) {
    // One line as a 255-character line reader gives it: up to LF (included) or 255 characters.
    std::size_t end = pos;
    while (end < text.size() && end - pos < kDocumentLineLength) {
      if (text[end++] == u'\n') break;
    }
    const std::u16string_view line(text.data() + pos, end - pos);
    pos = end;
    if (first) {
      first = false;
      out->subject = std::u16string(line.substr(0, line.find_first_of(u"\r\n")));
      continue;
    }
    out->body += line;
    if (smsMode && out->body.size() > kSmsBodyLimit) break;
  }
  return true;
}

}  // namespace zem::delivery
