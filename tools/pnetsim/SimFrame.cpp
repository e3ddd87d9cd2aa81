/*
 * Builds the simulator's frames and splits the host's byte stream back into messages. Both
 * directions share one check rule: the XOR of everything after the start byte up to and including
 * ETX. HostParser keeps its state between calls, so a frame may arrive in pieces or several in one
 * chunk.
 */
#include "tools/pnetsim/SimFrame.h"

namespace pnetsim {

std::uint8_t Xor(const std::uint8_t* p, std::size_t n) {
  std::uint8_t x = 0;
  while (n--) x ^= *p++;
  return x;
}

Bytes DataFrame(const std::string& address, const Bytes& payload, bool badCheck) {
  Bytes f;
  f.reserve(payload.size() + 5);
  f.push_back(kStx);
  // at() throws if the address is shorter than two characters.
  f.push_back(static_cast<std::uint8_t>(address.at(0)));
  f.push_back(static_cast<std::uint8_t>(address.at(1)));
  for (std::uint8_t b : payload) f.push_back(b);
  f.push_back(kEtx);
  // Starts at index 1 to leave out STX. For address "V1" without payload: 56 ^ 31 ^ 03 = 64 hex.
  std::uint8_t check = Xor(f.data() + 1, f.size() - 1);
  // XOR with a nonzero constant always changes the check, here from 64 to 3E.
  if (badCheck) check ^= 0x5A;
  f.push_back(check);
  return f;
}

Bytes PollFrame(const std::string& address) {
  Bytes f{kEot, static_cast<std::uint8_t>(address.at(0)), static_cast<std::uint8_t>(address.at(1)), kEtx};
  f.push_back(Xor(f.data() + 1, 3));
  return f;
}

void HostParser::Feed(const std::uint8_t* p, std::size_t n, std::vector<HostMessage>* out) {
  constexpr std::size_t kLongest = 1100;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t c = p[i];
    switch (state_) {
      case kIdle:
        if (c == kEot) {
          state_ = kPollBody;
          body_.clear();
        } else if (c == kStx) {
          state_ = kDataBody;
          body_.clear();
        } else {
          HostMessage m;
          m.kind = c == kAck ? HostMessage::kAck : c == kNak ? HostMessage::kNak : HostMessage::kStray;
          m.byte = c;
          out->push_back(m);
        }
        break;
      case kPollBody:
        body_.push_back(c);
        // A poll has a fixed length of two address characters, ETX and check. A wrong one is still
        // reported, with checkOk false.
        if (body_.size() == 4) {
          HostMessage m;
          m.kind = HostMessage::kPoll;
          m.address.assign(body_.begin(), body_.begin() + 2);
          m.checkOk = body_[2] == kEtx && body_[3] == Xor(body_.data(), 3);
          out->push_back(m);
          state_ = kIdle;
        }
        break;
      case kDataBody:
        body_.push_back(c);
        // ETX stays in the body because the check covers it.
        if (c == kEtx) state_ = kDataCheck;
        // An overlong body is dropped without a message, and parsing restarts at the next byte.
        if (body_.size() > kLongest) state_ = kIdle;
        break;
      case kDataCheck: {
        HostMessage m;
        m.kind = HostMessage::kData;
        // Two address characters plus ETX are the least a valid body holds; anything shorter is
        // reported with an empty address and checkOk false.
        if (body_.size() >= 3) {
          m.address.assign(body_.begin(), body_.begin() + 2);
          m.payload.assign(body_.begin() + 2, body_.end() - 1);
        }
        m.checkOk = body_.size() >= 3 && c == Xor(body_.data(), body_.size());
        out->push_back(m);
        state_ = kIdle;
        break;
      }
    }
  }
}

}  // namespace pnetsim
