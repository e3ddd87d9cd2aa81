// AUTH NTLM through GNU libntlm, whose message records have the layouts the exchange
// relies on: a 1060-byte negotiate record (its message the first n + 32 bytes, n its
// last 4 bytes), a 1076-byte challenge record and a 1092-byte authenticate record (its
// message the first n + 64 bytes).
#include <ntlm.h>
#include <string.h>

#include <algorithm>
#include <cstring>

#include "common/interfaces/SmtpUnit.h"
#include "delivery/SmtpReply.h"
#include "delivery/SmtpSession.h"

namespace zem::delivery {

static_assert(sizeof(tSmbNtlmAuthRequest) == 1060);
static_assert(sizeof(tSmbNtlmAuthChallenge) == 1076);
static_assert(sizeof(tSmbNtlmAuthResponse) == 1092);

namespace {

// The bytes of a record's message, bounded by the record.
template <class Record>
std::size_t NtlmMessageLength(const Record& record) {
  const std::size_t header = static_cast<std::size_t>(record.buffer - reinterpret_cast<const uint8*>(&record));
  return header + std::min<std::size_t>(record.bufIndex, sizeof record.buffer);
}

// The challenge's domain field must lie within the bytes the server sent.
bool ChallengeFieldsInside(const tSmbNtlmAuthChallenge& challenge, std::size_t received) {
  const std::size_t end = static_cast<std::size_t>(challenge.uDomain.offset) + challenge.uDomain.len;
  return received >= offsetof(tSmbNtlmAuthChallenge, buffer) && end <= received &&
         end <= offsetof(tSmbNtlmAuthChallenge, bufIndex);
}

}  // namespace

HRESULT SmtpSession::AuthenticateNtlm(const std::string& user, const std::string& password,
                                      const std::string& sender) {
  socket_.Send("AUTH NTLM\r\n");
  socket_.Receive(kSmtpReplySize);  // its code does not matter
  const std::size_t at = sender.find('@');
  if (at == std::string::npos || at + 1 >= sender.size()) {
    errorText_ = "The sender address has no domain for NTLM";
    return SMTP_E_AUTH;
  }
  const std::string domain = sender.substr(at + 1);

  tSmbNtlmAuthRequest request{};
  buildSmbNtlmAuthRequest(&request, user.c_str(), domain.c_str());
  SendSecretLine(&request, NtlmMessageLength(request));

  const std::string reply = socket_.Receive(kSmtpReplySize);
  if (reply.size() < 6) {
    ErrorMessage(kStateAuthPassword, reply);
    return SMTP_E_AUTH;
  }
  const std::string& decoded = coder_.DecodeString(std::string_view(reply).substr(4, reply.size() - 6));
  tSmbNtlmAuthChallenge challenge{};
  std::memcpy(&challenge, decoded.data(), std::min(decoded.size(), sizeof challenge));
  if (!ChallengeFieldsInside(challenge, decoded.size())) {
    ErrorMessage(kStateAuthPassword, reply);
    return SMTP_E_AUTH;
  }
  tSmbNtlmAuthResponse response{};
  buildSmbNtlmAuthResponse(&challenge, &response, user.c_str(), password.c_str());
  SendSecretLine(&response, NtlmMessageLength(response));
  ::explicit_bzero(&response, sizeof response);

  reply_ = socket_.Receive(kSmtpReplySize);
  if (ReplyCode(reply_) == 235) return S_OK;
  ErrorMessage(kStateAuthPassword, reply_);
  return SMTP_E_AUTH;
}

}  // namespace zem::delivery
