/*
 * Drives the init.xml reader and its text conversions over inputs held in memory. A table row
 * names one reader call; the parameterised test opens the row's bytes as a stream, runs that call,
 * then compares the result code, the text read, the line counter, the log records, the message
 * shown and, on success, the unread rest. The position in the stream links successive calls, so a
 * further test chains a value, a tag and another value. The operator, flag and number parsers work
 * on plain strings and have their own tests.
 */
#include "supervisor/InitXmlReader.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "supervisor/tests/LogCapture.h"
#include "supervisor/tests/RecordingShowMessage.h"
#include "tests/support/TempRoot.h"

namespace zem::supervisor {
namespace {

using test::LogCapture;
using test::RecordingShowMessage;

// Selects the reader call in ReadsAndReports. kTag and kValue read into a char buffer, kElement
// into a string, and kSkipTo hands back no text, so its rows expect an empty stored field.
enum class Op { kTag, kValue, kElement, kSkipTo };

// The one message a failing call must show. An empty optional means the argument must be absent,
// not zero or an empty string, because the test compares the optionals themselves.
struct Shown {
  MessageCode code;
  std::optional<std::string> text;
  std::optional<std::int32_t> number;
};

// Success is 1 for a tag or a search and the length of the value for the other two calls, so 0 is
// a good result for an empty value. Failures are the negative kXml codes.
struct ReaderCase {
  // Printed by its name, so test names carry no object bytes.
  friend void PrintTo(const ReaderCase& c, std::ostream* os) { *os << c.name; }
  // Doubles as the test's name, so it must be unique and made of characters GoogleTest accepts in
  // a name.
  const char* name;
  std::string input;
  Op op;
  // Two more than the longest text that fits: 67 takes a tag of 65 characters and refuses one of
  // 66, and 256 takes a value of 254. The "too long" log line prints this capacity, not the length
  // of the input.
  int capacity;          // tag or value capacity
  const char* argument;  // closing tag of kElement, tag of kSkipTo
  int result;
  std::string stored;    // the tag, value or field read
  // Can differ from the line in the message shown. For "\n<FILE\n" the counter and the log line
  // end at 3, while the message gives 2, the line where the tag opened.
  std::int32_t line;     // line counter afterwards
  std::string log;       // the priority-3 line, empty for none
  std::optional<Shown> shown;
  std::string rest;      // what the file still holds on success
};

std::string Repeat(char c, int n) { return std::string(static_cast<std::size_t>(n), c); }
// The length counts both brackets, so TagOf(65) holds 63 letters. It must be at least 2, since
// Repeat would turn a negative count into a huge size.
std::string TagOf(int length) { return "<" + Repeat('T', length - 2) + ">"; }

// Built on the first call and kept for the whole run, so the returned reference stays valid. The
// comment rows fix where a comment ends: "<!---->" is complete, but in "<!-- x ---><SWALLOWED>-->"
// the three hyphens do not close it, so the reader goes on to the later "-->" and the tag between
// is passed over.
const std::vector<ReaderCase>& ReaderCases() {
  static const std::vector<ReaderCase> cases = {
      // Tags: exact byte strings, CR dropped, LF counted, everything else kept.
      {"PlainTag", "<FILE>x", Op::kTag, 67, nullptr, 1, "<FILE>", 1, "", std::nullopt, "x"},
      {"TextBeforeTagSkipped", "junk > text\n<FILE>", Op::kTag, 67, nullptr, 1, "<FILE>", 2, "", std::nullopt, ""},
      {"BlankBeforeBracketKept", "<FILE >", Op::kTag, 67, nullptr, 1, "<FILE >", 1, "", std::nullopt, ""},
      {"LowerCaseKept", "<file>", Op::kTag, 67, nullptr, 1, "<file>", 1, "", std::nullopt, ""},
      {"AttributeKept", "<FILE name=\"a\">", Op::kTag, 67, nullptr, 1, "<FILE name=\"a\">", 1, "", std::nullopt, ""},
      {"LfInsideTagDropped", "<FI\nLE>", Op::kTag, 67, nullptr, 1, "<FILE>", 2, "", std::nullopt, ""},
      {"CrLfBeforeAndInsideTag", "\r\n\r\n<FI\r\nLE>\r\n", Op::kTag, 67, nullptr, 1, "<FILE>", 4, "", std::nullopt,
       "\r\n"},
      {"LoneCrInsideTagDropped", "<FI\rLE>", Op::kTag, 67, nullptr, 1, "<FILE>", 1, "", std::nullopt, ""},
      {"SecondOpenerStored", "<A<B>", Op::kTag, 67, nullptr, 1, "<A<B>", 1, "", std::nullopt, ""},
      {"Tag65AtSectionCapacity", TagOf(65), Op::kTag, 67, nullptr, 1, TagOf(65), 1, "", std::nullopt, ""},
      {"Tag66PastSectionCapacity", "\n" + TagOf(66), Op::kTag, 67, nullptr, kXmlTagTooLong, "", 2,
       "XML TAG too long (67 characters). fffffeff in line 2", Shown{kXmlTagTooLong, std::nullopt, 2}, ""},
      {"Tag127AtRootCapacity", TagOf(127), Op::kTag, 129, nullptr, 1, TagOf(127), 1, "", std::nullopt, ""},
      {"Tag128PastRootCapacity", TagOf(128), Op::kTag, 129, nullptr, kXmlTagTooLong, "", 1,
       "XML TAG too long (129 characters). fffffeff in line 1", Shown{kXmlTagTooLong, std::nullopt, 1}, ""},
      // Comments.
      {"CommentSkipped", "<!-- a\nb -->\n<FILE>", Op::kTag, 67, nullptr, 1, "<FILE>", 3, "", std::nullopt, ""},
      {"CommentWithDoubleHyphenGoesOn", "<!-- a -- b <X> -->\n<FILE>", Op::kTag, 67, nullptr, 1, "<FILE>", 2, "",
       std::nullopt, ""},
      {"CommentOfTwoHyphensEnds", "<!---->\n<FILE>", Op::kTag, 67, nullptr, 1, "<FILE>", 2, "", std::nullopt, ""},
      {"ThreeHyphensDoNotEnd", "<!-- x ---><SWALLOWED>-->\n<FILE>", Op::kTag, 67, nullptr, 1, "<FILE>", 2, "",
       std::nullopt, ""},
      {"OpenerGreaterDoesNotEnd", "<!--><SWALLOWED>-->\n<FILE>", Op::kTag, 67, nullptr, 1, "<FILE>", 2, "",
       std::nullopt, ""},
      {"CommentLongerThanTagBuffer", "<!--" + Repeat('x', 500) + "--><A>", Op::kTag, 67, nullptr, 1, "<A>", 1, "",
       std::nullopt, ""},
      // End of file: where a tag is expected, inside a tag, inside a comment.
      {"EndBeforeTag", "only text\n", Op::kTag, 67, nullptr, kXmlTagNotFound, "", 2, "", std::nullopt, ""},
      {"EndBeforeTagEmptyFile", "", Op::kTag, 67, nullptr, kXmlTagNotFound, "", 1, "", std::nullopt, ""},
      {"EndInsideTag", "\n<FILE\n", Op::kTag, 67, nullptr, kXmlTagEof, "", 3,
       "End of file in XML TAG. fffffefc in line 3", Shown{kXmlTagEof, std::nullopt, 2}, ""},
      {"EndInsideComment", "\n<!-- open\n\n", Op::kTag, 67, nullptr, kXmlCommentEof, "", 4, "",
       Shown{kXmlCommentEof, std::nullopt, 2}, ""},
      {"EndInsideCommentAfterThreeHyphens", "<!-- --->", Op::kTag, 67, nullptr, kXmlCommentEof, "", 1, "",
       Shown{kXmlCommentEof, std::nullopt, 1}, ""},
      // Values: untrimmed, undecoded, joined across lines, "<" left in the file.
      {"ValueUpToTag", "abc</X>", Op::kValue, 256, nullptr, 3, "abc", 1, "", std::nullopt, "</X>"},
      {"ValueKeepsBlanksAndGreater", " a > b &amp; <", Op::kValue, 256, nullptr, 13, " a > b &amp; ", 1, "",
       std::nullopt, "<"},
      {"ValueJoinedAcrossLines", "ab\r\ncd\ne<", Op::kValue, 256, nullptr, 5, "abcde", 3, "", std::nullopt, "<"},
      {"EmptyValue", "</PARAMETERS>", Op::kValue, 256, nullptr, 0, "", 1, "", std::nullopt, "</PARAMETERS>"},
      {"Value254AtCapacity", Repeat('v', 254) + "<", Op::kValue, 256, nullptr, 254, Repeat('v', 254), 1, "",
       std::nullopt, "<"},
      {"Value255PastCapacity", "\n" + Repeat('v', 255) + "<", Op::kValue, 256, nullptr, kXmlValueTooLong, "", 2,
       "XML value too long (256 characters). fffffeed in line 2", Shown{kXmlValueTooLong, std::nullopt, 2}, ""},
      {"ValueOfTwoInCapacityFour", "Do<", Op::kValue, 4, nullptr, 2, "Do", 1, "", std::nullopt, "<"},
      {"ValueOfFiveInCapacityFour", "DWORD<", Op::kValue, 4, nullptr, kXmlValueTooLong, "", 1,
       "XML value too long (4 characters). fffffeed in line 1", Shown{kXmlValueTooLong, std::nullopt, 1}, ""},
      {"EndInsideValue", "abc", Op::kValue, 256, nullptr, kXmlSyntaxError, "", 1, "XML syntax error. fffffeef",
       Shown{kXmlSyntaxError, std::nullopt, std::nullopt}, ""},
      {"EndBeforeValue", "\r\n", Op::kValue, 256, nullptr, kXmlValueNotFound, "", 2, "XML value not found. fffffeee",
       Shown{kXmlValueNotFound, std::nullopt, std::nullopt}, ""},
      // Elements: value and closing tag.
      {"Element", " x </FILE>y", Op::kElement, 256, "</FILE>", 3, " x ", 1, "", std::nullopt, "y"},
      {"ElementWrongClosingTag", "x\n</FILEX>", Op::kElement, 256, "</FILE>", kXmlUnexpectedTag, "x", 2,
       "Required XML TAG </FILE>. fffffefb in line 2", Shown{kXmlUnexpectedTag, "</FILE>", 2}, ""},
      {"ElementClosingTagInLowerCase", "x</file>", Op::kElement, 256, "</FILE>", kXmlUnexpectedTag, "x", 1,
       "Required XML TAG </FILE>. fffffefb in line 1", Shown{kXmlUnexpectedTag, "</FILE>", 1}, ""},
      {"ElementEndsBeforeClosingTag", "x<!-- -->", Op::kElement, 256, "</FILE>", kXmlTagNotFound, "x", 1,
       "XML TAG </FILE> not found. fffffefd", Shown{kXmlTagNotFound, "</FILE>", std::nullopt}, ""},
      {"ElementEndsInsideClosingTag", "x</FI", Op::kElement, 256, "</FILE>", kXmlTagEof, "x", 1,
       "End of file in XML TAG. fffffefc in line 1", Shown{kXmlTagEof, std::nullopt, 1}, ""},
      // The root search.
      {"SkipToRoot", "<?xml version=\"1.0\"?>\n<!-- c -->\n<X><INIT_FILE>z", Op::kSkipTo, 129, "<INIT_FILE>", 1, "",
       3, "", std::nullopt, "z"},
      {"RootSpelledDifferently", "<Init_File></INIT_FILE>", Op::kSkipTo, 129, "<INIT_FILE>", kXmlTagNotFound, "", 1,
       "", std::nullopt, ""},
  };
  return cases;
}

// Reads from the stream's current position to its end, so it returns what the call under test left
// unread and uses the stream up.
std::string Rest(std::FILE* f) {
  std::string rest;
  // An int keeps EOF apart from a byte 0xff, which a char could not do.
  for (int c; (c = std::getc(f)) != EOF;) rest.push_back(static_cast<char>(c));
  return rest;
}

// The capture redirects standard error to a new temporary file for each case, so records of one
// case cannot turn up in the next. Members are built in declaration order, so root_ exists before
// the capture starts and outlasts it.
class ReaderTable : public ::testing::TestWithParam<ReaderCase> {
 protected:
  zem::test::TempRoot root_;
  LogCapture log_;
};

TEST_P(ReaderTable, ReadsAndReports) {
  const ReaderCase& c = GetParam();
  // A writable copy, because fmemopen takes a non-const pointer. It must outlive the stream, which
  // reads from these bytes.
  std::string input = c.input;
  // The size leaves out the string's closing NUL, so end of file comes right behind the last input
  // byte. The row with an empty input needs an fmemopen that accepts a size of 0.
  std::FILE* f = ::fmemopen(input.data(), input.size(), "r");
  ASSERT_NE(f, nullptr);
  RecordingShowMessage show;
  InitXmlReader reader(f, show);
  // The 0x7f fill gives the second-NUL check below its force: in a zeroed buffer it would pass
  // even if ReadValue wrote only one NUL.
  std::vector<char> buffer(static_cast<std::size_t>(c.capacity) + 8, '\x7f');
  std::string field;
  int r = 0;
  switch (c.op) {
    case Op::kTag:
      r = reader.ReadTag(buffer.data(), c.capacity);
      // After a failure field stays empty, which is what the failing tag rows list as stored.
      if (r > 0) field = buffer.data();
      break;
    case Op::kValue:
      r = reader.ReadValue(buffer.data(), c.capacity);
      // Zero counts as success here: "</PARAMETERS>" yields an empty value and stays in the file.
      if (r >= 0) {
        field = buffer.data();
        // The reserve of two bytes in the capacity holds both NULs. A value of 254 in 256 has them
        // at 254 and 255, the last index.
        EXPECT_EQ(buffer[static_cast<std::size_t>(r) + 1], '\0') << "second NUL";
      }
      break;
    case Op::kElement:
      // The value is stored before the closing tag is checked: "x\n</FILEX>" returns
      // kXmlUnexpectedTag and still leaves "x" in field.
      r = reader.ReadElement(field, c.capacity, c.argument);
      break;
    case Op::kSkipTo:
      r = reader.SkipToTag(c.argument);
      break;
  }
  EXPECT_EQ(r, c.result);
  EXPECT_EQ(field, c.stored);
  EXPECT_EQ(reader.line(), c.line);
  // Has to run before fclose. After an error the position in the file is not compared, so rest
  // means nothing in a failing row.
  if (r >= 0) {
    EXPECT_EQ(Rest(f), c.rest);
  }
  std::fclose(f);

  std::vector<test::LogRecord> records = log_.Take();
  if (c.log.empty()) {
    // The streamed front() is evaluated only when the check fails, and then there is a record to
    // print.
    EXPECT_TRUE(records.empty()) << records.front().text;
  } else {
    // ASSERT rather than EXPECT, because records[0] may be touched only if the record exists.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].priority, LOG_PRI_ERR);
    EXPECT_EQ(records[0].text, c.log);
  }
  if (!c.shown) {
    EXPECT_TRUE(show.shown.empty());
  } else {
    ASSERT_EQ(show.shown.size(), 1u);
    const test::ShownMessage& m = show.shown[0];
    EXPECT_EQ(m.code, c.shown->code);
    EXPECT_EQ(m.text1, c.shown->text);
    EXPECT_EQ(m.number1, c.shown->number);
    EXPECT_FALSE(m.text2 || m.text3 || m.number2 || m.number3);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderTable, ::testing::ValuesIn(ReaderCases()),
                         [](const ::testing::TestParamInfo<ReaderCase>& p) { return p.param.name; });

// A value read leaves the "<" in the file, so the next tag reads whole.
TEST(InitXmlReader, ValueThenTagThenNextValue) {
  zem::test::TempRoot root;
  std::string input = "one</A>\r\ntwo<B>";
  std::FILE* f = ::fmemopen(input.data(), input.size(), "r");
  RecordingShowMessage show;
  InitXmlReader reader(f, show);
  char buf[67];
  EXPECT_EQ(reader.ReadValue(buf, 67), 3);
  EXPECT_EQ(reader.ReadTag(buf, 67), 1);
  EXPECT_STREQ(buf, "</A>");
  // The CR LF behind "</A>" falls into this value. Both bytes are dropped, which leaves a length
  // of 3, and the LF moves the line counter to 2.
  EXPECT_EQ(reader.ReadValue(buf, 67), 3);
  EXPECT_STREQ(buf, "two");
  EXPECT_EQ(reader.line(), 2);
  std::fclose(f);
}

// For a refused text, rest is the whole input: the cursor must not move, not even past leading
// blanks.
struct OperatorCase {
  friend void PrintTo(const OperatorCase& c, std::ostream* os) { *os << c.text; }
  const char* text;
  int op;
  const char* rest;  // behind the operator and its blanks
};

class OperatorTable : public ::testing::TestWithParam<OperatorCase> {};

TEST_P(OperatorTable, Parses) {
  const OperatorCase& c = GetParam();
  // The parser moves this pointer itself, so the check on rest below shows how much it consumed.
  const char* cursor = c.text;
  EXPECT_EQ(ParseCompareOperator(cursor), c.op) << c.text;
  EXPECT_STREQ(cursor, c.rest);
}

// Spaces are skipped before and behind an operator but not inside it: "&gt; =7" is a plain
// "greater" with "=7" left over. A leading tab is refused, and so is "&lt" without its semicolon.
INSTANTIATE_TEST_SUITE_P(
    Cases, OperatorTable,
    ::testing::Values(OperatorCase{"!=3", kCompareNotEqual, "3"}, OperatorCase{"==357", kCompareEqual, "357"},
                      OperatorCase{"&lt;=  4", kCompareLessOrEqual, "4"}, OperatorCase{"&lt;400", kCompareLess, "400"},
                      OperatorCase{"  &gt;=  357 ", kCompareGreaterOrEqual, "357 "},
                      OperatorCase{" >= 357", kCompareGreaterOrEqual, "357"},
                      OperatorCase{"&gt;7", kCompareGreater, "7"}, OperatorCase{">7", kCompareGreater, "7"},
                      OperatorCase{"&gt; =7", kCompareGreater, "=7"}, OperatorCase{"=>7", kXmlWrongData, "=>7"},
                      OperatorCase{"= 7", kXmlWrongData, "= 7"}, OperatorCase{"!7", kXmlWrongData, "!7"},
                      OperatorCase{"&amp;7", kXmlWrongData, "&amp;7"}, OperatorCase{"&lt", kXmlWrongData, "&lt"},
                      OperatorCase{"", kXmlWrongData, ""}, OperatorCase{"\t==1", kXmlWrongData, "\t==1"},
                      OperatorCase{"357", kXmlWrongData, "357"}));

// A digit, an empty text and a leading blank are errors, not "no", so callers must tell
// kXmlWrongData from 0.
TEST(InitXmlConversions, Flags) {
  EXPECT_EQ(ParseFlag("Y"), 1);
  EXPECT_EQ(ParseFlag("yes"), 1);
  EXPECT_EQ(ParseFlag("N"), 0);
  EXPECT_EQ(ParseFlag("no"), 0);
  EXPECT_EQ(ParseFlag("1"), kXmlWrongData);
  EXPECT_EQ(ParseFlag(""), kXmlWrongData);
  EXPECT_EQ(ParseFlag(" Y"), kXmlWrongData);
}

// There is no error result: text without digits gives 0, just like a real zero. Digits count up to
// the first other character, and values out of range stop at the limits of a 32-bit integer.
TEST(InitXmlConversions, Decimals) {
  EXPECT_EQ(ParseDecimal("12abc"), 12);
  EXPECT_EQ(ParseDecimal("  -7"), -7);
  EXPECT_EQ(ParseDecimal("+3"), 3);
  EXPECT_EQ(ParseDecimal("abc"), 0);
  EXPECT_EQ(ParseDecimal(""), 0);
  EXPECT_EQ(ParseDecimal("99999999999"), INT32_MAX);
  EXPECT_EQ(ParseDecimal("-99999999999"), INT32_MIN);
}

// Three outcomes: 1 with the value stored, 0 when the text does not start with a number, and
// kXmlWrongData when it is empty or blank. Nine digits stop at 0xffffffff, and "-1" wraps to the
// same value.
TEST(InitXmlConversions, Hexadecimals) {
  struct Case {
    const char* text;
    int result;
    std::uint32_t value;
  };
  const Case cases[] = {
      {"1a2b", 1, 0x1a2b},          {"0x00617070", 1, 0x00617070}, {"  FF zz", 1, 0xff},
      {"ffffffff", 1, 0xffffffff},  {"1ffffffff", 1, 0xffffffff},  {"-1", 1, 0xffffffff},
      {"0x", 1, 0},                 {"zz", 0, 0x55},               {"g1", 0, 0x55},
      {"", kXmlWrongData, 0x55},    {" \t ", kXmlWrongData, 0x55},
  };
  for (const Case& c : cases) {
    // Set again for each case, so an untouched 0x55 proves that a failed parse left the field
    // alone.
    std::uint32_t field = 0x55;
    EXPECT_EQ(ParseHex(c.text, field), c.result) << c.text;
    EXPECT_EQ(field, c.value) << c.text;
  }
}

}  // namespace
}  // namespace zem::supervisor
