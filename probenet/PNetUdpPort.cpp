/*
 * Carries probe frames over one non-blocking IPv4 UDP socket and keeps a table from two-character
 * unit addresses to IP addresses. Write looks its destination up there and broadcasts when it
 * finds none; Read fills the table from the senders of STX frames that pass the subnet check. Open
 * comes first, because it loads the own address, the mask and the pinned peers both paths depend
 * on. IP addresses are held in host byte order, with 0 meaning none, and are converted at the
 * socket calls.
 */
#include "probenet/PNetUdpPort.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/log/Log.h"
#include "probenet/PNetFrame.h"
#include "probenet/PNetSettings.h"

namespace zem::pnet {
namespace {

// Packs the two address characters into one map key, first character high: "01" gives 0x3031.
std::uint16_t KeyOf(const std::uint8_t* address) {
  return static_cast<std::uint16_t>((address[0] << 8) | address[1]);
}

// The first IPv4 address of the local host name.
std::uint32_t HostNameAddress() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return 0;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* list = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &list) != 0 || !list) return 0;
  const std::uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr.s_addr);
  ::freeaddrinfo(list);
  return a;
}

// The mask of the interface that holds the address; 0 when none does.
std::uint32_t MaskOf(std::uint32_t address) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return 0;
  std::uint32_t mask = 0;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // Entries can lack an address or a mask, so both pointers are checked before the family is
    // read.
    if (!i->ifa_addr || !i->ifa_netmask || i->ifa_addr->sa_family != AF_INET) continue;
    if (ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr) != address) continue;
    mask = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr.s_addr);
    break;
  }
  ::freeifaddrs(list);
  return mask;
}

sockaddr_in SocketAddress(std::uint32_t address, std::uint16_t port) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(address);
  sa.sin_port = htons(port);
  return sa;
}

}  // namespace

std::string DottedAddress(std::uint32_t address) {
  in_addr a{htonl(address)};
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

// Text that does not parse gives 0, which callers treat as no address: a bad Netmask falls back to
// the default mask and a bad Peers entry is skipped.
std::uint32_t ParseAddress(const std::string& text) {
  in_addr a{};
  return ::inet_pton(AF_INET, text.c_str(), &a) == 1 ? ntohl(a.s_addr) : 0;
}

void CPNetUdpPort::ReadOwnAddress() {
  const auto configured = ReadSettingString("Address");
  own_ = configured ? ParseAddress(*configured) : HostNameAddress();
  const auto mask = ReadSettingString("Netmask");
  // MaskOf searches by own_, so the own address has to be settled before the mask.
  mask_ = mask ? ParseAddress(*mask) : MaskOf(own_);
  if (mask_ == 0) mask_ = 0xFFFFFF00u;
  logMessage(LOG_PRI_INFO, "pnethub: net: %s/%s", DottedAddress(own_).c_str(), DottedAddress(mask_).c_str());
}

HRESULT CPNetUdpPort::Open(const char* /*name*/, std::uint32_t readTimeoutMs) {
  Close();
  readTimeoutMs_ = readTimeoutMs;
  speed_ = ReadSettingDword("Speed").value_or(kDefaultSpeed);
  peerPort_ = static_cast<std::uint16_t>(ReadSettingDword("PeerPort").value_or(kPNetUdpPort));
  const auto port = static_cast<std::uint16_t>(ReadSettingDword("Port").value_or(kPNetUdpPort));
  ReadOwnAddress();
  pinned_.clear();
  for (const auto& [unit, ip] : ReadSettingStrings("Peers")) {
    const std::uint32_t a = ParseAddress(ip);
    // A pin needs a value name of exactly two characters, since KeyOf reads two bytes.
    if (unit.size() == 2 && a != 0) pinned_[KeyOf(reinterpret_cast<const std::uint8_t*>(unit.data()))] = a;
  }
  // Has to follow the loading of pinned_, which it copies into the peer table.
  ClearPeers();

  // Bound to the configured adapter's address only, so nothing else is heard.
  const auto bindText = ReadSettingString("BindAddress");
  const std::uint32_t bindAddress = bindText ? ParseAddress(*bindText) : own_;
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  int on = 1;
  const sockaddr_in local = SocketAddress(bindAddress, port);
  if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
      ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    logMessage(LOG_PRI_ERR, "pnethub: cannot create socket. error %d", errno);
    if (fd_ >= 0) ::close(fd_);
    // With -1 back in place, Read and Write fail at once instead of using a closed descriptor.
    fd_ = -1;
    return E_FAIL;
  }
  return S_OK;
}

int CPNetUdpPort::Close() {
  // The exchange hands the descriptor to one caller only, so a repeated Close finds -1 and closes
  // nothing.
  const int fd = fd_.exchange(-1);
  if (fd >= 0) ::close(fd);
  rxPos_ = rxEnd_ = 0;
  return 0;
}

// Forgets what was learned but keeps the pins; until a unit answers again, frames to an unpinned
// one are broadcast.
void CPNetUdpPort::ClearPeers() {
  peers_ = pinned_;
  lastSender_ = 0;
}

void CPNetUdpPort::AddressChanged() {
  logMessage(LOG_PRI_INFO, "pnethub: ADDRESS_LIST_CHANGE");
  ClearPeers();
  ReadOwnAddress();
}

