/*
 * Cuts a channel's bytes into requests and finds the command row for each. An SOH opens a request;
 * a security code, when one is set, is checked first and dropped, and the bytes after it gather
 * until MatchCommand reaches a verdict. An unfinished request stays in the members, so the next
 * ReadFrame goes on with it unless the client has changed.
 */
#include "protocols/tls350/TlsRequestReader.h"

#include <algorithm>
#include <cstring>

#include "platform/log/Log.h"
#include "protocols/Channel.h"

namespace zem::protocols {
namespace {

// The request character at position i as the patterns are written.
char Folded(const char* request, std::size_t i, bool tls250) {
  // Only the comparison sees the folded character; the frame keeps its case, which later tells a
  // display request from a computer one. The first letter becomes lower case and letters from the
  // third on upper case: "I2a101" compares as "i2A101".
  const char c = request[i];
  if (tls250) return c;
  if (i == 0) return static_cast<char>(c | 0x20);
  if (i >= 2 && c >= 'a' && c <= 'z') return static_cast<char>(c & ~0x20);
  return c;
}

}  // namespace

std::string PrintableRequest(const char* request, unsigned length) {
  std::string text;
  for (unsigned i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(request[i]);
    text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '.';
  }
  return text;
}

void CTlsRequestReader::SetSecurityCode(const char* extras) {
  std::memset(code_, 0, sizeof code_);
  if (extras && std::strlen(extras) >= kSecurityCodeLength) std::memcpy(code_, extras, kSecurityCodeLength);
}

void CTlsRequestReader::Reset() {
  pos_ = -1;
  sum_ = 0;
  reply_.clear();
}

void CTlsRequestReader::OpenRequest() {
  // Position 0 is an open request without bytes, -1 is none.
  pos_ = 0;
  codeGiven_ = false;
  state_ = HasSecurityCode() ? kCode : kCommand;
}

HRESULT CTlsRequestReader::ReadFrame(char* destination, std::size_t size, unsigned* length,
                                     const TlsCommandRow* table, const TlsCommandRow** row) {
  if (length) *length = 0;
  if (!destination || size == 0) return E_INVALIDARG;
  const std::size_t usable = std::min(size, kTlsFrameSize);
  if (!channel_) return S_FALSE;
  // A request begun by an earlier client is not continued by this one's bytes.
  if (const std::uint64_t serial = channel_->ClientSerial(); serial != clientSerial_) {
    clientSerial_ = serial;
    pos_ = -1;
  }
  for (std::size_t taken = 0;; ++taken) {
    char byte = 0;
    std::size_t count = 0;
    // The budget ends a call even when bytes keep coming. S_FALSE leaves the partial request in
    // place for the next call.
    if (taken == kReadBudget || !channel_->Read(&byte, 1, &count) || count == 0) return S_FALSE;
    if (byte == kSoh) {
      if (pos_ < 0) channel_->RequestBegun();  // another SOH restarts it within the same time
      OpenRequest();
      continue;
    }
    if (pos_ < 0) continue;  // outside a request
    frame_[pos_++] = byte;
    const auto stored = static_cast<std::size_t>(pos_);
    if (state_ == kCode) {
      if (std::memcmp(frame_, code_, stored) != 0) {
        pos_ = -1;
        channel_->RequestEnded(false);
        return E_FAIL;
      }
      if (stored == kSecurityCodeLength) {
        // Storing starts again at 0, so the frame holds the command without its code.
        pos_ = 0;
        codeGiven_ = true;
        state_ = kCommand;
      }
      continue;
    }
    if (stored > usable) {
      logMessage(LOG_PRI_WARNING, "too long protocol frame");
      pos_ = -1;
      channel_->RequestEnded(false);
      return E_FAIL;
    }
    const TlsCommandRow* found = nullptr;
    // S_OK may come with a null row: no pattern fits, and the frame is still handed over, with
    // *row null.
    if (MatchCommand(table, &found) != S_OK) continue;
    frame_[stored] = '\0';
    std::memcpy(destination, frame_, stored);
    if (stored < size) destination[stored] = '\0';
    if (length) *length = static_cast<unsigned>(stored);
    if (row) *row = found;
    requestHadCode_ = codeGiven_;
    debugMessage(kTlsReadDebugMask, "read: ]%s[", frame_);
    pos_ = -1;
    channel_->RequestEnded(true);
    return S_OK;
  }
}

HRESULT CTlsRequestReader::MatchCommand(const TlsCommandRow* table, const TlsCommandRow** row) const {
  const std::size_t n = pos_ > 0 ? static_cast<std::size_t>(pos_) : 0;
  if (n < 3) return S_FALSE;
  const bool tls250 = IsTls250Form(frame_[0]);
  if (!tls250 && n < 6) return S_FALSE;
  *row = nullptr;
  for (const TlsCommandRow* r = table; r && r->pattern; ++r) {
    const char* pattern = r->pattern;
    for (std::size_t i = 0;; ++i) {
      const char p = pattern[i];
      if (p == '\0') {
        *row = r;
        return S_OK;
      }
      // The request ran out while this row still fits, so more bytes are needed. Later rows are
      // not tried, which makes the table's order matter.
      if (i >= n) return S_FALSE;
      const char c = Folded(frame_, i, tls250);
      if (c == kCr && p != '*') break;
      // Each '*' takes one character, and a CR in its place completes the command early.
      if (i >= 2 && p == '*') {
        if (c == kCr) {
          *row = r;
          return S_OK;
        }
        continue;
      }
      if (i >= 2 && p == '?') continue;
      if (p != c) break;
    }
  }
  return S_OK;
}

}  // namespace zem::protocols
