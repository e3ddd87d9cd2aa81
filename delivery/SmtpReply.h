// One SMTP reply as it arrives in pieces. A reply is complete when the bytes so far (more
// than 4) end with CR LF and either the first line has a blank after its code (a one-line
// reply), or the line that CR LF ended has a blank as its fourth character (the last line
// of a multi-line reply) or is a bare three-character code line. At most `capacity` bytes
// are kept; the rest of an over-long reply is still followed to its end, and dropped.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zem::delivery {

class ReplyAssembler {
 public:
  explicit ReplyAssembler(std::size_t capacity) : capacity_(capacity) {}

  void Feed(std::string_view bytes);
  bool Complete() const;
  const std::string& Text() const { return text_; }

 private:
  std::size_t capacity_;
  std::string text_;
  std::size_t total_ = 0;
  char previous_ = 0;
  std::size_t lineLength_ = 0;  // of the line being received, its line end included
  char lineFourth_ = 0;         // that line's fourth character (0 while it has fewer)
  bool firstLineBlank_ = false;
  bool endsWithLine_ = false;   // the last bytes were CR LF
  bool lastLineEnds_ = false;   // the line CR LF ended closes the reply
};

// The reply code: the first three characters as a decimal number; -1 when they are not digits.
int ReplyCode(std::string_view reply);

}  // namespace zem::delivery
