// Bstr: an automation text. UTF-8 inside, and it keeps the difference between a null
// text (no string at all, as a NULL BSTR) and an empty one: Bstr() is null, Bstr("") is
// empty. Comparison treats null like empty, as the platform's string compare does;
// IsNull() tells them apart where a caller relies on it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include "platform/os/Utf8.h"

namespace zem::com {

class Bstr {
 public:
  Bstr() = default;
  Bstr(std::nullptr_t) {}
  Bstr(const char* text) : null_(text == nullptr) {
    if (text) s_ = text;
  }
  Bstr(std::string text) : s_(std::move(text)), null_(false) {}
  Bstr(std::string_view text) : s_(text), null_(false) {}

  static Bstr Null() { return Bstr(); }

  bool IsNull() const noexcept { return null_; }
  // Null or no characters.
  bool empty() const noexcept { return s_.empty(); }
  const std::string& str() const noexcept { return s_; }
  const char* c_str() const noexcept { return s_.c_str(); }
  std::string_view view() const noexcept { return s_; }
  operator std::string_view() const noexcept { return s_; }
  // Bytes of the UTF-8 form.
  std::size_t ByteLength() const noexcept { return s_.size(); }
  // Characters (code points), as the platform's text lengths count them.
  std::size_t Length() const noexcept;

  void clear() noexcept {
    s_.clear();
    null_ = true;
  }

  friend bool operator==(const Bstr& a, const Bstr& b) noexcept { return a.s_ == b.s_; }
  friend bool operator==(const Bstr& a, std::string_view b) noexcept { return a.s_ == b; }
  friend bool operator==(const Bstr& a, const char* b) noexcept { return a.s_ == std::string_view(b ? b : ""); }

 private:
  std::string s_;
  bool null_ = true;
};

// Number of code points of a UTF-8 text (continuation bytes are not counted).
using zem::os::Utf8Length;

}  // namespace zem::com
