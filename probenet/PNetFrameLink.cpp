#include "probenet/PNetFrameLink.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/StrictTickDeadline.h"
#include "platform/log/Log.h"

namespace zem::pnet {
int CPNetFrameLink::ReadByte(std::uint8_t* byte, std::uint32_t maxWaitMs) {
  std::size_t got = 0;
  if (!transport_->Read(byte, 1, &got, maxWaitMs)) return -1;
  return got ? 1 : 0;
}

bool CPNetFrameLink::WriteAll(const std::uint8_t* bytes, std::size_t count, std::size_t* written) {
  std::size_t n = 0;
  const bool ok = transport_->Write(bytes, count, &n);
  if (written) *written = n;
  return ok;
}

HRESULT CPNetFrameLink::SendPoll(const char* address, bool log) {
  if (!address) return E_INVALIDARG;
  std::uint8_t poll[5] = {EOT, static_cast<std::uint8_t>(address[0]), static_cast<std::uint8_t>(address[1]), ETX, 0};
  poll[4] = FrameCheck(poll + 1, 3);
  if (log) debugMessage(kLinkDebugMask, "poll: [%c%c]", address[0], address[1]);
  request_ = AnswerLengths::Key(address, 0);
  return WriteAll(poll, sizeof poll, nullptr) ? S_OK : PNET_E_TRANSPORT;
}

HRESULT CPNetFrameLink::SendFrame(const void* payload, std::size_t length, std::size_t* sent, const char* address) {
  if (sent) *sent = 0;
  if (!payload || !address) return E_INVALIDARG;
  if (length > kMaxPayload) return PNET_E_TOOLONG;

  frame_[0] = STX;
  frame_[1] = static_cast<std::uint8_t>(address[0]);
  frame_[2] = static_cast<std::uint8_t>(address[1]);
  std::memcpy(frame_ + 3, payload, length);
  frame_[3 + length] = ETX;
  frame_[4 + length] = FrameCheck(frame_ + 1, length + 3);
  const std::size_t frameLength = length + 5;
  const std::string text(reinterpret_cast<const char*>(frame_ + 1), std::min<std::size_t>(length + 2, 45));
  const bool broadcast = address[0] == '@' || address[1] == '@';
  request_ = broadcast ? 0 : AnswerLengths::Key(address, length ? frame_[3] : 0xFF);

  LinkClock& clock = Clock();
  transport_->ReadAhead(0);  // the acknowledge is one byte
  std::uint32_t wroteAt = clock.Now();
  std::size_t written = 0;
  if (!WriteAll(frame_, frameLength, &written)) return PNET_E_TRANSPORT;
  for (int send = 1;; ++send) {
    debugMessage(kLinkDebugMask, "sent: ]%s[ [%u]", text.c_str(), clock.Now() - wroteAt);
    if (broadcast) {
      if (sent) *sent = written - 5;
      return S_OK;
    }
    StrictTickDeadline deadline;
    deadline.StartAt(clock.Now(), kAnswerWaitMs);
    for (std::uint32_t now = clock.Now(); !deadline.ExpiredAt(now); now = clock.Now()) {
      std::uint8_t c = 0;
      const int r = ReadByte(&c, deadline.RemainingAt(now));
      if (r < 0) return PNET_E_TRANSPORT;
      if (r == 0) continue;
      if (c == ACK) {
        if (sent) *sent = written - 5;
        return S_OK;
      }
      if (c == NAK) break;
      logMessage(LOG_PRI_WARNING, "unknown ACK char: %x", c);
    }
    clock.Sleep(kResendPauseMs);
    if (send == kSendTries) break;
    wroteAt = clock.Now();
    if (!WriteAll(frame_, frameLength, &written)) return PNET_E_TRANSPORT;
  }
  logMessage(LOG_PRI_WARNING, "3 times no ACK from %c%c", address[0], address[1]);
  return PNET_E_NOANSWER;
}

std::size_t CPNetFrameLink::Announce(std::size_t stored, const std::optional<std::size_t>& forecast) const {
  // The rest of a frame as long as the forecast, its check byte too: the reader then
  // wakes once for the whole rest of the frame.
  if (forecast && stored < *forecast + 3) return std::min(*forecast + 4 - stored, kMaxForecastAhead);
  // Bytes certain to come: a1 a2 ETX check after STX, ETX check in the payload. One more
  // is announced in the payload, so a slow line wakes the reader every three characters
  // there and the frame's end is seen at most one character late.
  return stored < 2 ? 4 - stored : 3;
}

std::size_t CPNetFrameLink::AnnounceAnswer(const std::optional<std::size_t>& forecast,
                                           const std::optional<std::size_t>& gap) const {
  if (!forecast || !gap) return 0;
  return 1 + Announce(0, forecast);
}

HRESULT CPNetFrameLink::ReadFrame(char* buffer, std::size_t capacity, std::size_t* length, char* address) {
  if (length) *length = 0;
  if (address) address[0] = address[1] = 0;
  if (!buffer || capacity == 0) return E_INVALIDARG;
  std::memset(buffer, 0, capacity);
  if (capacity > kFrameBufferSize) capacity = kMaxReadCapacity;
  // The frame buffer holds the stored bytes and ETX.
  capacity = std::min(capacity, kFrameBufferSize - 1);

  // No announcement outlives the frame, whichever way the read ends.
  struct AheadReset {
    IPNetTransport* transport;
    ~AheadReset() { transport->ReadAhead(0); }
  } aheadReset{transport_};

  const std::optional<std::size_t> forecast = request_ ? answers_.Forecast(request_) : std::nullopt;
  const std::optional<std::size_t> gap = request_ ? answers_.NextGap(request_) : std::nullopt;
  std::optional<std::size_t> gapSeen;  // before this answer
  LinkClock& clock = Clock();
  for (int attempt = 1; attempt <= kReadTries; ++attempt) {
    StrictTickDeadline deadline;
    deadline.StartAt(clock.Now(), kAnswerWaitMs);
    bool started = false;
    bool complete = false;
    std::size_t stored = 0;
    for (std::uint32_t now = clock.Now(); !deadline.ExpiredAt(now); now = clock.Now()) {
      // The first answer is slept through from the request on, when its unit is known.
      if (started)
        transport_->ReadAhead(Announce(stored, forecast));
      else if (const std::size_t answer = attempt == 1 ? AnnounceAnswer(forecast, gap) : 0)
        transport_->ReadAhead(answer, std::min(*gap, kMaxForecastAhead * 16));
      else
        transport_->ReadAhead(0);
      std::uint8_t c = 0;
      const int r = ReadByte(&c, deadline.RemainingAt(now));
      if (r < 0) return PNET_E_TRANSPORT;
      if (r == 0) continue;
      if (!started) {
        if (c == EOT) return S_OK;  // the empty answer; an EOT inside a frame is data
        if (c == STX) {
          if (attempt == 1) gapSeen = transport_->GapAfterWrite();
          started = true;
          deadline.StartAt(clock.Now(), kAnswerWaitMs);
        } else {
          logMessage(LOG_PRI_WARNING, "unexpected char [%02X]", c);
        }
        continue;
      }
      if (c == ETX) {
        frame_[stored++] = c;
        complete = true;
        break;
      }
      if (stored >= capacity) {
        logMessage(LOG_PRI_WARNING, "too long frame from %c%c", frame_[0], frame_[1]);
        return E_FAIL;
      }
      frame_[stored++] = c;
    }
    if (!started) return attempt == 1 ? PNET_E_NOANSWER : E_FAIL;
    // A frame shorter than its address (STX ETX, STX a1 ETX) is as incomplete as one
    // without ETX.
    if (!complete || stored < 3) {
      logMessage(LOG_PRI_WARNING, "no frame in time");
      const std::string so_far(reinterpret_cast<const char*>(frame_), stored);
      logMessage(LOG_PRI_WARNING, "]%s ...[%u]", so_far.c_str(), static_cast<unsigned>(stored));
      return E_FAIL;
    }

    const std::uint8_t computed = FrameCheck(frame_, stored);
    transport_->ReadAhead(0);
    std::uint8_t received = 0;
    const int r = ReadByte(&received, kAnswerWaitMs);
    if (r < 0) return PNET_E_TRANSPORT;
    const bool good = r == 1 && received == computed;
    if (!good) logMessage(LOG_PRI_WARNING, "bad checksum %02x, shd %02x", received, computed);
    // The third bad frame is still ACKed, so that the unit stops repeating it.
    std::uint8_t reply = good || attempt == kReadTries ? ACK : NAK;
    if (!good && attempt == kReadTries)
      logMessage(LOG_PRI_WARNING, "ACK to %c%c after a bad checksum, frame [%c] dropped", frame_[0], frame_[1],
                 stored > 3 ? frame_[2] : ' ');
    if (!WriteAll(&reply, 1, nullptr)) return PNET_E_TRANSPORT;
    if (good) {
      const std::size_t payload = stored - 3;
      std::memcpy(buffer, frame_ + 2, payload);
      if (length) *length = payload;
      // Kept for the request's next answer, when the unit asked gave it.
      const auto kind = static_cast<std::uint8_t>(request_);
      if (request_ && AnswerLengths::Key(reinterpret_cast<const char*>(frame_), kind) == request_)
        answers_.Record(request_, payload, gapSeen);
      if (address) {
        address[0] = static_cast<char>(frame_[0]);
        address[1] = static_cast<char>(frame_[1]);
      }
      const std::string shown(reinterpret_cast<const char*>(frame_), stored - 1);
      debugMessage(kLinkDebugMask, "read: ]%s[", shown.c_str());
      return S_OK;
    }
  }
  logMessage(LOG_PRI_WARNING, "max NAK to %c%c", frame_[0], frame_[1]);
  return PNET_E_CHECKSUM;
}

}  // namespace zem::pnet
