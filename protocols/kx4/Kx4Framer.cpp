#include "protocols/kx4/Kx4Framer.h"

#include <cstring>

#include "platform/log/Log.h"

namespace zem::protocols {
namespace {

// Bytes one ReadFrame call takes at most: a peer that streams without pause cannot hold
// the worker; the channel gives the rest another turn.
constexpr std::size_t kReadBudgetBytes = 4096;
constexpr std::size_t kLargestReadCapacity = 1022;

}  // namespace

std::uint8_t CKX4Framer::BlockCheck(const char* first, const char* last) {
  std::uint8_t check = 0;
  for (const char* p = first; p <= last; ++p) check ^= static_cast<std::uint8_t>(*p);
  return check;
}

HRESULT CKX4Framer::SendFrame(const char* data, std::size_t length, std::size_t* sent) {
  if (sent) *sent = 0;
  if (!data) return E_INVALIDARG;
  if (length > kKx4MaxFrameData) return kKx4FrameTooLong;
  out_[0] = kKx4Stx;
  std::memcpy(out_ + 1, data, length);
  out_[length + 1] = kKx4Etx;
  out_[length + 2] = static_cast<char>(BlockCheck(out_, out_ + length + 1));
  debugMessage(kKx4FrameDebugMask, "sent: ]%.*s[", static_cast<int>(length), data);
  std::size_t written = 0;
  if (!channel_ || !channel_->Write(out_, length + 3, &written)) return E_FAIL;
  if (sent) *sent = written >= 3 ? written - 3 : 0;
  return S_OK;
}

HRESULT CKX4Framer::ReadFrame(char* destination, std::size_t capacity, std::size_t* length) {
  if (!destination || capacity == 0) return E_INVALIDARG;
  if (length) *length = 0;
  if (capacity > kKx4FrameBufferSize) capacity = kLargestReadCapacity;
  if (!channel_) return kKx4NoMoreBytes;
  // A frame begun by an earlier client is not continued by this one's bytes.
  if (const std::uint64_t serial = channel_->ClientSerial(); serial != clientSerial_) {
    clientSerial_ = serial;
    write_ = nullptr;
  }
  for (std::size_t taken = 0; taken < kReadBudgetBytes; ++taken) {
    char byte = 0;
    std::size_t count = 0;
    if (!channel_->Read(&byte, 1, &count) || count == 0) return kKx4NoMoreBytes;
    if (!write_) {
      if (byte == kKx4Stx) {
        frame_[0] = byte;
        write_ = frame_ + 1;
        channel_->RequestBegun();
      }
      continue;
    }
    const bool afterEtx = write_[-1] == kKx4Etx;
    if (byte == kKx4Stx && !afterEtx) {
      write_ = frame_ + 1;  // a new frame starts here; what was collected is dropped
      continue;
    }
    const auto stored = static_cast<std::size_t>(write_ - frame_);
    // At a capacity of the whole buffer a byte that is no check byte has no room left.
    if (stored > capacity || (stored == kKx4FrameBufferSize && !afterEtx)) {
      logMessage(LOG_PRI_WARNING, "too long protocol frame");
      write_ = nullptr;
      channel_->RequestEnded(false);
      return E_FAIL;
    }
    if (afterEtx) {
      const std::uint8_t expected = BlockCheck(frame_, write_ - 1);
      const auto received = static_cast<std::uint8_t>(byte);
      write_ = nullptr;
      // A bad frame's data goes out too: its letter decides whether it gets a NAK.
      const std::size_t data = stored - 2;
      std::memcpy(destination, frame_ + 1, data);
      if (length) *length = data;
      channel_->RequestEnded(received == expected);
      if (received != expected) {
        logMessage(LOG_PRI_WARNING, "bad CRC %02X exp. %02X", received, expected);
        return kKx4BadBlockCheck;
      }
      debugMessage(kKx4FrameDebugMask, "read: ]%.*s[", static_cast<int>(data), frame_ + 1);
      return S_OK;
    }
    *write_++ = byte;
    if (byte == '\0') {
      write_ = nullptr;  // a NUL ends the frame without an answer
      channel_->RequestEnded(false);
    }
  }
  return kKx4NoMoreBytes;
}

int CKX4Framer::SendAck(HRESULT result) {
  if (result != S_OK && result != kKx4BadBlockCheck) return 0;
  const char byte = result == S_OK ? kKx4Ack : kKx4Nak;
  debugMessage(kKx4FrameDebugMask, "send: %s", result == S_OK ? "ACK" : "NAK");
  std::size_t written = 0;
  return channel_ && channel_->Write(&byte, 1, &written) ? 1 : 0;
}

}  // namespace zem::protocols