std::uint32_t CPNetUdpPort::PeerOf(const char* address) const {
  const auto it = peers_.find(KeyOf(reinterpret_cast<const std::uint8_t*>(address)));
  return it == peers_.end() ? 0 : it->second;
}

// Refuses the port's own broadcasts coming back and senders outside the subnet. The XOR leaves the
// differing bits: under mask 0xFFFFFF00 a sender differing in the last byte alone passes, one
// differing in the third byte does not.
bool CPNetUdpPort::Accepts(std::uint32_t sender) const {
  return sender != own_ && sender != BroadcastAddress() && ((own_ ^ sender) & mask_) == 0;
}

bool CPNetUdpPort::Learn(std::uint32_t sender, const std::uint8_t* data, std::size_t size) {
  // Cleared first, so that after a dropped frame no reply goes to an earlier sender.
  lastSender_ = 0;
  // Only a frame with STX and both address characters can teach a peer; other data just sets
  // lastSender_.
  if (size >= 3 && data[0] == STX) {
    const std::uint16_t key = KeyOf(data + 1);
    const auto pin = pinned_.find(key);
    const auto known = peers_.find(key);
    if (pin != pinned_.end() && pin->second != sender) {
      logMessage(LOG_PRI_WARNING, "pnethub: [%c%c] answers from %s, pinned to %s: dropped", data[1], data[2],
                 DottedAddress(sender).c_str(), DottedAddress(pin->second).c_str());
      return false;
    }
    if (known == peers_.end()) {
      peers_[key] = sender;
    } else if (known->second != sender) {
      // The first learned address stays in the table until ClearPeers; the new sender is logged
      // and its frame still accepted.
      logMessage(LOG_PRI_WARNING, "pnethub: [%c%c] answers from %s, learned from %s", data[1], data[2],
                 DottedAddress(sender).c_str(), DottedAddress(known->second).c_str());
    }
  }
  lastSender_ = sender;
  return true;
}

bool CPNetUdpPort::Read(std::uint8_t* buffer, std::size_t wanted, std::size_t* got, std::uint32_t maxWaitMs) {
  *got = 0;
  // The rest of the last datagram is served before the socket is touched, so a frame can be taken
  // in pieces: of 10 bytes, a Read of 4 leaves 6 for the next call.
  if (rxPos_ < rxEnd_) {
    const std::size_t n = std::min(wanted, rxEnd_ - rxPos_);
    std::memcpy(buffer, rx_ + rxPos_, n);
    rxPos_ += n;
    *got = n;
    return true;
  }
  if (fd_ < 0) return false;
  const int revents = Clock().WaitReadable(fd_, std::min(readTimeoutMs_, maxWaitMs));
  if (revents == 0) return true;
  if (revents < 0 || !(revents & POLLIN)) return false;
  sockaddr_in from{};
  socklen_t fromLength = sizeof from;
  // MSG_TRUNC: the datagram's own length, also when it does not fit.
  const ssize_t n = ::recvfrom(fd_, rx_, sizeof rx_, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
  // A wake-up without a datagram counts as nothing received, not as a transport failure.
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  const std::uint32_t sender = ntohl(from.sin_addr.s_addr);
  // A datagram is one frame: one longer than the frame buffer is dropped whole, so that
  // no part of it is read as the start of the next frame.
  if (static_cast<std::size_t>(n) > sizeof rx_) {
    logMessage(LOG_PRI_WARNING, "pnethub: datagram of %u bytes from %s dropped, longer than a frame",
               static_cast<unsigned>(n), DottedAddress(sender).c_str());
    return true;
  }
  // Accepts runs first, so a foreign sender changes neither the peer table nor lastSender_. A
  // refused datagram looks to the caller like a time-out: true with *got at 0.
  if (!Accepts(sender) || !Learn(sender, rx_, static_cast<std::size_t>(n))) return true;
  rxPos_ = 0;
  rxEnd_ = static_cast<std::size_t>(n);
  const std::size_t take = std::min(wanted, rxEnd_);
  std::memcpy(buffer, rx_, take);
  rxPos_ = take;
  *got = take;
  return true;
}

bool CPNetUdpPort::Write(const std::uint8_t* buffer, std::size_t count, std::size_t* written) {
  if (written) *written = 0;
  if (fd_ < 0 || count == 0) return false;
  std::uint32_t to = 0;
  // Frames starting with STX or EOT name their unit in bytes 1 and 2. Anything else, or a shorter
  // buffer, carries no address and goes to whoever sent the last accepted datagram.
  if ((buffer[0] == STX || buffer[0] == EOT) && count >= 3) {
    const auto it = peers_.find(KeyOf(buffer + 1));
    if (it != peers_.end()) to = it->second;
  } else {
    to = lastSender_;
  }
  // Reached for a unit not yet learned or when there is no last sender; the broadcast lets the
  // unit answer and so be learned.
  if (to == 0) to = BroadcastAddress();
  const sockaddr_in dest = SocketAddress(to, peerPort_);
  const ssize_t n = ::sendto(fd_, buffer, count, 0, reinterpret_cast<const sockaddr*>(&dest), sizeof dest);
  if (n < 0) return false;
  if (written) *written = static_cast<std::size_t>(n);
  if (speed_ != 0) Clock().Sleep(static_cast<std::uint32_t>((count * 10) / speed_) * 1000 + 20);
  return static_cast<std::size_t>(n) == count;
}

}  // namespace zem::pnet
