// The kx4 access code: the 16-bit value a protected command must carry. A client asks
// for a challenge ('A' with its own 4 hex digits h); the engine draws r, keeps
// MixAccessCode(h, r) as the code and answers r. The code and r come from the system's
// cryptographic generator; challenges of one connection are rate-limited.
//
//   MixAccessCode(h, r) = rotl(rotl(h ^ secret, n) + r, n) + constant   (all mod 2^16)
//
// The owner (the command processor, on the engine's worker) renews the code after every
// group-2 command, so a computed code serves one of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "protocols/kx4/Kx4Settings.h"

namespace zem::protocols {

std::uint16_t MixAccessCode(std::uint16_t client, std::uint16_t challenge, const Kx4AccessSettings& settings);

// 16 bits from the cryptographic generator; false when it has none to give.
bool DrawRandom16(std::uint16_t* value);

class Kx4AccessCode {
 public:
  // A random code from the start.
  Kx4AccessCode();

  void SetSettings(const Kx4AccessSettings& settings) { settings_ = settings; }
  const Kx4AccessSettings& Settings() const { return settings_; }

  // The challenge r for the client's value h from the peer, the code set to the mix;
  // nothing (code kept) when the peer's previous challenge was too recent or the
  // generator failed. Each answered challenge is logged with the peer.
  std::optional<std::uint16_t> Challenge(std::uint16_t client, const std::string& peer);
  // A fresh random code; while the generator fails, no code matches.
  void Renew();
  bool Matches(std::uint32_t code) const { return valid_ && code == code_; }

 private:
  Kx4AccessSettings settings_;
  std::uint16_t code_ = 0;
  bool valid_ = false;
  std::string lastPeer_;
  std::uint32_t lastChallengeTick_ = 0;
  bool refusalLogged_ = false;
};

}  // namespace zem::protocols
