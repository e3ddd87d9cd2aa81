// What the server's EHLO reply offers: STARTTLS and the AUTH method to use. Every line of
// the reply is read, the last one included, in both the "AUTH LOGIN PLAIN" and the
// "AUTH=LOGIN" form. The method is chosen by the words of the AUTH lines in their order:
// the first word that names one decides, a word containing PLAIN giving PLAIN, else one
// containing LOGIN giving LOGIN, else one containing NTLM giving NTLM (case ignored).
#pragma once

#include <string_view>

namespace zem::delivery {

// The values of SMTP::AuthMethod.
enum class AuthMethod : int { None = 0, Login = 1, Ntlm = 2, Plain = 3 };

struct SmtpCapabilities {
  AuthMethod auth = AuthMethod::None;
  bool startTls = false;
};

SmtpCapabilities ParseEhloReply(std::string_view reply);

}  // namespace zem::delivery
