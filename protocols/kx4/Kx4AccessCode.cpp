/*
 * Computes and replaces the 16-bit code that a request is compared with. Renew fills it with
 * random bits, while Challenge overwrites it with a mix of the client's value, a freshly drawn
 * number and the settings, and hands back only that number. The settings are read at each
 * challenge, so a change counts from the next one.
 */
#include "protocols/kx4/Kx4AccessCode.h"

#include <openssl/rand.h>

#include "platform/log/Log.h"
#include "platform/os/Tick.h"

namespace zem::protocols {
namespace {

std::uint16_t RotateLeft16(std::uint16_t value, unsigned bits) {
  bits %= 16;
  if (bits == 0) return value;
  return static_cast<std::uint16_t>((value << bits) | (value >> (16 - bits)));
}

}  // namespace

// With client 0x1234, challenge 1, secret 0x00FF, rotation 4 and constant 2, the XOR gives 0x12CB,
// rotated 0x2CB1; adding 1 and rotating gives 0xCB22, and the result is 0xCB24.
std::uint16_t MixAccessCode(std::uint16_t client, std::uint16_t challenge, const Kx4AccessSettings& settings) {
  std::uint16_t v = RotateLeft16(static_cast<std::uint16_t>(client ^ settings.secret), settings.rotation);
  v = RotateLeft16(static_cast<std::uint16_t>(v + challenge), settings.rotation);
  return static_cast<std::uint16_t>(v + settings.constant);
}

bool DrawRandom16(std::uint16_t* value) {
  unsigned char bytes[2];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
  *value = static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
  return true;
}

Kx4AccessCode::Kx4AccessCode() { Renew(); }

void Kx4AccessCode::Renew() {
  // Without the generator no code is valid until the next challenge.
  valid_ = DrawRandom16(&code_);
}

std::optional<std::uint16_t> Kx4AccessCode::Challenge(std::uint16_t client, const std::string& peer) {
  const std::uint32_t now = zem::os::GetTickCount();
  const bool samePeer = peer == lastPeer_ && !lastPeer_.empty();
  // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFFB to 5 is 10. An
  // interval of 0 turns the limit off.
  if (samePeer && settings_.challengeIntervalMs != 0 && now - lastChallengeTick_ < settings_.challengeIntervalMs) {
    if (!refusalLogged_)
      logWMessage(LOG_PRI_WARNING, "kx4: access challenge from %s refused: too frequent", peer.c_str());
    refusalLogged_ = true;
    return std::nullopt;
  }
  std::uint16_t challenge = 0;
  if (!DrawRandom16(&challenge)) {
    logWMessage(LOG_PRI_ERR, "kx4: access challenge from %s refused: no random source", peer.c_str());
    return std::nullopt;
  }
  // Recorded only once a number was drawn, so refused attempts do not lengthen the wait.
  lastPeer_ = peer;
  lastChallengeTick_ = now;
  refusalLogged_ = false;
  code_ = MixAccessCode(client, challenge, settings_);
  valid_ = true;
  logWMessage(LOG_PRI_NOTICE, "kx4: access challenge from %s", peer.c_str());
  return challenge;
}

}  // namespace zem::protocols
