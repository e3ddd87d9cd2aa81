// CTlsRequestReader: cuts the channel's byte stream into TLS requests and matches each
// against a command table while its bytes arrive.
//
// A request opens with SOH (another SOH starts it again; bytes outside a request are
// dropped), then carries the security code when one is set, then the command. Two forms:
// TLS-350 ('i'/'s' computer format, 'I'/'S' display, a three-character function and a
// two-character number, e.g. i20100) and TLS-250 (three characters beginning with a
// digit or 'A', e.g. 201). A request is complete as soon as it covers a whole pattern of
// the table, or at once when no row can match any more (then it is unknown); what
// follows it up to the next SOH is dropped. The channel hears when a request begins and
// ends (CChannel::RequestBegun, RequestEnded), and an open request is dropped when the
// channel serves another client.
//
// Patterns: from the third character on, '?' takes any character but CR and '*' any
// character, a CR at a '*' ending the match; the first two characters are literal. In the
// TLS-350 form the first request character is compared in lower case and letters from the
// third on in upper case; TLS-250 requests are compared as they are.
//
// Runs on the engine's worker only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "common/interfaces/PosEngine.h"
#include "platform/com/HResult.h"

namespace zem::protocols {

class CChannel;

inline constexpr char kSoh = 0x01;
inline constexpr char kEtx = 0x03;
inline constexpr char kCr = 0x0D;
inline constexpr char kLf = 0x0A;

inline constexpr std::size_t kTlsFrameSize = 1024;
inline constexpr std::size_t kSecurityCodeLength = 6;
// Bytes one ReadFrame call takes at most; the channel gives the rest another turn.
inline constexpr std::size_t kReadBudget = 4096;
// The debug zone of the "read: ]%s[" record.
inline constexpr int kTlsReadDebugMask = 0x80;

// TLS-250 form: the first character is a decimal digit or 'A'.
inline bool IsTls250Form(char first) { return (first >= '0' && first <= '9') || first == 'A'; }

// The request as printable text for a log line: each byte outside 0x20..0x7E becomes '.'.
std::string PrintableRequest(const char* request, unsigned length);

class CTlsRequestReader {
 public:
  CTlsRequestReader() = default;
  virtual ~CTlsRequestReader() = default;
  CTlsRequestReader(const CTlsRequestReader&) = delete;
  CTlsRequestReader& operator=(const CTlsRequestReader&) = delete;

  // S_OK: a complete request (without SOH and code) is in destination (NUL-terminated
  // when there is room), length set, row the matching row or null (unknown). S_FALSE: no
  // complete request yet, every available byte (or kReadBudget of them) taken; the
  // request may go on in a later call. E_FAIL: a request was discarded (wrong security code, too long). E_INVALIDARG:
  // no destination or size 0. At most 1024 request bytes whatever the size.
  HRESULT ReadFrame(char* destination, std::size_t size, unsigned* length, const TlsCommandRow* table,
                    const TlsCommandRow** row);
  // S_OK: decided (row set, or null when no row can match); S_FALSE: more bytes needed.
  HRESULT MatchCommand(const TlsCommandRow* table, const TlsCommandRow** row) const;
  // Clears the code; with 6 or more characters, the first 6 become the code.
  void SetSecurityCode(const char* extras);
  bool HasSecurityCode() const { return code_[0] != '\0'; }
  // No request open, running sum 0, no reply being built.
  void Reset();

  void SetChannel(CChannel* channel) { channel_ = channel; }
  CChannel* ReaderChannel() const { return channel_; }
  // Whether the last complete request came after the security code (false without one).
  bool RequestHadCode() const { return requestHadCode_; }

 protected:
  CChannel* channel_ = nullptr;
  // The running sum of the reply since its begin, and the reply's bytes not yet sent.
  std::uint16_t sum_ = 0;
  std::string reply_;

 private:
  void OpenRequest();

  enum State { kCode = 1, kCommand = 2 };
  State state_ = kCommand;
  char code_[kSecurityCodeLength + 1] = {};
  char frame_[kTlsFrameSize + 1] = {};
  std::ptrdiff_t pos_ = -1;  // next write position; -1 while no request is open
  bool codeGiven_ = false;
  bool requestHadCode_ = false;
  std::uint64_t clientSerial_ = 0;  // the channel's client whose bytes are being read
};

}  // namespace zem::protocols
