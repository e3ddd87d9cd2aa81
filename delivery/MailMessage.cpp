#include "delivery/MailMessage.h"

#include <cstdio>

#include "delivery/Base64Coder.h"
#include "platform/os/Utf8.h"

namespace zem::delivery {

namespace {

void AppendEscapes(std::string& out, std::string_view utf8) {
  char escape[4];
  for (const char c : utf8) {
    std::snprintf(escape, sizeof escape, "=%02X", static_cast<unsigned char>(c));
    out += escape;
  }
}

std::string JoinRecipients(const std::vector<std::string>& recipients) {
  std::string out;
  for (std::size_t i = 0; i < recipients.size(); ++i) {
    if (i > 0) out += ", ";
    out += recipients[i];
  }
  return out;
}

}  // namespace

std::string EncodeSubject(std::u16string_view subject) {
  std::string out;
  std::size_t i = 0;
  while (i < subject.size()) {
    const char16_t unit = subject[i];
    if (unit < 0x80) {
      out += static_cast<char>(unit);
      ++i;
      continue;
    }
    // A surrogate pair is one character: its four UTF-8 bytes.
    const bool pair = unit >= 0xD800 && unit < 0xDC00 && i + 1 < subject.size() && subject[i + 1] >= 0xDC00 &&
                      subject[i + 1] < 0xE000;
    const std::size_t units = pair ? 2 : 1;
    AppendEscapes(out, zem::os::Utf16ToUtf8(subject.substr(i, units)));
    i += units;
  }
  return out;
}

std::string AttachmentName(std::string_view documentPath) {
  const std::size_t slash = documentPath.find_last_of("\\/");
  std::string_view name = slash == std::string_view::npos ? documentPath : documentPath.substr(slash + 1);
  name = name.substr(0, 24);
  if (const std::size_t dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(0, dot);
  return "report_" + std::string(name) + ".txt";
}

std::string SmsBodyText(std::u16string_view body) {
  const std::string utf8 = zem::os::Utf16ToUtf8(body);
  std::string out;
  out.reserve(utf8.size() + utf8.size() / 16);
  bool lineStart = true;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
      out += "\r\n";
      lineStart = true;
      continue;
    }
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = false;
  }
  return out;
}

std::string BuildMailText(const MailParts& parts) {
  std::string m;
  if (parts.smsMode) {
    m += "Content-Type: text/plain\r\n";
    m += "\r\n";
  } else {
    m += "MIME-Version: 1.0\r\n";
    m += "SUBJECT:=?utf-8?Q?" + EncodeSubject(parts.subject) + "?=\r\n";
  }
  m += "From:" + parts.sender + "\r\n";
  m += "To:" + JoinRecipients(parts.recipients) + "\r\n";
  if (parts.smsMode) {
    m += SmsBodyText(parts.body);
    return m;
  }
  const std::string boundary = kMailBoundary;
  m += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n";
  m += "MIME-Version: 1.0\r\n";
  m += "\r\n";
  m += "--" + boundary + "\r\n";
  m += "Content-Type: text/plain; charset=iso-8859-2; charset=iso-8859-2; format=flowed\r\n";
  m += "Content-Transfer-Encoding: 7bit\r\n";
  m += "\r\n\r\n";
  m += "--" + boundary + "\r\n";
  m += "Content-Disposition: attachment; filename=" + parts.attachmentName + "\r\n";
  m += "Content-Type: text/plain; name=\"" + parts.attachmentName + "\"\r\n";
  m += "Content-Transfer-Encoding: Base64\r\n";
  m += "\r\n";
  const std::string attachment = "\xEF\xBB\xBF" + zem::os::Utf16ToUtf8(parts.body);
  Base64Coder coder;
  const std::string& encoded = coder.Encode(attachment.data(), attachment.size());
  for (std::size_t i = 0; i < encoded.size(); i += kBase64LineLength) {
    if (i > 0) m += "\r\n";
    m.append(encoded, i, kBase64LineLength);
  }
  m += "\r\n\r\n";
  m += "--" + boundary + "--\r\n";
  m += "\r\n";
  return m;
}

}  // namespace zem::delivery
