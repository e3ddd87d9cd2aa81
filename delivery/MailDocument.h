// A rendered mail document: UTF-16LE text behind a 2-byte byte-order mark. Read in lines
// of at most 255 characters (a longer line comes as several): the first line, up to its
// CR or LF, is the subject; the others, with their line ends, make the body. In SMS mode
// reading stops after the line that takes the body past 1400 characters.
#pragma once

#include <filesystem>
#include <string>

namespace zem::delivery {

inline constexpr std::size_t kDocumentLineLength = 255;
inline constexpr std::size_t kSmsBodyLimit = 1400;

struct MailDocument {
  std::u16string subject;
  std::u16string body;
};

// False when the file cannot be opened.
bool ReadMailDocument(const std::filesystem::path& file, bool smsMode, MailDocument* out);

}  // namespace zem::delivery
