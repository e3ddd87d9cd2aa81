// One-dimensional fax line coding (the Modified Huffman codes of ITU-T T.4): a line of 1728
// pixels as alternating white and black runs, starting with white, then fill zeros up to
// 25 bytes and 0x80, the closing 1 of the end-of-line code. Bits go into each output byte
// from the least significant bit up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace zem::reports {

class FaxLineEncoder {
 public:
  static constexpr int kLinePixels = 1728;
  // The longest line: 1728 alternating pixels need 1728 codes of at most 13 bits.
  static constexpr std::size_t kMaxLineBytes = 1728 * 13 / 8 + 2 + 1;

  void Reset();

  // Encodes one line of kLinePixels pixels from a source of `width` pixels (a 0 bit is
  // white, the most significant bit the leftmost pixel); past the source every pixel is
  // white, a longer source is cut. The number of bytes written, or -1 when the output is
  // smaller than kMaxLineBytes, the source is empty or shorter than its width, or the width
  // is not above 0.
  int EncodeLine(std::span<std::uint8_t> output, std::span<const std::uint8_t> source, int width);

 private:
  void PutBits(std::uint32_t bits, int count);
  void PutByte(std::uint8_t byte);
  void PutRun(bool black, int run);
  int CountRun(bool black, int left);

  std::uint8_t* out_ = nullptr;
  std::size_t written_ = 0;
  std::uint8_t collected_ = 0;
  int freeBits_ = 8;

  std::span<const std::uint8_t> source_;
  std::size_t nextByte_ = 0;
  std::uint8_t current_ = 0;
  int bitsRead_ = 8;
};

}  // namespace zem::reports
