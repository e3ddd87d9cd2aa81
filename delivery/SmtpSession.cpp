/*
 * Drives one mail conversation over one socket, each command followed by reading its reply.
 * Connect comes first and settles TLS and the capabilities, on which Authenticate relies; then
 * follow MailFrom, Recipient for each address, SendMessage and Quit. ReadResponse keeps the latest
 * reply and fills the error text on a mismatch. No step clears that text, so a tolerated refusal,
 * such as that of EHLO, leaves one behind a successful Connect.
 */
#include "delivery/SmtpSession.h"

#include <string.h>

#include <utility>

#include "common/interfaces/SmtpUnit.h"
#include "delivery/HostIdentity.h"
#include "delivery/SmtpErrorText.h"
#include "delivery/SmtpReply.h"
#include "platform/log/Log.h"

namespace zem::delivery {

namespace {

int ExpectedCode(int state) {
  switch (state) {
    case kStateGreeting:
    case kStateStartTls:
      return 220;
    case kStateQuit:
      return 221;
    case kStateAuthPassword:
      return 235;
    case kStateAuthLogin:
    case kStateAuthUser:
      return 334;
    case kStateData:
    case 4:
      return 354;
    // Covers EHLO and HELO, MAIL FROM, RCPT TO and the end of the message.
    default:
      return 250;
  }
}

}  // namespace

SmtpSession::SmtpSession(const SmtpSettings& settings) : settings_(settings) {
  socket_.SetTimeouts(std::chrono::milliseconds(settings.sendTimeoutMs),
                      std::chrono::milliseconds(settings.replyTimeoutMs));
}

void SmtpSession::ErrorMessage(int state, const std::string& reply) {
  logMessage(LOG_PRI_INFO, "SMTP::error_message in state %d (%s)", state,
             reply.empty() ? "!no response received!" : reply.c_str());
  errorText_ = SmtpReplyDescription(reply).substr(0, kSmtpErrorTextLength);
}

bool SmtpSession::ReadResponse(int state) {
  reply_ = socket_.Receive(kSmtpReplySize);
  // Cleared before the reply is judged, so a refused greeting cannot leave earlier offers
  // standing.
  if (state == kStateHello) capabilities_ = SmtpCapabilities{};
  // An empty or malformed reply has code -1, which no state expects, so it fails like a wrong
  // code.
  bool ok = ReplyCode(reply_) == ExpectedCode(state);
  if (ok && state == kStateHello) capabilities_ = ParseEhloReply(reply_);
  if (!ok) ErrorMessage(state, reply_);
  return ok;
}

// EHLO is tried first because only its reply lists extensions; a server that refuses it gets HELO
// on the same connection.
bool SmtpSession::Hello(const std::string& hostName) {
  socket_.Send("EHLO " + hostName + "\r\n");
  if (ReadResponse(kStateHello)) {
    esmtp_ = true;
    return true;
  }
  socket_.Send("HELO " + hostName + "\r\n");
  if (!ReadResponse(kStateHello)) return false;
  capabilities_ = SmtpCapabilities{};  // a HELO reply offers nothing
  esmtp_ = false;
  return true;
}

HRESULT SmtpSession::Connect(const std::string& server, const std::string& hostName, std::uint16_t port) {
  server_ = server;
  if (FAILED(socket_.Connect(ResolveServerName(server), port))) {
    errorText_ = "Server cannot be connected";
    return SMTP_E_CONNECT;
  }
  if (!ReadResponse(kStateGreeting)) return SMTP_E_CONNECT;
  if (!Hello(hostName)) return SMTP_E_HELO;
  if (!esmtp_ || !capabilities_.startTls) return S_OK;
  socket_.Send("STARTTLS\r\n");
  if (!ReadResponse(kStateStartTls)) return S_OK;  // refused: the conversation goes on in clear
  std::string why;
  if (!socket_.StartTls(server, settings_.caFile, &why)) {
    logMessage(LOG_PRI_ERR, "smtp: TLS with %s failed: %s", server.c_str(), why.c_str());
    errorText_ = ("TLS negotiation failed: " + why).substr(0, kSmtpErrorTextLength);
    // Unlike a refused STARTTLS, this has no way back to clear text: the server has already agreed
    // to switch to TLS.
    socket_.Close();
    return SMTP_E_CONNECT;
  }
  // The capabilities before TLS no longer count (RFC 3207): greet again.
  socket_.Send("EHLO " + hostName + "\r\n");
  // No HELO is tried here; a refusal ends Connect.
  if (!ReadResponse(kStateHello)) return SMTP_E_HELO;
  return S_OK;
}

HRESULT SmtpSession::Authenticate(const std::string& user, const std::string& password, const std::string& sender) {
  if (!esmtp_) return S_OK;
  if (capabilities_.auth == AuthMethod::None) {
    errorText_ = "The server offers no supported authentication method";
    return SMTP_E_AUTH_METHOD;
  }
  // Checked before a method is chosen, so that no method sends credentials over a clear connection
  // unless the settings allow it.
  if (!socket_.IsTls() && !settings_.allowAuthWithoutTls) {
    logMessage(LOG_PRI_ERR, "smtp: %s offers no TLS; AUTH over a connection without TLS is not allowed",
               server_.c_str());
    errorText_ = "AUTH without TLS is not allowed";
    return SMTP_E_AUTH_METHOD;
  }
  switch (capabilities_.auth) {
    case AuthMethod::Login:
      return AuthenticateLogin(user, password);
    case AuthMethod::Plain:
      return AuthenticatePlain(user, password);
    case AuthMethod::Ntlm:
      return AuthenticateNtlm(user, password, sender);
    case AuthMethod::None:
      break;
  }
  return SMTP_E_AUTH_METHOD;
}

void SmtpSession::SendSecretLine(const void* data, std::size_t length) {
  std::string line = coder_.Encode(data, length);
  // The line is a copy of the encoded text, so the coder can be wiped before sending.
  coder_.Wipe();
  line += "\r\n";
  socket_.Send(line);
  ::explicit_bzero(line.data(), line.size());
}

HRESULT SmtpSession::AuthenticateLogin(const std::string& user, const std::string& password) {
  socket_.Send("AUTH LOGIN\r\n");
  if (!ReadResponse(kStateAuthLogin)) return SMTP_E_AUTH;
  SendSecretLine(user.data(), user.size());
  // The password goes out only after the user name has drawn a 334.
  if (!ReadResponse(kStateAuthUser)) return SMTP_E_AUTH;
  SendSecretLine(password.data(), password.size());
  return ReadResponse(kStateAuthPassword) ? S_OK : SMTP_E_AUTH;
}

HRESULT SmtpSession::AuthenticatePlain(const std::string& user, const std::string& password) {
  // Authorization identity, NUL, user name, NUL, password, with the user name serving as both
  // identities. User "u1" and password "pw" make 2 + 1 + 2 + 1 + 2 = 8 bytes.
  std::string credentials = user;
  credentials += '\0';
  credentials += user;
  credentials += '\0';
  credentials += password;
  std::string line = "AUTH PLAIN " + coder_.Encode(credentials.data(), credentials.size()) + "\r\n";
  coder_.Wipe();
  ::explicit_bzero(credentials.data(), credentials.size());
  socket_.Send(line);
  ::explicit_bzero(line.data(), line.size());
  return ReadResponse(kStateAuthPassword) ? S_OK : SMTP_E_AUTH;
}

namespace {

bool HoldsControlCharacter(const std::string& address) {
  // Read as unsigned: where char is signed, the bytes of a UTF-8 address would be negative and
  // count as below 0x20.
  for (const unsigned char c : address)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace

HRESULT SmtpSession::MailFrom(const std::string& sender) {
  if (HoldsControlCharacter(sender)) {
    logMessage(LOG_PRI_WARNING, "smtp: the sender address holds a control character; no mail sent");
    return SMTP_E_MAIL_FROM;
  }
  socket_.Send("MAIL From:<" + sender + ">\r\n");
  return ReadResponse(kStateMailFrom) ? S_OK : SMTP_E_MAIL_FROM;
}

bool SmtpSession::Recipient(const std::string& address) {
  if (HoldsControlCharacter(address)) {
    logMessage(LOG_PRI_WARNING, "smtp: a recipient address holds a control character; not sent");
    return false;
  }
  // Reached only by addresses that passed the check above, so no control character gets into the
  // To list through here.
  recipients_.push_back(address);
  socket_.Send("RCPT TO:<" + address + ">\r\n");
  return ReadResponse(kStateRecipient);
}

HRESULT SmtpSession::SendMessage(MailParts parts) {
  socket_.Send("DATA\r\n");
  if (!ReadResponse(kStateData)) return SMTP_E_DATA;
  // Replaces whatever recipients the caller put into parts.
  parts.recipients = recipients_;
  socket_.Send(BuildMailText(parts));
  // The leading CR LF puts the dot on a line of its own even when the text does not end with a
  // line end.
  socket_.Send("\r\n.\r\n");
  return ReadResponse(kStateMessageEnd) ? S_OK : SMTP_E_DATA;
}

// The socket is closed whatever the server answers. A wrong or missing answer overwrites the error
// text, so the text of an earlier failure must be read before this call.
void SmtpSession::Quit() {
  socket_.Send("QUIT \r\n");
  ReadResponse(kStateQuit);
  socket_.Close();
}

}  // namespace zem::delivery
