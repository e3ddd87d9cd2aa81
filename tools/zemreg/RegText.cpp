/*
 * Converts registry keys to and from a line-based text and writes parsed keys into the registry.
 * ParseText cuts the text into lines: a bracketed line starts a new KeyText, and each value line
 * goes through ParseValue and the Line cursor into the latest key. ExportTree walks a key and its
 * subkeys and writes the same form, with FormatValue and Quote as the counterparts of ParseValue
 * and Line::Quoted, so a change to one side needs the matching change on the other. ImportKeys
 * applies parsed keys within one transaction. ParseText and ImportKeys stop at the first error and
 * describe it.
 */
#include "tools/zemreg/RegText.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace zem::zemreg {

using zem::os::Hive;
using zem::os::RegKey;
using zem::os::RegValue;

namespace {

// Two lower-case digits per byte without separators, a form HexBytes reads back.
std::string Hex(const std::vector<std::uint8_t>& data) {
  std::string out;
  char buf[3];
  for (auto b : data) {
    std::snprintf(buf, sizeof buf, "%02x", b);
    out += buf;
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A cursor over one line.
struct Line {
  // A view only, so the text being parsed must outlive the cursor.
  std::string_view s;
  std::size_t pos = 0;

  void Skip() {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
  }
  // A ';' starts a comment, but only where a token could begin: Quoted does not call this inside a
  // text, so a ';' there is kept.
  bool AtEnd() {
    Skip();
    return pos >= s.size() || s[pos] == ';';
  }
  // Leaves a different character unread, so the caller can try another form, as ParseValue does
  // with '@' and a quoted name.
  bool Eat(char c) {
    Skip();
    if (pos < s.size() && s[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  }
  // Ends at a blank or ';' but not at a quote, so a type word needs a blank before its text. The
  // result is empty at the end of the line.
  std::string Word() {
    Skip();
    std::size_t start = pos;
    while (pos < s.size() && s[pos] != ' ' && s[pos] != '\t' && s[pos] != ';') ++pos;
    return std::string(s.substr(start, pos - start));
  }
  // On success the cursor stands just after the closing quote. On failure out may hold part of the
  // text.
  bool Quoted(std::string& out, std::string& error) {
    Skip();
    if (pos >= s.size() || s[pos] != '"') {
      error = "a quoted text expected";
      return false;
    }
    ++pos;
    out.clear();
    while (pos < s.size()) {
      char c = s[pos++];
      if (c == '"') return true;
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      // A backslash as the last character has nothing to escape and is reported as unterminated
      // text.
      if (pos >= s.size()) break;
      char e = s[pos++];
      switch (e) {
        case '\\': out.push_back('\\'); break;
        case '"': out.push_back('"'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'x': {
          // Exactly two digits are required, and a place past the end of the line counts as a bad
          // digit. \x41 gives 4 * 16 + 1 = 65, the letter A.
          int hi = pos < s.size() ? HexDigit(s[pos]) : -1;
          int lo = pos + 1 < s.size() ? HexDigit(s[pos + 1]) : -1;
          if (hi < 0 || lo < 0) {
            error = "bad \\x escape";
            return false;
          }
          out.push_back(static_cast<char>(hi * 16 + lo));
          pos += 2;
          break;
        }
        default:
          error = std::string("unknown escape \\") + e;
          return false;
      }
    }
    error = "unterminated text";
    return false;
  }
  // Blanks may separate bytes but not the two digits of one: "0aff" and "0a ff" both give 10 and
  // 255, while "0 a" fails. No bytes at all is a valid, empty value.
  bool HexBytes(std::vector<std::uint8_t>& out, std::string& error) {
    out.clear();
    for (;;) {
      if (AtEnd()) return true;
      if (pos + 1 >= s.size() || HexDigit(s[pos]) < 0 || HexDigit(s[pos + 1]) < 0) {
        error = "hexadecimal bytes expected";
        return false;
      }
      out.push_back(static_cast<std::uint8_t>(HexDigit(s[pos]) * 16 + HexDigit(s[pos + 1])));
      pos += 2;
    }
  }
};

bool ParseValue(Line& line, RegValue& v, std::string& error) {
  // '@' stands for the key's unnamed value, held as an empty name.
  if (line.Eat('@')) {
    v.name.clear();
  } else if (!line.Quoted(v.name, error)) {
    error = "value name: " + error;
    return false;
  }
  if (!line.Eat('=')) {
    error = "'=' expected after the value name";
    return false;
  }
  std::string type = line.Word();
  if (type == "sz" || type == "expand") {
    std::string text;
    if (!line.Quoted(text, error)) return false;
    v.type = type == "sz" ? REG_SZ : REG_EXPAND_SZ;
    v.data = zem::os::EncodeString(text);
  } else if (type == "dword") {
    std::string word = line.Word();
    char* end = nullptr;
    errno = 0;
    // Base 0 takes the C prefixes: 0x10 is 16 and 010 is 8.
    unsigned long long n = std::strtoull(word.c_str(), &end, 0);
    // An empty word needs its own test because strtoull stops at its terminator, which looks like
    // a full match. The minus sign is refused because strtoull would accept it and wrap the
    // number.
    if (word.empty() || *end != '\0' || errno != 0 || n > 0xFFFFFFFFull || word[0] == '-') {
      error = "dword: a number from 0 to 4294967295 expected";
      return false;
    }
    v.type = REG_DWORD;
    v.data = zem::os::EncodeDword(static_cast<DWORD>(n));
  } else if (type == "multi") {
    std::vector<std::string> strings;
    while (!line.AtEnd()) {
      std::string text;
      if (!line.Quoted(text, error)) return false;
      // An empty string marks the end of a REG_MULTI_SZ list, so one stored inside would cut off
      // those after it.
      if (text.empty()) {
        error = "multi: empty strings cannot be stored";
        return false;
      }
      strings.push_back(std::move(text));
    }
    v.type = REG_MULTI_SZ;
    v.data = zem::os::EncodeMultiString(strings);
  } else if (type == "binary") {
    v.type = REG_BINARY;
    if (!line.HexBytes(v.data, error)) return false;
  } else if (type == "type") {
    // The general form: a type number and raw bytes, which are not checked against that type.
    // FormatValue falls back on it.
    std::string word = line.Word();
    char* end = nullptr;
    unsigned long n = std::strtoul(word.c_str(), &end, 0);
    if (word.empty() || *end != '\0' || n > 0xFFFFFFFFul) {
      error = "type: a type number expected";
      return false;
    }
    v.type = static_cast<DWORD>(n);
    if (!line.HexBytes(v.data, error)) return false;
  } else {
    error = "unknown value type '" + type + "' (sz, expand, dword, multi, binary, type)";
    return false;
  }
  // Catches leftovers after the single-item forms, such as a second number after a dword; a
  // comment may still follow.
  if (!line.AtEnd()) {
    error = "unexpected text after the value";
    return false;
  }
  return true;
}

// Writes a key's values before descending, because a value line belongs to the last key header
// above it.
void ExportKey(const RegKey& key, std::string& out) {
  out += "[";
  out += zem::os::HiveName(key.GetHive());
  if (!key.Path().empty()) out += "\\" + key.Path();
  out += "]\n";
  for (const auto& v : key.Values()) out += FormatValue(v) + "\n";
  out += "\n";
  for (const auto& name : key.SubKeys()) {
    RegKey sub;
    // A subkey that cannot be opened is left out together with everything below it, and the export
    // goes on.
    if (key.Open(name, sub) == ERROR_SUCCESS) ExportKey(sub, out);
  }
}

}  // namespace

// Accepts the full hive names and four short ones, the latter in capitals only. "HKLM\Software\A"
// gives the local machine hive and path "Software\A"; a hive alone gives an empty path. On failure
// hive and path are left as they were.
bool ParseKeyName(std::string_view text, Hive& hive, std::string& path) {
  std::string_view head = text.substr(0, text.find('\\'));
  std::string_view rest = head.size() < text.size() ? text.substr(head.size() + 1) : std::string_view();
  if (auto h = zem::os::HiveFromName(head)) {
    hive = *h;
  } else if (head == "HKLM") {
    hive = Hive::LocalMachine;
  } else if (head == "HKCR") {
    hive = Hive::ClassesRoot;
  } else if (head == "HKCU") {
    hive = Hive::CurrentUser;
  } else if (head == "HKU") {
    hive = Hive::Users;
  } else {
    return false;
  }
  path = std::string(rest);
  return true;
}

std::string Quote(std::string_view text) {
  std::string out = "\"";
  // Unsigned, so that UTF-8 bytes from 0x80 up are copied as they are; as negative chars they
  // would pass the test for control characters.
  for (unsigned char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[5];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  return out + "\"";
}

std::string FormatValue(const RegValue& v) {
  std::string out = v.name.empty() ? "@" : Quote(v.name);
  out += " = ";
  // Each typed form only when it gives back exactly the stored bytes.
  if (v.type == REG_SZ || v.type == REG_EXPAND_SZ) {
    // Text that decoding and encoding would alter, for example for want of a terminator, drops
    // through to the numeric form at the end.
    std::string text = zem::os::DecodeString(v.data);
    if (zem::os::EncodeString(text) == v.data) return out + (v.type == REG_SZ ? "sz " : "expand ") + Quote(text);
  } else if (v.type == REG_DWORD && v.data.size() == 4) {
    // The bytes are stored lowest first: 10 27 00 00 is 0x2710, written as 10000. Each is widened
    // before its shift so that the top byte cannot reach a sign bit.
    DWORD n = static_cast<DWORD>(v.data[0]) | static_cast<DWORD>(v.data[1]) << 8 |
              static_cast<DWORD>(v.data[2]) << 16 | static_cast<DWORD>(v.data[3]) << 24;
    return out + "dword " + std::to_string(n);
  } else if (v.type == REG_MULTI_SZ) {
    auto strings = zem::os::DecodeMultiString(v.data);
    if (zem::os::EncodeMultiString(strings) == v.data) {
      out += "multi";
      // An empty list leaves the bare word "multi", which ParseValue reads back as no strings.
      for (const auto& s : strings) out += " " + Quote(s);
      return out;
    }
  } else if (v.type == REG_BINARY) {
    return out + "binary " + Hex(v.data);
  }
  // Also takes a REG_DWORD that is not four bytes long: 01 02 03 becomes "type 4 010203".
  return out + "type " + std::to_string(v.type) + " " + Hex(v.data);
}

bool ParseText(std::string_view text, std::vector<KeyText>& keys, std::string& error) {
  keys.clear();
  std::size_t pos = 0;
  int lineNo = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    // The last line may lack its newline.
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    // Accepts files with CR LF line ends.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    Line line{raw};
    if (line.AtEnd()) continue;
    std::string why;
    if (line.Eat('[')) {
      // The last ']' on the line closes the key, so a path may itself contain brackets.
      std::size_t close = raw.rfind(']');
      if (close == std::string_view::npos || close < line.pos) {
        error = "line " + std::to_string(lineNo) + ": ']' missing";
        return false;
      }
      KeyText k;
      if (!ParseKeyName(raw.substr(line.pos, close - line.pos), k.hive, k.path)) {
        error = "line " + std::to_string(lineNo) + ": unknown hive in " + std::string(raw);
        return false;
      }
      line.pos = close + 1;
      if (!line.AtEnd()) {
        error = "line " + std::to_string(lineNo) + ": unexpected text after the key";
        return false;
      }
      keys.push_back(std::move(k));
      continue;
    }
    if (keys.empty()) {
      error = "line " + std::to_string(lineNo) + ": a value before the first [key]";
      return false;
    }
    RegValue v;
    if (!ParseValue(line, v, why)) {
      error = "line " + std::to_string(lineNo) + ": " + why;
      return false;
    }
    // Values go to the most recent header. A key named twice makes two entries, which ImportKeys
    // applies in order, so a later value of the same name wins.
    keys.back().values.push_back(std::move(v));
  }
  return true;
}

// A key that opens gives at least its header line, so an empty result means that it could not be
// opened.
std::string ExportTree(Hive hive, const std::string& path) {
  std::string out;
  RegKey key;
  if (RegKey::Open(hive, path, key) == ERROR_SUCCESS) ExportKey(key, out);
  return out;
}

LONG ImportKeys(const std::vector<KeyText>& keys, std::string& error,
                const std::function<void(std::size_t)>& written) {
  // Opened before the first write and committed only after the last, so each early return below
  // leaves without a commit. Keys and values the text does not mention are not deleted.
  zem::os::RegistryTransaction all;
  if (all.Status() != ERROR_SUCCESS) {
    error = "cannot write the registry store (error " + std::to_string(all.Status()) + ")";
    return all.Status();
  }
  std::size_t count = 0;
  for (const auto& k : keys) {
    RegKey key;
    std::string where = std::string(zem::os::HiveName(k.hive)) + (k.path.empty() ? "" : "\\" + k.path);
    if (LONG rc = RegKey::Create(k.hive, k.path, key); rc != ERROR_SUCCESS) {
      error = "cannot create " + where + " (error " + std::to_string(rc) + ")";
      return rc;
    }
    for (const auto& v : k.values) {
      if (LONG rc = key.SetValue(v.name, v.type, v.data); rc != ERROR_SUCCESS) {
        error = "cannot set " + Quote(v.name) + " in " + where + " (error " + std::to_string(rc) + ")";
        return rc;
      }
    }
    // Reports the running number of finished keys, before the commit: even the full count does not
    // mean that the import has succeeded.
    if (written) written(++count);
  }
  if (LONG rc = all.Commit(); rc != ERROR_SUCCESS) {
    error = "cannot commit the import (error " + std::to_string(rc) + ")";
    return rc;
  }
  return ERROR_SUCCESS;
}

}  // namespace zem::zemreg
