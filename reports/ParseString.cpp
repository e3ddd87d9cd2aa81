#include "reports/ParseString.h"

#include <algorithm>

namespace zem::reports {

ParseString::ParseString(std::u16string_view text, std::u16string_view delimiters)
    : text_(text.substr(0, text.find(u'\0'))) {
  if (delimiters.size() <= kMaxDelimiters) delimiters_.assign(delimiters);
}

bool ParseString::SetDelimiters(std::u16string_view delimiters) {
  position_ = 0;
  if (delimiters.size() > kMaxDelimiters) return false;
  delimiters_.assign(delimiters);
  return true;
}

// The copy holds no zero unit of its own (it was cut at the first), so a zero unit is a
// delimiter that an earlier token was cut at: it still ends a token, and tokens are the
// same before and after cutting.
bool ParseString::EndsToken(char16_t c) const { return c == u'\0' || delimiters_.find(c) != std::u16string::npos; }

const char16_t* ParseString::Next(bool cut) {
  if (position_ >= text_.size()) return nullptr;
  const std::size_t start = position_;
  std::size_t at = start;
  while (at < text_.size() && !EndsToken(text_[at])) ++at;
  if (at < text_.size()) {
    if (cut) text_[at] = u'\0';
    position_ = at + 1;
  } else {
    position_ = text_.size();
  }
  return text_.data() + start;
}

const char16_t* ParseString::NextToken() { return Next(true); }

int ParseString::GetToken(const char16_t** token) {
  if (token == nullptr) return kNoToken;
  *token = NextToken();
  if (*token == nullptr) return kNoToken;
  return position_ < text_.size() ? kTokenFollowed : kLastToken;
}

std::size_t ParseString::CountTokens() {
  const std::size_t saved = position_;
  position_ = 0;
  std::size_t count = 0;
  while (Next(false) != nullptr) ++count;
  position_ = saved;
  return count;
}

void ParseString::RemoveBlocks(std::u16string_view open, std::u16string_view close) {
  if (open.empty() || close.empty()) return;
  // The whole copy counts, zero units included, so nothing after a cut token is lost.
  for (;;) {
    const std::u16string_view text(text_);
    const std::size_t begin = text.find(open);
    if (begin == std::u16string_view::npos) return;
    const std::size_t end = text.find(close, begin + open.size());
    if (end == std::u16string_view::npos) return;
    text_.erase(begin, end + close.size() - begin);
  }
}

bool ParseString::CopyTo(std::span<char16_t> destination) const {
  const std::size_t size = std::char_traits<char16_t>::length(text_.c_str());
  if (destination.size() < size + 1) return false;
  std::copy_n(text_.c_str(), size + 1, destination.begin());
  return true;
}

}  // namespace zem::reports
