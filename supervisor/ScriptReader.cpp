/*
 * Turns the bytes of a script file into one ScriptStatement per call. ReadScriptStatement looks at
 * a pair of neighbouring characters, which lets it recognise two-byte line ends and comment marks
 * before anything is stored, and hands over to ReadSuffixes at the semicolon. Callers open a file,
 * read until a result other than kStatementRead, and close it. The line counter is shared by the
 * whole process, so reading two files in turns would mix their counts.
 */
#include "supervisor/ScriptReader.h"

#include <atomic>
#include <cstdlib>

#include "platform/os/Utf8.h"
#include "supervisor/DatabaseOpener.h"

namespace zem::supervisor {
namespace {

std::atomic<int> gLine{1};

bool IsBlankOrTab(int c) { return c == ' ' || c == '\t'; }

bool IsAcceptedErrorChar(int c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == 'x' || c == 'X';
}

// Skips blanks and tabs; true when the next byte is `open` (consumed). Otherwise the
// position is put back where it was.
bool SuffixOpens(std::FILE* file, int open) {
  // Remembered so that a line end or the next statement's first character is not lost when no
  // suffix follows. Line ends are not skipped, which ties a suffix to the semicolon's line.
  const long mark = std::ftell(file);
  int c;
  do {
    c = std::fgetc(file);
  } while (IsBlankOrTab(c));
  if (c == open) return true;
  std::fseek(file, mark, SEEK_SET);
  return false;
}

int ReadSuffixes(std::FILE* file, ScriptStatement& out) {
  out.acceptedError = 0;
  if (SuffixOpens(file, '<')) {
    std::string text;
    for (int c; (c = std::fgetc(file)) != '>';) {
      if (c == EOF || text.size() >= kMaxAcceptedError || !IsAcceptedErrorChar(c)) return kErrScriptSyntax;
      text += static_cast<char>(c);
    }
    unsigned long value = 0;
    // "<0x1F>" gives 31. An empty "<>" converts nothing and leaves 0, which means no accepted
    // error.
    if (std::sscanf(text.c_str(), "%lx", &value) == 1) out.acceptedError = static_cast<std::uint32_t>(value);
  }
  out.program.clear();
  out.arguments.clear();
  if (!SuffixOpens(file, '[')) return kStatementRead;
  std::string text;
  for (int c; (c = std::fgetc(file)) != ']';) {
    if (c == EOF || text.size() >= kMaxProgramText) return kErrScriptSyntax;
    text += static_cast<char>(c);
  }
  std::vector<std::string> fields;
  // Empty fields are dropped: "[prog,,arg]" gives "prog" and "arg", and "[,]" gives no field and
  // so kErrNoProgram. Fields after the second are ignored.
  for (std::size_t start = 0; start <= text.size();) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    if (comma > start) fields.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  if (fields.empty()) return kErrNoProgram;
  std::string utf8;
  for (unsigned char c : fields[0]) zem::os::AppendUtf8(utf8, c);
  out.program = utf8;
  if (fields.size() > 1) {
    utf8.clear();
    for (unsigned char c : fields[1]) zem::os::AppendUtf8(utf8, c);
    out.arguments = utf8;
  }
  return kStatementRead;
}

}  // namespace

ScriptFile OpenScriptFile(const std::filesystem::path& path) {
  ScriptFile file(std::fopen(path.c_str(), "rbe"));
  // A failed open leaves the count of the previous file.
  if (file) gLine.store(1);
  return file;
}

int ScriptLineNumber() { return gLine.load(); }

void CloseScriptFile(ScriptFile& file) { file.reset(); }

// `previous` is stored one step behind `current`, so the semicolon ends the statement without
// entering it. With kScriptEnd or an error, out.text may hold an unfinished part, so the result
// must be checked before the text is used.
int ReadScriptStatement(std::FILE* file, ScriptStatement& out) {
  out = ScriptStatement{};
  std::size_t length = 0;  // characters, each one byte of the file
  int previous = ' ';
  bool comment = false;
  bool skipBlanks = true;
  int current = std::fgetc(file);
  if (current == EOF) return kScriptEnd;
  for (;;) {
    // Merges a two-byte line end into one, so that CR LF counts as a single line.
    if ((previous == '\r' && current == '\n') || (previous == '\n' && current == '\r')) {
      previous = '\n';
      current = std::fgetc(file);
      if (current == EOF) return kScriptEnd;
      continue;
    }
    if (previous == '\r' || previous == '\n') {
      ++gLine;
      if (!comment) skipBlanks = true;
      previous = ' ';
    }
    bool appendStep = !comment;
    if (!comment && previous == '/' && current == '*') {
      comment = true;
      previous = ' ';  // the "/" is dropped
      current = ' ';
      appendStep = false;
    } else if (comment && previous == '*' && current == '/') {
      comment = false;
      current = ' ';
    }
    if (appendStep) {
      if (previous == '\t') previous = ' ';
      // `previous` is still the blank that replaced the line end, so "a", a line end and "   b"
      // become "a b". Only blanks are skipped here; a tab ends the skipping.
      if (skipBlanks && current == ' ') {
        current = std::fgetc(file);
        if (current == EOF) return kScriptEnd;
        continue;  // skipped: the previous character stays
      }
      skipBlanks = false;
      // Counts characters of the file; out.text can be longer in bytes, as those above 0x7F take
      // two in UTF-8.
      if (length >= kMaxStatement) return kErrScriptSyntax;
      zem::os::AppendUtf8(out.text, static_cast<unsigned char>(previous));
      ++length;
      if (current == ';') return ReadSuffixes(file, out);
    }
    previous = current;
    current = std::fgetc(file);
    if (current == EOF) return kScriptEnd;
  }
}

}  // namespace zem::supervisor
