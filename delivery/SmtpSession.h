// SMTP: one conversation with the mail server over a CSocket, state by state. Each step
// sends its command and reads the reply its state expects (ReadResponse); a wrong or
// missing reply fills ErrorText (error_message, logged at priority 6) and the step fails.
//
//   state  after                 expected
//   0      connect (greeting)    220
//   1      EHLO or HELO          250 (the EHLO capabilities are read)
//   2      MAIL FROM             250
//   3      RCPT TO               250
//   6      QUIT                  221
//   7      DATA                  354
//   8      AUTH LOGIN            334 (the prompt's wording is not checked: servers write
//   9      user name             334  "Username:", "User Name\0", "Password\0", ...)
//   10     password, AUTH PLAIN  235
//   11     end of message data   250
//   12     STARTTLS              220
//
// Whenever the server offers STARTTLS the connection turns TLS after EHLO and EHLO is
// sent again; AUTH goes over a connection without TLS only when the settings allow it.
// Nothing sent for AUTH is ever logged.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "delivery/Base64Coder.h"
#include "delivery/MailMessage.h"
#include "delivery/MailSocket.h"
#include "delivery/SmtpCapabilities.h"
#include "delivery/SmtpSettings.h"
#include "platform/com/HResult.h"

namespace zem::delivery {

enum SmtpState : int {
  kStateGreeting = 0,
  kStateHello = 1,
  kStateMailFrom = 2,
  kStateRecipient = 3,
  kStateQuit = 6,
  kStateData = 7,
  kStateAuthLogin = 8,
  kStateAuthUser = 9,
  kStateAuthPassword = 10,
  kStateMessageEnd = 11,
  kStateStartTls = 12,
};

inline constexpr std::size_t kSmtpReplySize = 4096;
inline constexpr std::size_t kSmtpErrorTextLength = 511;

class SmtpSession {
 public:
  explicit SmtpSession(const SmtpSettings& settings);

  // Socket, greeting, EHLO (else HELO), STARTTLS when offered. server: as configured; the
  // socket goes to its resolved name (ResolveServerName), the server's certificate must
  // name it as configured. 0x80040D0B: no connection,
  // no greeting or a failed TLS negotiation; 0x80040D0C: neither EHLO nor HELO accepted.
  HRESULT Connect(const std::string& server, const std::string& hostName, std::uint16_t port);
  // S_OK at once after HELO. 0x80040D06: no usable method (or no TLS and AUTH without it
  // not allowed); 0x80040D05: refused.
  HRESULT Authenticate(const std::string& user, const std::string& password, const std::string& sender);
  // An address holding a control character (CR, LF, ...) is not sent: it could end the
  // command and start another. MailFrom then fails, Recipient counts it as refused.
  HRESULT MailFrom(const std::string& sender);
  // True when the server accepted the recipient; every recipient tried joins the To list.
  bool Recipient(const std::string& address);
  // DATA, the message of MailText (parts' recipients are the To list), the end mark.
  // 0x80040D04 when DATA or the message is refused.
  HRESULT SendMessage(MailParts parts);
  void Quit();

  const std::string& ErrorText() const { return errorText_; }
  bool Esmtp() const { return esmtp_; }
  bool Tls() const { return socket_.IsTls(); }
  AuthMethod Method() const { return capabilities_.auth; }

 private:
  bool Hello(const std::string& hostName);
  bool ReadResponse(int state);
  void ErrorMessage(int state, const std::string& reply);
  HRESULT AuthenticateLogin(const std::string& user, const std::string& password);
  HRESULT AuthenticatePlain(const std::string& user, const std::string& password);
  HRESULT AuthenticateNtlm(const std::string& user, const std::string& password, const std::string& sender);
  // Sends the base64 of the bytes and CR LF; the coder and the line are wiped afterwards.
  void SendSecretLine(const void* data, std::size_t length);

  SmtpSettings settings_;
  CSocket socket_;
  Base64Coder coder_;
  std::string server_;
  std::string reply_;
  std::string errorText_;
  std::vector<std::string> recipients_;
  SmtpCapabilities capabilities_;
  bool esmtp_ = false;
};

}  // namespace zem::delivery
