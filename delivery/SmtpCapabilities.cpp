/*
 * Walks through an EHLO reply in one pass, one line at a time, and collects what it offers. Each
 * line loses its line end and its code and is upper-cased before it is compared, so the helpers
 * below see upper-case words only.
 */
#include "delivery/SmtpCapabilities.h"

#include <string>

namespace zem::delivery {

namespace {

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Searches inside the word, so "PLAIN-CLIENTTOKEN" also gives Plain.
AuthMethod MethodOfWord(std::string_view word) {
  if (word.find("PLAIN") != std::string_view::npos) return AuthMethod::Plain;
  if (word.find("LOGIN") != std::string_view::npos) return AuthMethod::Login;
  if (word.find("NTLM") != std::string_view::npos) return AuthMethod::Ntlm;
  return AuthMethod::None;
}

// The first method named by the blank-separated words of an AUTH line's parameters.
AuthMethod FirstMethod(std::string_view words) {
  std::size_t i = 0;
  while (i < words.size()) {
    while (i < words.size() && words[i] == ' ') ++i;
    // After trailing blanks i equals the size; the word is then empty, names no method, and the
    // loop ends.
    const std::size_t end = words.find(' ', i);
    const std::string_view word = words.substr(i, end == std::string_view::npos ? end : end - i);
    if (const AuthMethod m = MethodOfWord(word); m != AuthMethod::None) return m;
    if (end == std::string_view::npos) break;
    i = end;
  }
  return AuthMethod::None;
}

}  // namespace

SmtpCapabilities ParseEhloReply(std::string_view reply) {
  SmtpCapabilities caps;
  std::size_t start = 0;
  while (start < reply.size()) {
    std::size_t end = reply.find('\n', start);
    if (end == std::string_view::npos) end = reply.size();
    std::string_view line = reply.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() < 4) continue;  // a bare code line carries no capability
    // Skips the code and its separator: "250-AUTH LOGIN" becomes "AUTH LOGIN".
    std::string keyword = UpperAscii(line.substr(4));
    while (!keyword.empty() && keyword.back() == ' ') keyword.pop_back();
    if (keyword == "STARTTLS") caps.startTls = true;
    const bool authLine = keyword.rfind("AUTH ", 0) == 0 || keyword.rfind("AUTH=", 0) == 0;
    // Both prefixes are five characters long. A line without a known method leaves the choice
    // open: after "250-AUTH GSSAPI", a later "250-AUTH=LOGIN" still gives Login.
    if (authLine && caps.auth == AuthMethod::None) caps.auth = FirstMethod(std::string_view(keyword).substr(5));
  }
  return caps;
}

}  // namespace zem::delivery
