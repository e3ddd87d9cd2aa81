/*
 * Follows a reply byte by byte, so a piece may end anywhere, even between CR and LF; the counters
 * run on after the kept text is full.
 */
#include "delivery/SmtpReply.h"

namespace zem::delivery {

void ReplyAssembler::Feed(std::string_view bytes) {
  for (const char c : bytes) {
    if (text_.size() < capacity_) text_ += c;
    // total_ is still the count before this byte, so 3 means the reply's fourth.
    if (total_ == 3) firstLineBlank_ = c == ' ';
    ++total_;
    ++lineLength_;
    if (lineLength_ == 4) lineFourth_ = c;
    endsWithLine_ = previous_ == '\r' && c == '\n';
    // "250" with CR LF makes lineLength_ 5, the bare form.
    if (endsWithLine_) {
      // The line without CR LF: "250 text", "250-text" or a bare "250".
      lastLineEnds_ = lineFourth_ == ' ' || lineLength_ == 5;
      lineLength_ = 0;
      lineFourth_ = 0;
    }
    previous_ = c;
  }
}

bool ReplyAssembler::Complete() const { return total_ > 4 && endsWithLine_ && (firstLineBlank_ || lastLineEnds_); }

int ReplyCode(std::string_view reply) {
  if (reply.size() < 3) return -1;
  int code = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    if (reply[i] < '0' || reply[i] > '9') return -1;
    code = code * 10 + (reply[i] - '0');
  }
  return code;
}

}  // namespace zem::delivery
