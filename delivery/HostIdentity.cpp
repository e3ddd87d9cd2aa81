#include "delivery/HostIdentity.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zem::delivery {

std::string LocalHostName() {
  char name[65] = {};
  if (::gethostname(name, 64) != 0) return {};
  return name;
}

std::string DomainOfFullName(std::string_view fullName) {
  const std::size_t dot = fullName.find('.');
  return dot == std::string_view::npos ? std::string() : std::string(fullName.substr(dot + 1));
}

std::string LocalDnsDomain() {
  const std::string host = LocalHostName();
  if (host.empty()) return {};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return DomainOfFullName(host);
  const std::string full = found->ai_canonname ? found->ai_canonname : host;
  freeaddrinfo(found);
  return DomainOfFullName(full);
}

std::string ResolveServerName(const std::string& server) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  if (inet_pton(AF_INET, server.c_str(), &address.sin_addr) != 1) return server;
  char name[NI_MAXHOST];
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&address), sizeof address, name, sizeof name, nullptr, 0,
                  NI_NAMEREQD) != 0)
    return server;
  return name;
}

}  // namespace zem::delivery
