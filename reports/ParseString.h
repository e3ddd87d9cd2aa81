// A tokenizer that cuts its own copy of a text in place: each token is a zero-ended text
// inside the copy, with no further copying. Tokens end at single delimiter characters;
// two delimiters in a row give an empty token, a delimiter at the end no empty last token.
// A delimiter that a token was cut at still ends it when the delimiters change.
// RemoveBlocks takes delimited blocks (comments) out of the text first.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace zem::reports {

class ParseString {
 public:
  // A delimiter set holds at most this many characters; a longer one is refused.
  static constexpr std::size_t kMaxDelimiters = 60;

  // GetToken results.
  static constexpr int kTokenFollowed = 0;  // a token, and characters follow it
  static constexpr int kNoToken = 1;
  static constexpr int kLastToken = 2;

  // Copies the text up to its first zero unit. The delimiters are taken when there are at
  // most kMaxDelimiters of them; otherwise no character delimits.
  ParseString(std::u16string_view text, std::u16string_view delimiters);

  // Position back to the start; the set replaces the old one only when it is at most
  // kMaxDelimiters long (true), else the old set stays (false).
  bool SetDelimiters(std::u16string_view delimiters);

  // The next token (zero-ended, inside the copy), or null at the end of the text.
  const char16_t* NextToken();
  // *token: the next token or null. kTokenFollowed, kLastToken, or kNoToken (also for a
  // null token argument, which reads nothing).
  int GetToken(const char16_t** token);
  // The number of tokens from the start with the current delimiters; the position and the
  // text stay as they were.
  std::size_t CountTokens();

  // Takes out every block from an open marker to the first close marker after it, both
  // included; an unclosed block stays. Blocks do not nest. Empty markers change nothing.
  void RemoveBlocks(std::u16string_view open, std::u16string_view close);

  // Copies the text up to its first zero unit, with the zero, into the destination: false
  // (nothing written) when it does not fit.
  bool CopyTo(std::span<char16_t> destination) const;

  // Characters of the text (zero units written by NextToken count on).
  std::size_t Length() const { return text_.size(); }

 private:
  bool EndsToken(char16_t c) const;
  const char16_t* Next(bool cut);

  std::u16string text_;  // its terminating zero ends the last token
  std::u16string delimiters_;
  std::size_t position_ = 0;
};

}  // namespace zem::reports
