// The reader of upgrade script files: 8-bit text read byte by byte into statements.
//  - A statement is the text up to a semicolon (without it) and starts with one blank.
//  - A line end (CR, LF, CR LF or LF CR) outside a comment becomes one blank and the
//    blanks that open the next line are skipped; a tab becomes a blank.
//  - "/*" ... "*/" is a comment anywhere, also inside quoted text, and becomes one blank.
//  - A statement holds at most kMaxStatement characters.
//  - After the semicolon, on its line: "<hex>" an accepted error (read as %lx), then
//    "[program,arguments]" a program to run after the statement.
// Each byte is one character (Latin-1); statements are handed on as UTF-8.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace zem::supervisor {

inline constexpr std::size_t kMaxStatement = 2047;
inline constexpr std::size_t kMaxAcceptedError = 17;
inline constexpr std::size_t kMaxProgramText = 127;

struct ScriptFileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using ScriptFile = std::unique_ptr<std::FILE, ScriptFileCloser>;

struct ScriptStatement {
  std::string text;              // UTF-8
  std::uint32_t acceptedError = 0;  // 0: none
  std::string program;           // empty: none
  std::string arguments;
};

// Opens the file and sets the line counter to 1; null when it cannot be opened.
ScriptFile OpenScriptFile(const std::filesystem::path& path);
// 0xC11 (a statement), 0xC12 (end of file; an unfinished statement is dropped), -1000
// (statement too long, bad or unterminated accepted error, unterminated or too long
// program text) or -1002 (a program text without a program).
int ReadScriptStatement(std::FILE* file, ScriptStatement& out);
// The process-wide line counter: the line on which the last statement ended.
int ScriptLineNumber();
void CloseScriptFile(ScriptFile& file);

}  // namespace zem::supervisor
