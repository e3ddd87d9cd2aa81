/*
 * Codes one row of pixels as a fax line of 1728 pixels. EncodeLine drives the work: CountRun
 * measures the next run in the source, PutRun looks up its codes and PutBits packs them into
 * output bytes, the colour changing after each run. The reading position and the half-filled
 * output byte are kept in members between these calls, so each line starts with Reset. The output
 * and source pointers refer to the caller's memory and are set anew for each line.
 */
#include "reports/FaxLineEncoder.h"

#include <string_view>

namespace zem::reports {

namespace {

// Codes as written in T.4, first bit first.
constexpr std::string_view kWhiteTerminating[64] = {
    "00110101", "000111",   "0111",     "1000",     "1011",     "1100",     "1110",     "1111",
    "10011",    "10100",    "00111",    "01000",    "001000",   "000011",   "110100",   "110101",
    "101010",   "101011",   "0100111",  "0001100",  "0001000",  "0010111",  "0000011",  "0000100",
    "0101000",  "0101011",  "0010011",  "0100100",  "0011000",  "00000010", "00000011", "00011010",
    "00011011", "00010010", "00010011", "00010100", "00010101", "00010110", "00010111", "00101000",
    "00101001", "00101010", "00101011", "00101100", "00101101", "00000100", "00000101", "00001010",
    "00001011", "01010010", "01010011", "01010100", "01010101", "00100100", "00100101", "01011000",
    "01011001", "01011010", "01011011", "01001010", "01001011", "00110010", "00110011", "00110100"};

constexpr std::string_view kBlackTerminating[64] = {
    "0000110111",   "010",          "11",           "10",           "011",          "0011",
    "0010",         "00011",        "000101",       "000100",       "0000100",      "0000101",
    "0000111",      "00000100",     "00000111",     "000011000",    "0000010111",   "0000011000",
    "0000001000",   "00001100111",  "00001101000",  "00001101100",  "00000110111",  "00000101000",
    "00000010111",  "00000011000",  "000011001010", "000011001011", "000011001100", "000011001101",
    "000001101000", "000001101001", "000001101010", "000001101011", "000011010010", "000011010011",
    "000011010100", "000011010101", "000011010110", "000011010111", "000001101100", "000001101101",
    "000011011010", "000011011011", "000001010100", "000001010101", "000001010110", "000001010111",
    "000001100100", "000001100101", "000001010010", "000001010011", "000000100100", "000000110111",
    "000000111000", "000000100111", "000000101000", "000001011000", "000001011001", "000000101011",
    "000000101100", "000001011010", "000001100110", "000001100111"};

// Make-up codes of 64, 128, ... 1728.
constexpr std::string_view kWhiteMakeUp[27] = {
    "11011",     "10010",     "010111",    "0110111",   "00110110",  "00110111",  "01100100",
    "01100101",  "01101000",  "01100111",  "011001100", "011001101", "011010010", "011010011",
    "011010100", "011010101", "011010110", "011010111", "011011000", "011011001", "011011010",
    "011011011", "010011000", "010011001", "010011010", "011000",    "010011011"};

constexpr std::string_view kBlackMakeUp[27] = {
    "0000001111",    "000011001000",  "000011001001",  "000001011011",  "000000110011",
    "000000110100",  "000000110101",  "0000001101100", "0000001101101", "0000001001010",
    "0000001001011", "0000001001100", "0000001001101", "0000001110010", "0000001110011",
    "0000001110100", "0000001110101", "0000001110110", "0000001110111", "0000001010010",
    "0000001010011", "0000001010100", "0000001010101", "0000001011010", "0000001011011",
    "0000001100100", "0000001100101"};

constexpr std::size_t kPaddedLineBytes = 25;
// Bits go out from the least significant up, so this byte is seven zeros followed by the closing
// 1.
constexpr std::uint8_t kEndOfLineByte = 0x80;

}  // namespace

// Setting bitsRead_ to 8 marks the current byte as used up, which makes CountRun load the first
// source byte. The output pointer, written_ and the source are left to EncodeLine.
void FaxLineEncoder::Reset() {
  collected_ = 0;
  freeBits_ = 8;
  bitsRead_ = 8;
  nextByte_ = 0;
  current_ = 0;
}

// Does not check for room: EncodeLine has already refused an output smaller than kMaxLineBytes.
void FaxLineEncoder::PutByte(std::uint8_t byte) { out_[written_++] = byte; }

// Takes the highest of the count bits first and puts it at the lowest unused position of
// collected_. The white code for one pixel, 000111, put into an empty byte gives 0x38 with two
// bits still free.
void FaxLineEncoder::PutBits(std::uint32_t bits, int count) {
  for (int i = count - 1; i >= 0; --i) {
    if ((bits >> i) & 1u) collected_ |= static_cast<std::uint8_t>(1u << (8 - freeBits_));
    if (--freeBits_ == 0) {
      PutByte(collected_);
      collected_ = 0;
      freeBits_ = 8;
    }
  }
}

void FaxLineEncoder::PutRun(bool black, int run) {
  const auto put = [this](std::string_view code) {
    for (char bit : code) PutBits(bit == '1' ? 1u : 0u, 1);
  };
  // A run of 200 takes make-up entry 200 / 64 - 1 = 2, which stands for 192, and then terminating
  // code 8. The terminating code follows even when the remainder is 0, as for 1728, which uses the
  // last make-up entry, 26.
  if (run >= 64) put((black ? kBlackMakeUp : kWhiteMakeUp)[run / 64 - 1]);
  put((black ? kBlackTerminating : kWhiteTerminating)[run % 64]);
}

// Returns 0 when the next pixel has the other colour. The pixel that ends a run is not consumed,
// so the following call, made with the opposite colour, starts on it.
int FaxLineEncoder::CountRun(bool black, int left) {
  int run = 0;
  while (run < left) {
    if (bitsRead_ == 8) {
      // Inverted here and again below: a source bit 1 is a black pixel.
      current_ = nextByte_ < source_.size() ? static_cast<std::uint8_t>(~source_[nextByte_]) : 0xFF;
      ++nextByte_;
      bitsRead_ = 0;
    }
    const bool pixelBlack = ((current_ >> (7 - bitsRead_)) & 1u) == 0;
    if (pixelBlack != black) break;
    ++bitsRead_;
    ++run;
  }
  return run;
}

int FaxLineEncoder::EncodeLine(std::span<std::uint8_t> output, std::span<const std::uint8_t> source, int width) {
  if (output.size() < kMaxLineBytes || width <= 0 || source.empty()) return -1;
  const std::size_t sourceBytes = (static_cast<std::size_t>(width) + 7) / 8;
  if (source.size() < sourceBytes) return -1;
  Reset();
  out_ = output.data();
  written_ = 0;
  source_ = source.first(sourceBytes);

  // A line begins with a white run by rule, so one that starts with a black pixel first gets the
  // code for zero white pixels. After a run of 0 the next run has at least one pixel, so the loop
  // always comes to an end.
  bool black = false;
  for (int left = kLinePixels; left > 0;) {
    const int run = CountRun(black, left);
    PutRun(black, run);
    black = !black;
    left -= run;
  }
  // Fewer than 4 free bits in the last byte (none when the codes ended on a byte
  // boundary): one more zero byte, so that the end-of-line code has its 11 zeros even when
  // the codes fill 25 bytes or more.
  const bool fewFree = freeBits_ < 4 || freeBits_ == 8;
  if (freeBits_ < 8) PutByte(collected_);
  // With 3 bits free, those zeros and the seven in the closing byte make only 10; the extra byte
  // brings them to 18. With 4 free bits the sum is 11 already.
  if (fewFree) PutByte(0);
  while (written_ < kPaddedLineBytes) PutByte(0);
  PutByte(kEndOfLineByte);
  collected_ = 0;
  freeBits_ = 8;
  // An all-white line has 9 + 8 = 17 code bits, so 3 bytes, is filled up to 25 and returns 26.
  return static_cast<int>(written_);
}

}  // namespace zem::reports
