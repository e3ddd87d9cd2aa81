// CPNetUdpPort: the UDP transport. Frames go to the unit's learned (or pinned) IP
// address, or to the subnet broadcast address while none is known; one-byte replies go
// to the last sender. Only senders inside the own subnet, other than the own and the
// broadcast address, are heard. After every datagram the port pauses as long as the
// bytes would take on a serial line at Speed baud, so units behind a serial bridge keep
// their timing. Settings: probenet/PNetSettings.h.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "probenet/LinkClock.h"
#include "probenet/PNetTransport.h"

namespace zem::pnet {

inline constexpr std::uint16_t kPNetUdpPort = 3200;
inline constexpr std::uint32_t kDefaultSpeed = 9600;

// Dotted text of a host-order IPv4 address, and back (0 for bad text).
std::string DottedAddress(std::uint32_t address);
std::uint32_t ParseAddress(const std::string& text);

class CPNetUdpPort final : public IPNetTransport {
 public:
  explicit CPNetUdpPort(LinkClock* clock = nullptr) : clock_(clock) {}
  ~CPNetUdpPort() override { Close(); }
  CPNetUdpPort(const CPNetUdpPort&) = delete;
  CPNetUdpPort& operator=(const CPNetUdpPort&) = delete;

  HRESULT Open(const char* name, std::uint32_t readTimeoutMs) override;
  int Close() override;
  bool Recover() override { return true; }
  bool Write(const std::uint8_t* buffer, std::size_t count, std::size_t* written) override;
  bool Read(std::uint8_t* buffer, std::size_t wanted, std::size_t* got, std::uint32_t maxWaitMs) override;

  // Forgets every learned peer (pinned ones stay) and the last sender: at the start of a
  // discovery.
  void ClearPeers();
  // The console's addresses changed: clear the peers and read the own address again.
  void AddressChanged();

  std::uint32_t OwnAddress() const { return own_; }
  std::uint32_t Netmask() const { return mask_; }
  std::uint32_t BroadcastAddress() const { return (own_ & mask_) | ~mask_; }
  std::uint32_t Speed() const { return speed_; }
  // The IP address frames for this unit address go to (0: none known).
  std::uint32_t PeerOf(const char* address) const;

 private:
  LinkClock& Clock() const { return clock_ ? *clock_ : GetLinkClock(); }
  void ReadOwnAddress();
  bool Accepts(std::uint32_t sender) const;
  // Learns from an accepted datagram; false when it must be dropped (a pinned unit
  // address from another IP).
  bool Learn(std::uint32_t sender, const std::uint8_t* data, std::size_t size);

  LinkClock* clock_;
  std::atomic<int> fd_{-1};  // closed from another thread to unblock a stopping worker
  std::uint32_t readTimeoutMs_ = 1000;
  std::uint32_t speed_ = kDefaultSpeed;
  std::uint32_t own_ = 0;
  std::uint32_t mask_ = 0xFFFFFF00u;
  std::uint16_t peerPort_ = kPNetUdpPort;
  std::uint8_t rx_[1024] = {};
  std::size_t rxPos_ = 0;
  std::size_t rxEnd_ = 0;
  std::map<std::uint16_t, std::uint32_t> peers_;
  std::map<std::uint16_t, std::uint32_t> pinned_;
  std::uint32_t lastSender_ = 0;
};

}  // namespace zem::pnet
