// The simulator's own PNET frame code (kept apart from the host's, so a fault in one is
// not hidden by the same fault in the other).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pnetsim {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kStx = 0x02, kEtx = 0x03, kEot = 0x04, kAck = 0x06, kNak = 0x15;

std::uint8_t Xor(const std::uint8_t* p, std::size_t n);
// STX a1 a2 payload ETX check; badCheck flips the check byte.
Bytes DataFrame(const std::string& address, const Bytes& payload, bool badCheck = false);
Bytes PollFrame(const std::string& address);

// What the host sent, one message at a time.
struct HostMessage {
  enum Kind { kPoll, kData, kAck, kNak, kStray } kind = kStray;
  std::string address;  // poll and data
  Bytes payload;        // data
  bool checkOk = true;  // poll and data
  std::uint8_t byte = 0;  // stray, ack, nak
};

// Splits the host's byte stream into messages.
class HostParser {
 public:
  // Appends every message completed by the bytes.
  void Feed(const std::uint8_t* p, std::size_t n, std::vector<HostMessage>* out);
  void Reset() { state_ = kIdle; body_.clear(); }

 private:
  enum State { kIdle, kPollBody, kDataBody, kDataCheck } state_ = kIdle;
  Bytes body_;
};

}  // namespace pnetsim
