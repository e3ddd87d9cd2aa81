#include "delivery/Base64Coder.h"

#include <string.h>

#include <array>
#include <cstdint>

namespace zem::delivery {

namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotBase64 = 0xFF;
constexpr std::uint8_t kBase64Fill = 0xFE;

constexpr std::array<std::uint8_t, 256> MakeDecodingTable() {
  std::array<std::uint8_t, 256> table{};
  for (auto& entry : table) entry = kNotBase64;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kBase64Alphabet[i])] = i;
  table['='] = kBase64Fill;
  return table;
}
constexpr std::array<std::uint8_t, 256> kBase64Decoding = MakeDecodingTable();

void WipeString(std::string& s) noexcept {
  if (!s.empty()) ::explicit_bzero(s.data(), s.size());
  s.clear();
}

}  // namespace

const std::string& Base64Coder::Encode(const void* data, std::size_t length) {
  const auto* in = static_cast<const std::uint8_t*>(data);
  WipeString(encoded_);
  encoded_.reserve((length + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= length; i += 3) {
    const std::uint32_t group = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
    encoded_ += kBase64Alphabet[(group >> 18) & 63];
    encoded_ += kBase64Alphabet[(group >> 12) & 63];
    encoded_ += kBase64Alphabet[(group >> 6) & 63];
    encoded_ += kBase64Alphabet[group & 63];
  }
  const std::size_t rest = length - i;
  if (rest > 0) {
    const std::uint32_t group = (in[i] << 16) | (rest == 2 ? in[i + 1] << 8 : 0);
    encoded_ += kBase64Alphabet[(group >> 18) & 63];
    encoded_ += kBase64Alphabet[(group >> 12) & 63];
    encoded_ += rest == 2 ? kBase64Alphabet[(group >> 6) & 63] : '=';
    encoded_ += '=';
  }
  return encoded_;
}

const std::string& Base64Coder::Decode(const char* text, std::size_t length) {
  WipeString(decoded_);
  decoded_.reserve(length / 4 * 3 + 3);
  std::uint8_t group[4];
  std::size_t filled = 0;
  auto flush = [&] {
    // Characters before the first fill give the group's bytes: 4 give 3, 3 give 2, 2 give 1.
    std::size_t values = 0;
    while (values < filled && group[values] != kBase64Fill) ++values;
    std::uint32_t bits = 0;
    for (std::size_t k = 0; k < 4; ++k) bits = (bits << 6) | (k < values ? group[k] : 0);
    if (values >= 2) decoded_ += static_cast<char>((bits >> 16) & 0xFF);
    if (values >= 3) decoded_ += static_cast<char>((bits >> 8) & 0xFF);
    if (values >= 4) decoded_ += static_cast<char>(bits & 0xFF);
    filled = 0;
  };
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t value = kBase64Decoding[static_cast<unsigned char>(text[i])];
    if (value == kNotBase64) continue;
    group[filled++] = value;
    if (filled == 4) flush();
  }
  if (filled > 0) flush();
  return decoded_;
}

void Base64Coder::Wipe() noexcept {
  WipeString(encoded_);
  WipeString(decoded_);
}

}  // namespace zem::delivery
