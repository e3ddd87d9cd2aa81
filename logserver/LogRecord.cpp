/*
 * Splits a queue message into records and turns each into a priority and escaped text. A caller
 * splits first and then parses each piece; the pieces are views into the message, which must
 * outlive them.
 */
#include "logserver/LogRecord.h"

#include <cstdio>

namespace zem::logserver {

ParsedRecord ParseRecord(std::string_view record) {
  ParsedRecord parsed;
  std::size_t pos = 0;
  if (!record.empty() && record[0] == '<') {
    pos = 1;
    long pri = 0;
    bool any = false;
    while (pos < record.size() && record[pos] >= '0' && record[pos] <= '9') {
      // Stops growing once it reaches 100000, so a long run of digits cannot overflow. Values from
      // 1024 up get the default, as does "<>".
      if (pri < 100000) pri = pri * 10 + (record[pos] - '0');
      any = true;
      ++pos;
    }
    if (pos < record.size() && record[pos] == '>') ++pos;
    parsed.pri = (!any || pri >= 1024) ? kDefaultPri : static_cast<int>(pri);
  }
  std::string& out = parsed.text;
  out.reserve(record.size() - pos + 8);
  // One byte adds at most four characters, so a text of 2044 can still grow to 2048 but not
  // beyond.
  for (; pos < record.size() && out.size() < kTextCapacity - 3; ++pos) {
    auto c = static_cast<unsigned char>(record[pos]);
    if (c == 0) break;
    if (c == 0x0A) {
      out.push_back(' ');
    } else if (c < 0x20) {
      out.push_back('^');
      // Flipping bit 6 gives the letter: a tab, 0x09, becomes 0x49 and is written "^I".
      out.push_back(static_cast<char>(c ^ 0x40));
    } else if (c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
      char oct[5];
      std::snprintf(oct, sizeof oct, "\\%03o", c);
      out += oct;
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return parsed;
}

std::vector<std::string_view> SplitQueueMessage(std::string_view message) {
  std::vector<std::string_view> records;
  std::size_t pos = 0;
  while (pos < message.size() && message[pos] != '\0') {
    std::size_t end = message.find('\0', pos);
    if (end == std::string_view::npos) end = message.size();
    records.push_back(message.substr(pos, end - pos));
    pos = end + 1;
  }
  return records;
}

bool HasTimeStamp(std::string_view text) {
  return text.size() > 15 && text[3] == ' ' && text[6] == ' ' && text[15] == ' ' && text[9] == ':' &&
         text[12] == ':';
}

}  // namespace zem::logserver
