// CTlsReplyBuilder: frames every TLS reply.
//
//   TLS-350 computer   SOH, echo 6, date YYMMDDhhmm, body, "&&", checksum 4, ETX
//   TLS-350 display    SOH, CR LF, echo 6, CR LF, date line, CR LF, body, CR LF, ETX
//   TLS-250 computer   SOH, echo 3, body, '9', checksum 4, ETX
//   TLS-250 display    SOH, echo 3, CR LF, six NUL, body, CR LF, six NUL, ETX
//   unknown command    SOH, "9999FF1B", ETX
//
// The checksum is the two's complement of the 16-bit sum of every byte from SOH through
// "&&" (or '9'), each byte counted as a signed 8-bit value.
//
// A reply leaves in one channel write: Begin and Append add to the reply being built (and
// to the sum), End sends it with its trailer. A reply that grows past kReplyFlushSize is
// sent in pieces of that size; the bytes are the same. Dates are local time from the
// time library's clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/time/OleDate.h"
#include "protocols/tls350/TlsRequestReader.h"

namespace zem::protocols {

inline constexpr std::size_t kReplyFlushSize = 16 * 1024;
inline constexpr std::string_view kUnknownCommandReply{"\x01" "9999FF1B" "\x03", 10};
inline constexpr unsigned kNoTankDigit = 0xFFFFFFFFu;

class CTlsReplyBuilder : public virtual CTlsRequestReader {
 public:
  // Every sending operation: S_OK when the channel took the bytes, else E_FAIL.
  HRESULT Begin(const char* request, unsigned length, bool display);
  HRESULT End(bool display);
  // Adds the bytes to the reply and the sum. Count 0: S_OK; no bytes: E_INVALIDARG.
  HRESULT Append(const char* bytes, std::size_t count);
  HRESULT Append(std::string_view text) { return Append(text.data(), text.size()); }
  // The unknown-command reply (the engine's own bytes), then Reset.
  HRESULT UnknownCommand(const char* request, unsigned length);
  HRESULT SendUnknownReply(std::string_view reply);
  HRESULT Begin250(const char* request, unsigned length, bool display);
  HRESULT End250(bool display);
  // SOH, the 3-character echo, '9', the checksum, ETX.
  HRESULT Empty250(const char* request, unsigned length);

  // The two-digit number at position 4 + 2 * index; only the first digit when the second
  // lies beyond the request; 0 beyond it.
  static unsigned RequestNumber(const char* request, unsigned length, unsigned index);
  // The third character minus '0'; kNoTankDigit for a request shorter than 3.
  static unsigned TankDigit(const char* request, unsigned length);
  // The local time of the time library's clock, which every reply date is taken from.
  static zem::time::CalendarTime LocalNow();
  // Local time as YYMMDDhhmm (10 characters, terminated); the length.
  static std::size_t ComputerDate(char* out);
  // Local time as "MMM d, yyyy    hh:mm AM" (terminated); the length. out holds 32.
  static std::size_t DisplayDate(char* out);

 private:
  HRESULT Send(const char* bytes, std::size_t count);
  HRESULT SendReply();
  // The checksum of what was appended (four hex digits) and ETX.
  void AppendTrailer();
};

}  // namespace zem::protocols
