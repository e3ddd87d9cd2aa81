// CKX4Framer: the frames of the kx4 register protocol. Every request and reply is
// STX, data (no NUL, STX or ETX), ETX and a block check (XOR of STX..ETX); ACK and NAK
// travel as single bytes.
//
// ReadFrame assembles a frame byte by byte across calls, so a frame may arrive in pieces
// over several wake-ups; only the engine's worker calls it. It tells the channel where the
// client's frame stands (RequestBegun at its STX, RequestEnded when it is read, complete
// for a good check only, or dropped), and a frame begun by one client is dropped when the
// channel serves another (ClientSerial).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/HResult.h"
#include "protocols/Channel.h"

namespace zem::protocols {

inline constexpr char kKx4Stx = 0x02;
inline constexpr char kKx4Etx = 0x03;
inline constexpr char kKx4Ack = 0x06;
inline constexpr char kKx4Nak = 0x15;

// ReadFrame results besides S_OK (a good frame), E_FAIL (too long) and E_INVALIDARG.
inline constexpr HRESULT kKx4NoMoreBytes = 1;
inline constexpr HRESULT kKx4BadBlockCheck = 23;
// SendFrame's result for more data than a frame carries.
inline constexpr HRESULT kKx4FrameTooLong = 24;

inline constexpr std::size_t kKx4FrameBufferSize = 1024;
inline constexpr std::size_t kKx4MaxFrameData = 1020;
// Debug mask of the frame records ("read", "sent", "send").
inline constexpr int kKx4FrameDebugMask = 0x80;

class CKX4Framer {
 public:
  // Another channel's bytes do not continue a frame begun on this one.
  void SetChannel(CChannel* channel) {
    if (channel != channel_) write_ = nullptr;
    channel_ = channel;
  }
  CChannel* Channel() const { return channel_; }

  // XOR of the bytes first..last, both included.
  static std::uint8_t BlockCheck(const char* first, const char* last);

  // S_OK with *sent the data bytes written; E_INVALIDARG without data, kKx4FrameTooLong
  // above 1020 bytes (nothing sent), E_FAIL when the write fails.
  HRESULT SendFrame(const char* data, std::size_t length, std::size_t* sent);

  // S_OK: a frame with a good block check, its data (not terminated) in destination and
  // its byte count in *length. kKx4NoMoreBytes: nothing more to read now (a frame in
  // progress stays for the next call). kKx4BadBlockCheck: a whole frame with a wrong check;
  // its data is handed out as for a good one (its letter decides about a NAK), and the
  // frame is not answered otherwise. E_FAIL: longer than capacity allows, discarded.
  // E_INVALIDARG: no destination or capacity 0.
  // A capacity above the buffer counts as 1022: at most capacity - 2 data bytes.
  HRESULT ReadFrame(char* destination, std::size_t capacity, std::size_t* length);

  // ACK for result 0, NAK for kKx4BadBlockCheck: whether the byte was written. Nothing
  // for any other result: 0.
  int SendAck(HRESULT result);

  bool FrameInProgress() const { return write_ != nullptr; }

 private:
  CChannel* channel_ = nullptr;
  std::uint64_t clientSerial_ = 0;
  char* write_ = nullptr;  // next free byte of frame_, or null while no frame is collected
  char frame_[kKx4FrameBufferSize] = {};
  char out_[kKx4FrameBufferSize] = {};
};

}  // namespace zem::protocols
