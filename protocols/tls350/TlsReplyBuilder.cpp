/*
 * Builds a reply in a buffer and sends it over the channel, for TLS-350 and TLS-250 requests in
 * computer or display format. A reply is a Begin, any number of Append calls and the End of the
 * same kind and format. Append keeps a running checksum and sends the buffer early once it reaches
 * kReplyFlushSize, so a long reply goes out in parts. End adds the closing bytes, with the
 * checksum in computer format only, and sends the rest.
 */
#include "protocols/tls350/TlsReplyBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/time/OleDate.h"
#include "platform/time/ZemTime.h"
#include "protocols/Channel.h"
#include "protocols/FieldFormat.h"

namespace zem::protocols {
namespace {

constexpr const char* kMonths[12] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                     "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
constexpr char kSixNul[6] = {};

// The sum modulo 2^16, so a 32-bit accumulator gives the same low bits (and vectorises).
std::uint16_t SignedSum(std::uint16_t sum, const char* bytes, std::size_t count) {
  // Bytes count as signed: 0xFF adds -1, which as 0xFFFFFFFF leaves the low 16 bits right.
  std::uint32_t total = sum;
  for (std::size_t i = 0; i < count; ++i) total += static_cast<std::uint32_t>(static_cast<std::int8_t>(bytes[i]));
  return static_cast<std::uint16_t>(total);
}

}  // namespace

HRESULT CTlsReplyBuilder::Send(const char* bytes, std::size_t count) {
  if (count == 0) return S_OK;
  std::size_t sent = 0;
  return channel_ && channel_->Write(bytes, count, &sent) ? S_OK : E_FAIL;
}

HRESULT CTlsReplyBuilder::SendReply() {
  const HRESULT hr = Send(reply_.data(), reply_.size());
  // The buffer is emptied even when sending failed, so the bytes are not sent again with a later
  // reply.
  reply_.clear();
  return hr;
}

HRESULT CTlsReplyBuilder::Append(const char* bytes, std::size_t count) {
  if (count == 0) return S_OK;
  if (!bytes) return E_INVALIDARG;
  // Summed before a flush can empty the buffer, so the checksum still covers the parts already
  // sent.
  sum_ = SignedSum(sum_, bytes, count);
  reply_.append(bytes, count);
  return reply_.size() >= kReplyFlushSize ? SendReply() : S_OK;
}

HRESULT CTlsReplyBuilder::Begin(const char* request, unsigned length, bool display) {
  sum_ = 0;
  reply_.clear();
  if (!request) return E_INVALIDARG;
  const bool tls250 = length > 0 && IsTls250Form(request[0]);
  char buffer[64];
  std::size_t n = 0;
  buffer[n++] = kSoh;
  if (display) {
    buffer[n++] = kCr;
    buffer[n++] = kLf;
  }
  // The command is echoed, six characters or three for TLS-250; a shorter request is echoed as far
  // as it goes, so nothing past its end is read.
  const std::size_t echo = std::min<std::size_t>(tls250 ? 3 : 6, length);
  std::memcpy(buffer + n, request, echo);
  n += echo;
  if (!display) {
    n += ComputerDate(buffer + n);
  } else {
    buffer[n++] = kCr;
    buffer[n++] = kLf;
    if (!tls250) {
      n += DisplayDate(buffer + n);
      buffer[n++] = kCr;
      buffer[n++] = kLf;
    }
  }
  return Append(buffer, n);
}

HRESULT CTlsReplyBuilder::End(bool display) {
  HRESULT hr = S_OK;
  if (!display) {
    reply_ += "&&";
    // The end mark is added to the buffer directly, so it has to be summed here by hand.
    sum_ = SignedSum(sum_, "&&", 2);
    AppendTrailer();
  } else {
    reply_ += "\r\n\x03";
  }
  hr = SendReply();
  Reset();
  return hr;
}

void CTlsReplyBuilder::AppendTrailer() {
  char trailer[5];
  // The negated sum brings the total to 0 modulo 2^16: a sum of 0x1234 gives "EDCC", and 0x1234 +
  // 0xEDCC is 0x10000. The digits and the ETX are not summed themselves.
  FormatHexField(trailer, static_cast<std::uint16_t>(-sum_), 4);
  trailer[4] = kEtx;
  reply_.append(trailer, sizeof trailer);
}

HRESULT CTlsReplyBuilder::UnknownCommand(const char*, unsigned) { return SendUnknownReply(kUnknownCommandReply); }

// The text brings its own framing, so it bypasses Append and the checksum; whatever was being
// built is dropped.
HRESULT CTlsReplyBuilder::SendUnknownReply(std::string_view reply) {
  reply_.clear();
  const HRESULT hr = Send(reply.data(), reply.size());
  Reset();
  return hr;
}

HRESULT CTlsReplyBuilder::Begin250(const char* request, unsigned length, bool display) {
  sum_ = 0;
  reply_.clear();
  if (!request || length < 3) return E_FAIL;
  char buffer[16];
  std::size_t n = 0;
  buffer[n++] = kSoh;
  std::memcpy(buffer + n, request, 3);
  n += 3;
  if (display) {
    buffer[n++] = kCr;
    buffer[n++] = kLf;
    std::memcpy(buffer + n, kSixNul, sizeof kSixNul);
    n += sizeof kSixNul;
  }
  return Append(buffer, n);
}

HRESULT CTlsReplyBuilder::End250(bool display) {
  if (!display) {
    reply_ += '9';
    sum_ = SignedSum(sum_, "9", 1);
    AppendTrailer();
  } else {
    reply_ += "\r\n";
    // Appended with a count, as a C string would end at the first NUL.
    reply_.append(kSixNul, sizeof kSixNul);
    reply_ += kEtx;
  }
  const HRESULT hr = SendReply();
  Reset();
  return hr;
}

// For "101" the bytes 01, '1', '0', '1' and '9' sum to 0xCC, so the reply is SOH, "1019FF34", ETX.
HRESULT CTlsReplyBuilder::Empty250(const char* request, unsigned length) {
  const HRESULT begun = Begin250(request, length, false);
  if (begun != S_OK) {
    Reset();
    return begun;
  }
  const HRESULT hr = End250(false);
  Reset();
  return hr;
}

// Index 0 reads characters 4 and 5, index 1 reads 6 and 7: "i20112" gives 12 for index 0 and 0 for
// index 1. A single character left, as in "i2011", is taken alone and gives 1.
unsigned CTlsReplyBuilder::RequestNumber(const char* request, unsigned length, unsigned index) {
  const std::size_t at = 4 + 2 * static_cast<std::size_t>(index);
  if (!request || at >= length) return 0;
  const auto digit = [&](std::size_t i) { return static_cast<unsigned>(request[i] - '0'); };
  if (at + 1 >= length) return digit(at);
  return digit(at) * 10 + digit(at + 1);
}

unsigned CTlsReplyBuilder::TankDigit(const char* request, unsigned length) {
  if (!request || length < 3) return kNoTankDigit;
  // A character below '0' wraps to a huge value and a letter gives 17 or more, so both fail
  // Dispatch's test for less than 9.
  return static_cast<unsigned>(request[2] - '0');
}

zem::time::CalendarTime CTlsReplyBuilder::LocalNow() {
  zem::time::CalendarTime t;
  zem::time::FileTimeToCalendar(GetClassZEMTime().user.Value(), &t);
  return t;
}

std::size_t CTlsReplyBuilder::ComputerDate(char* out) {
  const auto t = LocalNow();
  char* p = out;
  // The double remainder keeps the two-digit year from 0 to 99 even for a negative year, before
  // the cast to unsigned.
  for (const int field : {(t.year % 100 + 100) % 100, int{t.month}, int{t.day}, int{t.hour}, int{t.minute}})
    p = FormatDecimalField(p, static_cast<std::uint32_t>(field), 2, '\0');
  *p = '\0';
  return static_cast<std::size_t>(p - out);
}

std::size_t CTlsReplyBuilder::DisplayDate(char* out) {
  const auto t = LocalNow();
  const int hour12 = t.hour == 0 ? 12 : (t.hour > 12 ? t.hour - 12 : t.hour);
  const int n = std::snprintf(out, 32, "%s %d, %d    %02d:%02d %s", kMonths[(t.month + 11) % 12], t.day, t.year,
                              hour12, t.minute, t.hour < 12 ? "AM" : "PM");
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

}  // namespace zem::protocols
