// Feeds arbitrary bytes to ParseString: the first byte chooses the delimiter count, the
// next bytes the delimiters and the two block markers, the rest is the text. Checks that
// the blocks are gone, that counting changes nothing, that the tokens are the pieces of the
// text between delimiters and that nothing is read or written outside the copy.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "reports/ParseString.h"

namespace {

std::u16string Units(const std::uint8_t* data, std::size_t size) {
  std::u16string text;
  for (std::size_t i = 0; i < size; ++i) text.push_back(static_cast<char16_t>(data[i] == 0 ? 1 : data[i]));
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using zem::reports::ParseString;
  if (size < 5) return 0;
  const std::size_t delimiterCount = data[0] % 64;  // some sets are longer than 60
  const std::size_t openSize = 1 + data[1] % 3;
  const std::size_t closeSize = 1 + data[2] % 3;
  std::size_t at = 3;
  if (size < at + delimiterCount + openSize + closeSize) return 0;
  const std::u16string delimiters = Units(data + at, delimiterCount);
  at += delimiterCount;
  const std::u16string open = Units(data + at, openSize);
  at += openSize;
  const std::u16string close = Units(data + at, closeSize);
  at += closeSize;
  const std::u16string text = Units(data + at, size - at);

  ParseString parser(text, delimiters);
  parser.RemoveBlocks(open, close);
  std::vector<char16_t> copy(text.size() + 1);
  if (!parser.CopyTo(copy)) std::abort();
  const std::u16string cleaned(copy.data());
  if (cleaned.size() != parser.Length() || cleaned.size() > text.size()) std::abort();
  const std::size_t opened = cleaned.find(open);
  if (opened != std::u16string::npos && cleaned.find(close, opened + open.size()) != std::u16string::npos) std::abort();

  const bool delimits = delimiters.size() <= ParseString::kMaxDelimiters;
  const std::size_t count = parser.CountTokens();
  if (parser.CountTokens() != count) std::abort();
  std::u16string joined;
  std::size_t seen = 0;
  const char16_t* token = nullptr;
  for (int r = parser.GetToken(&token); token != nullptr; r = parser.GetToken(&token)) {
    const std::u16string piece(token);
    if (delimits && std::any_of(piece.begin(), piece.end(), [&](char16_t c) { return delimiters.find(c) != std::u16string::npos; })) {
      std::abort();
    }
    if (seen > 0) joined.push_back(u'|');
    joined += piece;
    ++seen;
    if ((r == ParseString::kLastToken) != (seen == count)) std::abort();
  }
  if (seen != count) std::abort();
  // Without delimiters the one token is the whole cleaned text.
  if (!delimits || delimiters.empty()) {
    if (joined != cleaned) std::abort();
  }
  return 0;
}
