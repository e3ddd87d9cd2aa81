// Internal: file names for named objects below RunDir().
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace zem::os::detail {

inline std::uint64_t Fnv1a(std::string_view text, std::uint64_t h) {
  for (unsigned char c : text) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Letters, digits, '_' and '-' stay; every other byte becomes %XX, so the result never
// holds a separator, "..", or '@'. Long results become a 128-bit digest ("~" + 32 hex).
inline std::string ObjectFileName(std::string_view name) {
  std::string out;
  for (unsigned char c : name) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
      out.push_back(static_cast<char>(c));
    } else {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      out += buf;
    }
  }
  if (out.size() > 64) {
    char buf[40];
    std::snprintf(buf, sizeof buf, "~%016llx%016llx",
                  static_cast<unsigned long long>(Fnv1a(name, 1469598103934665603ull)),
                  static_cast<unsigned long long>(Fnv1a(name, 0x9E3779B97F4A7C15ull)));
    out = buf;
  }
  return out;
}

}  // namespace zem::os::detail
