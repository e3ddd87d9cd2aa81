// PNET frame bytes, sizes and results.
//
//   poll       EOT a1 a2 ETX check                  (5 bytes, host)
//   data       STX a1 a2 payload ETX check          (payload 0..1018, frame at most 1023)
//   empty      EOT                                  (unit: nothing to report)
//   acknowledge ACK or NAK                          (receiver of a data frame)
//   broadcast  a data frame addressed "@@", never acknowledged
// The check byte is the XOR of a1 through ETX.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/com/HResult.h"

namespace zem::pnet {

inline constexpr std::uint8_t STX = 0x02;
inline constexpr std::uint8_t ETX = 0x03;
inline constexpr std::uint8_t EOT = 0x04;
inline constexpr std::uint8_t ACK = 0x06;
inline constexpr std::uint8_t NAK = 0x15;

inline constexpr std::size_t kFrameBufferSize = 1024;
inline constexpr std::size_t kMaxPayload = 1018;
inline constexpr std::size_t kMaxReadCapacity = 1022;  // a capacity above the buffer is cut to this
inline constexpr std::uint32_t kAnswerWaitMs = 1000;
inline constexpr std::uint32_t kResendPauseMs = 10;
inline constexpr int kSendTries = 3;
inline constexpr int kReadTries = 3;

// No ACK after three sends, or no answer at all.
inline constexpr HRESULT PNET_E_NOANSWER = zem::com::Hr(0x80040302u);
// Three bad check bytes in a row.
inline constexpr HRESULT PNET_E_CHECKSUM = zem::com::Hr(0x80040301u);
// A payload of more than kMaxPayload bytes: nothing sent (the platform's bad-length error).
inline constexpr HRESULT PNET_E_TOOLONG = zem::com::Hr(0x80070018u);

// Debug record masks: the link's frames and the line worker's frame order and reconnect
// tries; a unit's broken exchanges.
inline constexpr int kLinkDebugMask = 1;
inline constexpr int kCommDebugMask = 0x80;

// XOR of the bytes (a1 through ETX of a frame).
inline std::uint8_t FrameCheck(const std::uint8_t* bytes, std::size_t count) {
  std::uint8_t x = 0;
  for (std::size_t i = 0; i < count; ++i) x ^= bytes[i];
  return x;
}

}  // namespace zem::pnet
