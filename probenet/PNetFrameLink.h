// The frame link of one PNET interface: sends polls and data frames, reads answers with
// the acknowledge handshake, over one transport. Called with the interface's link lock
// held; it keeps no frame across calls, only the lengths of the units' last answers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "probenet/AnswerLengths.h"
#include "probenet/LinkClock.h"
#include "probenet/PNetFrame.h"
#include "probenet/PNetTransport.h"

namespace zem::pnet {

class CPNetFrameLink {
 public:
  // The transport is not owned. clock nullptr: the process's link clock.
  explicit CPNetFrameLink(IPNetTransport* transport, LinkClock* clock = nullptr)
      : transport_(transport), clock_(clock) {}

  // EOT a1 a2 ETX check; no acknowledge is awaited. log: debug record "poll: [a1a2]".
  HRESULT SendPoll(const char* address, bool log);
  // One data frame, sent up to three times until the unit ACKs (broadcasts: once).
  // S_OK, PNET_E_NOANSWER, PNET_E_TOOLONG (nothing sent), E_INVALIDARG, PNET_E_TRANSPORT.
  HRESULT SendFrame(const void* payload, std::size_t length, std::size_t* sent, const char* address);
  HRESULT SendBroadcast(const void* payload, std::size_t length, std::size_t* sent) {
    return SendFrame(payload, length, sent, "@@");
  }
  // One answer: the payload into buffer (cleared first), its length and the unit's
  // address. An EOT before a frame starts is the empty answer (S_OK, length 0). The
  // capacity counts a1 a2 and the payload; above the frame buffer it is cut to 1022.
  // S_OK, PNET_E_NOANSWER, PNET_E_CHECKSUM, E_FAIL (incomplete or too long),
  // E_INVALIDARG, PNET_E_TRANSPORT.
  HRESULT ReadFrame(char* buffer, std::size_t capacity, std::size_t* length, char* address);

 private:
  LinkClock& Clock() const { return clock_ ? *clock_ : GetLinkClock(); }
  // One byte within the deadline's rest: 1 read, 0 nothing yet, -1 transport failed.
  int ReadByte(std::uint8_t* byte, std::uint32_t maxWaitMs);
  bool WriteAll(const std::uint8_t* bytes, std::size_t count, std::size_t* written);
  // The bytes to announce to the transport with stored bytes of the frame after STX.
  std::size_t Announce(std::size_t stored, const std::optional<std::size_t>& forecast) const;
  // Before an answer starts: STX and the rest of a frame as long as the forecast, 0 unless
  // the silence before it (gap) is known too.
  std::size_t AnnounceAnswer(const std::optional<std::size_t>& forecast, const std::optional<std::size_t>& gap) const;

  // Bounds how far an answer is slept through on its forecast: a shorter answer than
  // forecast is seen at most this many characters late (and a unit answering sooner than
  // before, at most as many more).
  static constexpr std::size_t kMaxForecastAhead = 24;

  IPNetTransport* transport_;
  LinkClock* clock_;
  std::uint8_t frame_[kFrameBufferSize] = {};
  // The request that the next answer belongs to (0: none), and its answers so far.
  std::uint32_t request_ = 0;
  AnswerLengths answers_;
};

}  // namespace zem::pnet
