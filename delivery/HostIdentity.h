// The names the mail client gives of its own host: the host name for EHLO (gethostname,
// at most 64 bytes, empty when it fails) and the DNS domain for the sender address: the
// part of the host's full name (its canonical name from the resolver) after the first
// ".", empty when the full name has none.
#pragma once

#include <string>
#include <string_view>

namespace zem::delivery {

std::string LocalHostName();
std::string LocalDnsDomain();
std::string DomainOfFullName(std::string_view fullName);

// The server text as the client connects to it: an IPv4 address whose reverse look-up
// gives a name is replaced by that name; anything else is kept. Not for the certificate
// check, which takes the server as configured.
std::string ResolveServerName(const std::string& server);

}  // namespace zem::delivery
