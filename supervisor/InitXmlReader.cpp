/*
 * Turns a byte stream into tags and text values, and converts value text into operators, flags and
 * numbers. Once ReadTag has delivered an opening tag, ReadElement chains ReadValue and a second
 * ReadTag to take the text and check its closing tag. The reader methods share the file position
 * and the line counter, so they must be called in document order. The parse functions at the end
 * touch neither and work on text already read. Failures of the reader methods are negative codes,
 * to be tested before a result is used.
 */
#include "supervisor/InitXmlReader.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "platform/log/Log.h"

namespace zem::supervisor {

namespace {

// Log texts print codes as eight lower-case hexadecimal digits.
unsigned Hex(MessageCode code) { return static_cast<unsigned>(code); }

// The cast is needed because std::isspace is undefined for negative values other than EOF, which
// bytes above 127 become where char is signed.
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int InitXmlReader::ReadTag(char* buffer, int capacity) {
  if (capacity < 3) throw std::invalid_argument("tag buffer too small");
  bool inTag = false;
  int count = 0;
  std::int32_t startLine = line_;
  for (;;) {
    int c = std::getc(file_);
    if (c == EOF) {
      if (!inTag) return kXmlTagNotFound;
      logMessage(LOG_PRI_ERR, "End of file in XML TAG. %x in line %d", Hex(kXmlTagEof), line_);
      show_.Show(kXmlTagEof, nullptr, nullptr, nullptr, &startLine);
      return kXmlTagEof;
    }
    if (c == '\r') continue;
    if (c == '\n') {
      ++line_;
      continue;
    }
    if (!inTag) {
      if (c != '<') continue;
      inTag = true;
      startLine = line_;
    }
    buffer[count++] = static_cast<char>(c);
    // Tested before the ">" check, so the closing bracket counts too: with capacity 67 the 65th
    // byte gives 67 and passes, the 66th gives 68 and fails. A slot is therefore left for the NUL.
    if (count + 2 > capacity) {
      logMessage(LOG_PRI_ERR, "XML TAG too long (%d characters). %x in line %d", capacity, Hex(kXmlTagTooLong),
                 line_);
      show_.Show(kXmlTagTooLong, nullptr, nullptr, nullptr, &line_);
      return kXmlTagTooLong;
    }
    if (c == '>') {
      buffer[count] = '\0';
      return 1;
    }
    // The buffer restarts after a comment, so the caller receives the next real tag and never sees
    // the comment.
    if (count == 4 && std::memcmp(buffer, "<!--", 4) == 0) {
      int r = SkipComment(startLine);
      if (r < 0) return r;
      inTag = false;
      count = 0;
    }
  }
}

// A comment ends at the first ">" behind an even run of hyphens (the opener's not counted).
int InitXmlReader::SkipComment(std::int32_t startLine) {
  // State 1 stands for an odd run of hyphens, 2 for an even one, 0 for none. In "--->" the third
  // hyphen turns 2 back into 1, so the ">" resets the state and the comment goes on, while "---->"
  // ends it. A line break also clears the run.
  int state = 0;
  for (;;) {
    int c = std::getc(file_);
    if (c == EOF) {
      show_.Show(kXmlCommentEof, nullptr, nullptr, nullptr, &startLine);
      return kXmlCommentEof;
    }
    if (c == '\n') {
      ++line_;
      state = 0;
    } else if (c == '-' && state == 1) {
      state = 2;
    } else if (c == '>' && state == 2) {
      return 1;
    } else {
      state = c == '-' ? 1 : 0;
    }
  }
}

// Comments and text between tags are passed over by ReadTag. A file that ends without the tag
// gives kXmlTagNotFound with nothing reported, so the caller must report it.
int InitXmlReader::SkipToTag(const char* tag) {
  char buffer[kRootTagCapacity];
  for (;;) {
    int r = ReadTag(buffer, kRootTagCapacity);
    if (r < 0) return r;
    if (std::strcmp(buffer, tag) == 0) return 1;
  }
}

int InitXmlReader::ReadValue(char* buffer, int capacity) {
  if (capacity < 2) throw std::invalid_argument("value buffer too small");
  int count = 0;
  for (;;) {
    int c = std::getc(file_);
    if (c == EOF) {
      // Text before the end of the file means a value was cut off; without text there was no value
      // at all.
      if (count > 0) {
        logMessage(LOG_PRI_ERR, "XML syntax error. %x", Hex(kXmlSyntaxError));
        show_.Show(kXmlSyntaxError);
        return kXmlSyntaxError;
      }
      logMessage(LOG_PRI_ERR, "XML value not found. %x", Hex(kXmlValueNotFound));
      show_.Show(kXmlValueNotFound);
      return kXmlValueNotFound;
    }
    if (c == '\r') continue;
    if (c == '\n') {
      ++line_;
      continue;
    }
    if (c == '<') {
      // Pushing the bracket back lets the next ReadTag start on it. An empty element returns 0,
      // which is not a failure.
      std::ungetc(c, file_);
      buffer[count] = '\0';
      buffer[count + 1] = '\0';
      return count;
    }
    buffer[count++] = static_cast<char>(c);
    if (count + 2 > capacity) {
      logMessage(LOG_PRI_ERR, "XML value too long (%d characters). %x in line %d", capacity,
                 Hex(kXmlValueTooLong), line_);
      show_.Show(kXmlValueTooLong, nullptr, nullptr, nullptr, &line_);
      return kXmlValueTooLong;
    }
  }
}

int InitXmlReader::ReadElement(std::string& field, int capacity, const char* closingTag) {
  if (capacity > kMaxValueCapacity) throw std::invalid_argument("value capacity too large");
  char work[kMaxValueCapacity];
  int n = ReadValue(work, capacity);
  if (n < 0) return n;
  field.assign(work);  // a text field ends at its first NUL
  char tag[kSectionTagCapacity];
  int r = ReadTag(tag, kSectionTagCapacity);
  // ReadTag leaves only this code unreported, so it is reported here, where the expected tag is
  // known. Other negative codes were already shown and are just passed on.
  if (r == kXmlTagNotFound) {
    logMessage(LOG_PRI_ERR, "XML TAG %s not found. %x", closingTag, Hex(kXmlTagNotFound));
    show_.Show(kXmlTagNotFound, closingTag);
    return kXmlTagNotFound;
  }
  if (r < 0) return r;
  if (std::strcmp(tag, closingTag) != 0) {
    logMessage(LOG_PRI_ERR, "Required XML TAG %s. %x in line %d", closingTag, Hex(kXmlUnexpectedTag), line_);
    show_.Show(kXmlUnexpectedTag, closingTag, nullptr, nullptr, &line_);
    return kXmlUnexpectedTag;
  }
  // Counts the bytes read, so it exceeds the field's length when the value contains a NUL.
  return n;
}

int InitXmlReader::UnexpectedTag(const char* tag) {
  logMessage(LOG_PRI_ERR, "Unexpected XML TAG %s. %x in line %d", tag, Hex(kXmlUnexpectedTag), line_);
  show_.Show(kXmlUnexpectedTag, tag, nullptr, nullptr, &line_);
  return kXmlUnexpectedTag;
}

int InitXmlReader::ClosingTagNotFound(const char* closingTag) {
  logMessage(LOG_PRI_ERR, "XML TAG %s not found. %x", closingTag, Hex(kXmlTagNotFound));
  show_.Show(kXmlTagNotFound, closingTag);
  return kXmlTagNotFound;
}

// The log parameter silences only the log line; the message is shown either way.
int InitXmlReader::WrongData(bool log) {
  if (log) logMessage(LOG_PRI_ERR, "Wrong data in XML file. %x in line %d", Hex(kXmlWrongData), line_);
  show_.Show(kXmlWrongData, nullptr, nullptr, nullptr, &line_);
  return kXmlWrongData;
}

// Works on a copy of the cursor and stores it only on success. For " &gt;= 12" it returns
// kCompareGreaterOrEqual with the cursor on "12".
int ParseCompareOperator(const char*& cursor) {
  const char* p = cursor;
  while (*p == ' ') ++p;
  int op = 0;
  if (p[0] == '!' && p[1] == '=') {
    op = kCompareNotEqual;
    p += 2;
  } else if (p[0] == '=' && p[1] == '=') {
    op = kCompareEqual;
    p += 2;
  } else if (std::strncmp(p, "&lt;", 4) == 0) {
    p += 4;
    op = kCompareLess;
    if (*p == '=') {
      op = kCompareLessOrEqual;
      ++p;
    }
  } else if (std::strncmp(p, "&gt;", 4) == 0 || *p == '>') {
    // A bare ">" can occur in a value, but a bare "<" cannot, because ReadValue stops there.
    p += *p == '>' ? 1 : 4;
    op = kCompareGreater;
    if (*p == '=') {
      op = kCompareGreaterOrEqual;
      ++p;
    }
  } else {
    return kXmlWrongData;
  }
  while (*p == ' ') ++p;
  cursor = p;
  return op;
}

int ParseFlag(const std::string& value) {
  char c = value.empty() ? '\0' : value[0];
  if (c == 'Y' || c == 'y') return 1;
  if (c == 'N' || c == 'n') return 0;
  return kXmlWrongData;
}

std::int32_t ParseDecimal(const std::string& value) {
  const char* p = value.c_str();
  while (IsSpace(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  long long n = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    n = n * 10 + (*p - '0');
    // Holding n at 2147483648 keeps long digit strings from overflowing and still lets
    // "-2147483648" through. A positive result is lowered to INT32_MAX afterwards.
    if (n > static_cast<long long>(INT32_MAX) + 1) n = static_cast<long long>(INT32_MAX) + 1;
  }
  if (negative) n = -n;
  if (n > INT32_MAX) n = INT32_MAX;
  return static_cast<std::int32_t>(n);
}

int ParseHex(const std::string& value, std::uint32_t& field) {
  const char* p = value.c_str();
  while (IsSpace(*p)) ++p;
  if (*p == '\0') return kXmlWrongData;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    // "0x" without a digit behind it reads as the number 0.
    if (HexDigit(p[2]) >= 0) p += 2;
  }
  // Text such as "xyz" or a lone sign leaves the field as it was, so a default set earlier
  // survives.
  if (HexDigit(*p) < 0) return 0;
  std::uint64_t n = 0;
  bool overflow = false;
  for (int d; (d = HexDigit(*p)) >= 0; ++p) {
    n = n * 16 + static_cast<unsigned>(d);
    // The cap keeps n within 64 bits however many digits follow, and the flag remembers that the
    // value was out of range.
    if (n > UINT32_MAX) {
      overflow = true;
      n = UINT32_MAX;
    }
  }
  // As the C library does: out of range gives the largest value, a sign negates.
  std::uint32_t result = static_cast<std::uint32_t>(n);
  // "-1" gives FFFFFFFF by unsigned wraparound. "-1FFFFFFFF" overflows and stays at FFFFFFFF
  // instead of being negated to 1.
  if (negative && !overflow) result = 0u - result;
  field = result;
  return 1;
}

}  // namespace zem::supervisor
