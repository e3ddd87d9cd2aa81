// The text of one mail as it goes after DATA (up to, not including, the final
// "\r\n.\r\n"), in the mail form (a MIME message whose body travels as a base64 text
// attachment, UTF-8 with its byte-order mark) or the SMS form (plain text, no subject).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zem::delivery {

inline constexpr const char* kMailBoundary = "-KELDA-13243546-8976345234-898233453";
// Base64 lines of the attachment: RFC 2045's limit, so no server refuses a long line.
inline constexpr std::size_t kBase64LineLength = 76;

struct MailParts {
  std::u16string subject;
  std::u16string body;
  std::string sender;
  std::vector<std::string> recipients;  // the To list
  std::string attachmentName;
  bool smsMode = false;
};

std::string BuildMailText(const MailParts& parts);

// The subject for "=?utf-8?Q?...?=": ASCII unchanged, every other character as the
// "=XX" escapes of its UTF-8 bytes (upper-case hexadecimal).
std::string EncodeSubject(std::u16string_view subject);

// "report_" + the document's file name (after the last "\" or "/", cut after 24
// characters, then at its last ".") + ".txt".
std::string AttachmentName(std::string_view documentPath);

// The SMS body for DATA: UTF-8, every line end CR LF, a "." at a line's start doubled.
std::string SmsBodyText(std::u16string_view body);

}  // namespace zem::delivery
