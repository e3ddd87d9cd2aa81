// The upgrade script reader, case by case on real files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "supervisor/DatabaseOpener.h"
#include "supervisor/ScriptReader.h"
#include "tests/support/TempRoot.h"

namespace {

using namespace zem::supervisor;

// One result of the reader, used for both expected and actual values. The defaults let a table row
// leave out the fields it doesn't care about. An accepted error of 0 means none was given.
struct Read {
  int result;
  std::string text;
  std::uint32_t accepted = 0;
  std::string program{};
  std::string arguments{};
  int line = 0;  // 0: not checked
};

// Writes the content to a real file and reads it to the end or to the first error. That closing
// result is kept in the list, so a script with two statements gives three entries.
std::vector<Read> ReadAll(const zem::test::TempRoot& root, const std::string& content) {
  const std::filesystem::path file = root.WriteFile("script.sql", content);
  ScriptFile f = OpenScriptFile(file);
  EXPECT_TRUE(f);
  // The line number belongs to the reader, not to the file handle, so opening has to set it back
  // to 1 or a case would go on counting from the previous one.
  EXPECT_EQ(ScriptLineNumber(), 1);
  std::vector<Read> out;
  for (;;) {
    // A fresh statement for each read, so that a program or accepted error from the one before
    // cannot show up in the next.
    ScriptStatement s;
    const int r = ReadScriptStatement(f.get(), s);
    // The line number is taken right after the read, since the next read moves it on.
    out.push_back({r, s.text, s.acceptedError, s.program, s.arguments, ScriptLineNumber()});
    // The size check ends the loop after 21 entries if the reader keeps returning statements
    // without reaching an end.
    if (r != kStatementRead || out.size() > 20) break;
  }
  CloseScriptFile(f);
  return out;
}

TEST(ScriptReader, Cases) {
  zem::test::TempRoot root;
  const std::string max(kMaxStatement - 1, 'x');  // with the leading blank: the maximum
  struct Case {
    const char* name;
    std::string content;
    // An accepted error or program text on the same line is read together with its statement, so a
    // mistake there gives an error in place of the statement. Empty program fields are dropped
    // before counting: "[,,tool,,args,more]" gives program "tool" and arguments "args".
    std::vector<Read> reads;
  } cases[] = {
      {"two statements", "a;b;", {{kStatementRead, " a"}, {kStatementRead, " b"}, {kScriptEnd, ""}}},
      {"comment holding a semicolon", "a/* x; y */b;", {{kStatementRead, " a b"}, {kScriptEnd, ""}}},
      {"comment inside quoted text", "SELECT 'q/*;*/r';", {{kStatementRead, " SELECT 'q r'"}, {kScriptEnd, ""}}},
      {"comment over lines counts them", "a/*\n\n*/b;", {{kStatementRead, " a b", 0, "", "", 3}, {kScriptEnd, ""}}},
      {"dashes mean nothing", "a -- b;", {{kStatementRead, " a -- b"}, {kScriptEnd, ""}}},
      {"slash star slash does not close", "a/*/b;*/c;", {{kStatementRead, " a c"}, {kScriptEnd, ""}}},
      {"star slash outside a comment is text", "a*/b;", {{kStatementRead, " a*/b"}, {kScriptEnd, ""}}},
      {"a slash and a star on two lines open nothing", "a/\n*b;", {{kStatementRead, " a/ *b", 0, "", "", 2}, {kScriptEnd, ""}}},
      {"file ends inside a comment", "a;/* b;", {{kStatementRead, " a"}, {kScriptEnd, ""}}},
      {"line ends inside a comment count", "a/*\r\n;*/\r\n  b;",
       {{kStatementRead, " a  b", 0, "", "", 3}, {kScriptEnd, ""}}},
      {"empty CR LF lines count once each", "a\r\n\r\n\r\nb;",
       {{kStatementRead, " a   b", 0, "", "", 4}, {kScriptEnd, ""}}},
      {"LF", "a\n   b;", {{kStatementRead, " a b", 0, "", "", 2}, {kScriptEnd, ""}}},
      {"CR LF", "a\r\n  b;", {{kStatementRead, " a b", 0, "", "", 2}, {kScriptEnd, ""}}},
      {"LF CR", "a\n\r b;", {{kStatementRead, " a b", 0, "", "", 2}, {kScriptEnd, ""}}},
      {"CR", "a\r b;", {{kStatementRead, " a b", 0, "", "", 2}, {kScriptEnd, ""}}},
      {"CR CR is two line ends", "a\r\rb;", {{kStatementRead, " a  b", 0, "", "", 3}, {kScriptEnd, ""}}},
      {"tabs become blanks, also at a line start", "a\tb\n\tc;",
       {{kStatementRead, " a b  c", 0, "", "", 2}, {kScriptEnd, ""}}},
      {"leading blanks skipped", "   a;", {{kStatementRead, " a"}, {kScriptEnd, ""}}},
      {"at the length limit", max + ";", {{kStatementRead, " " + max}, {kScriptEnd, ""}}},
      {"past the length limit", max + "y;", {{kErrScriptSyntax, ""}}},
      {"file ends inside a statement", "a;\nb", {{kStatementRead, " a"}, {kScriptEnd, ""}}},
      {"empty file", "", {{kScriptEnd, ""}}},
      {"accepted error with 0x", "a; \t<0x80004005>\nb;",
       {{kStatementRead, " a", 0x80004005u}, {kStatementRead, "  b"}, {kScriptEnd, ""}}},
      {"accepted error without 0x", "a;<80040e14>", {{kStatementRead, " a", 0x80040E14u}, {kScriptEnd, ""}}},
      {"accepted error on the next line is text", "a;\n<1>;", {{kStatementRead, " a"}, {kStatementRead, "  <1>"}, {kScriptEnd, ""}}},
      {"accepted error with a bad character", "a;<8000g>", {{kErrScriptSyntax, ""}}},
      {"accepted error too long", "a;<0x000000000000000001>", {{kErrScriptSyntax, ""}}},
      {"accepted error of 17 characters", "a;<0x000000000000001>", {{kStatementRead, " a", 1u}, {kScriptEnd, ""}}},
      {"accepted error unterminated", "a;<8000", {{kErrScriptSyntax, ""}}},
      {"empty accepted error is none", "a;<>", {{kStatementRead, " a", 0}, {kScriptEnd, ""}}},
      {"a tab before the program", "a;<1>\t[t,x]", {{kStatementRead, " a", 1u, "t", "x"}, {kScriptEnd, ""}}},
      {"program with arguments", "a; [\\Disk\\ZEM\\Bin\\tool,-q -x]",
       {{kStatementRead, " a", 0, "\\Disk\\ZEM\\Bin\\tool", "-q -x"}, {kScriptEnd, ""}}},
      {"accepted error and program", "a;<1> [tool]", {{kStatementRead, " a", 1u, "tool", ""}, {kScriptEnd, ""}}},
      {"empty fields skipped, third ignored", "a;[,,tool,,args,more]",
       {{kStatementRead, " a", 0, "tool", "args"}, {kScriptEnd, ""}}},
      {"program text without a program", "a;[,,]", {{kErrNoProgram, ""}}},
      {"program text unterminated", "a;[tool", {{kErrScriptSyntax, ""}}},
      {"program text too long", "a;[" + std::string(kMaxProgramText + 1, 'p') + "]", {{kErrScriptSyntax, ""}}},
      {"program text at its limit", "a;[" + std::string(kMaxProgramText, 'p') + "]",
       {{kStatementRead, " a", 0, std::string(kMaxProgramText, 'p'), ""}, {kScriptEnd, ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Read> got = ReadAll(root, c.content);
    // Must be fatal, because the loop below indexes both lists by the same position.
    ASSERT_EQ(got.size(), c.reads.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(got[i].result, c.reads[i].result);
      // For an end or an error just the result matters; the other fields are not compared.
      if (c.reads[i].result != kStatementRead) continue;
      EXPECT_EQ(got[i].text, c.reads[i].text);
      EXPECT_EQ(got[i].accepted, c.reads[i].accepted);
      EXPECT_EQ(got[i].program, c.reads[i].program);
      EXPECT_EQ(got[i].arguments, c.reads[i].arguments);
      // Counting starts at 1, so 0 is free to mark a row that doesn't check the line.
      if (c.reads[i].line != 0) {
        EXPECT_EQ(got[i].line, c.reads[i].line);
      }
    }
  }
}

TEST(ScriptReader, BytesAreCharactersAndAMissingFileIsNone) {
  zem::test::TempRoot root;
  // Byte 0xE9 is binary 11101001. Its top two bits go into 0xC3 and its low six into 0xA9, so one
  // byte of the file becomes two in the text. The second entry is the end of the script.
  const std::vector<Read> got = ReadAll(root, "SELECT '\xE9';");
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].text, " SELECT '\xC3\xA9'");  // Latin-1 byte as UTF-8
  EXPECT_FALSE(OpenScriptFile(root.path() / "missing.sql"));
}

}  // namespace
