// The reader of the installation description init.xml.
//
// This is not a general XML parser. It knows tags, text values, comments and line
// numbers, byte by byte:
// - a tag is everything from "<" to the next ">", stored with both brackets; CR is
//   dropped and LF counts a line wherever it stands, everything else is kept, so a tag
//   is compared as an exact byte string (no attributes, no blanks, case matters);
// - "<!--" opens a comment, which ends at the first ">" behind an even run of hyphens;
// - a value is every byte up to the next "<", untrimmed and undecoded, CR dropped and
//   LF counted, joined across lines.
// Buffers have a capacity fixed by the caller: a tag or value may hold capacity - 2 bytes.
// Every failure is shown through ShowMessage with its code and logged at priority 3,
// except: the end of the file inside a comment is only shown, and the end of the file
// where a tag is expected is left to the caller to report.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "supervisor/ShowMessage.h"

namespace zem::supervisor {

// Message codes of the reader and the section parsers.
inline constexpr MessageCode kXmlTagTooLong = -257;     // FFFFFEFF
inline constexpr MessageCode kXmlCommentEof = -258;     // FFFFFEFE
inline constexpr MessageCode kXmlTagNotFound = -259;    // FFFFFEFD
inline constexpr MessageCode kXmlTagEof = -260;         // FFFFFEFC
inline constexpr MessageCode kXmlUnexpectedTag = -261;  // FFFFFEFB
inline constexpr MessageCode kXmlSyntaxError = -273;    // FFFFFEEF
inline constexpr MessageCode kXmlValueNotFound = -274;  // FFFFFEEE
inline constexpr MessageCode kXmlValueTooLong = -275;   // FFFFFEED
inline constexpr MessageCode kXmlWrongData = -276;      // FFFFFEEC

// Tag buffers: the sections read tags of at most 65 bytes, the root search of at most 127.
inline constexpr int kSectionTagCapacity = 67;
inline constexpr int kRootTagCapacity = 129;
// The largest value capacity any field uses.
inline constexpr int kMaxValueCapacity = 256;

// Operators of the database-version conditions.
enum CompareOperator : std::int16_t {
  kCompareNotEqual = 1,
  kCompareEqual = 2,
  kCompareLessOrEqual = 3,
  kCompareLess = 4,
  kCompareGreaterOrEqual = 5,
  kCompareGreater = 6,
};

class InitXmlReader {
 public:
  // The file stays the caller's; the line counter starts at 1.
  InitXmlReader(std::FILE* file, ShowMessage& show) : file_(file), show_(show) {}
  InitXmlReader(const InitXmlReader&) = delete;
  InitXmlReader& operator=(const InitXmlReader&) = delete;

  std::int32_t line() const { return line_; }
  const std::int32_t* linePointer() const { return &line_; }
  ShowMessage& show() { return show_; }

  // Reads the next tag into buffer (capacity bytes, NUL-terminated): 1, or kXmlTagTooLong,
  // kXmlCommentEof, kXmlTagEof; kXmlTagNotFound (nothing reported) when the file ends first.
  int ReadTag(char* buffer, int capacity);

  // Skips tags until one equals tag (capacity kRootTagCapacity): 1, or ReadTag's code.
  int SkipToTag(const char* tag);

  // Reads a value up to the next "<", which stays in the file: the number of bytes stored
  // (followed by two NULs), or kXmlSyntaxError, kXmlValueNotFound, kXmlValueTooLong.
  int ReadValue(char* buffer, int capacity);

  // A value followed by its closing tag: the value's length, or ReadValue's and ReadTag's
  // codes, kXmlTagNotFound or kXmlUnexpectedTag for a missing or different closing tag.
  // The field is written even when the closing tag then fails. capacity <= kMaxValueCapacity.
  int ReadElement(std::string& field, int capacity, const char* closingTag);

  // Reports of the section parsers; each returns its code.
  // "Unexpected XML TAG %s. %x in line %d", shown with the tag and the line.
  int UnexpectedTag(const char* tag);
  // "XML TAG %s not found. %x" when the file ends inside a section, shown with its closing tag.
  int ClosingTagNotFound(const char* closingTag);
  // kXmlWrongData shown with the line; logged "Wrong data in XML file. %x in line %d" when log.
  int WrongData(bool log);

 private:
  int SkipComment(std::int32_t startLine);

  std::FILE* file_;
  ShowMessage& show_;
  std::int32_t line_ = 1;
};

// Reads a comparison operator at the cursor (blanks before and after it skipped) and
// moves the cursor behind it: the operator code, or kXmlWrongData with the cursor unmoved.
int ParseCompareOperator(const char*& cursor);

// Y/N flag by the first byte: 1 for "Y"/"y", 0 for "N"/"n", else kXmlWrongData.
int ParseFlag(const std::string& value);

// Decimal number as the C library reads it: white space, sign, digits up to the first
// other byte; 0 without digits; held to the 32-bit range.
std::int32_t ParseDecimal(const std::string& value);

// Hexadecimal number in the "%lx" form (white space, sign, optional "0x"). Returns 1 with
// field set, 0 with field unchanged when no hexadecimal digit begins the text, or
// kXmlWrongData when the value is empty or only white space.
int ParseHex(const std::string& value, std::uint32_t& field);

}  // namespace zem::supervisor
