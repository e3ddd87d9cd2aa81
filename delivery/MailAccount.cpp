#include "delivery/MailAccount.h"

#include "common/DataAccessSession.h"
#include "common/interfaces/SmtpUnit.h"
#include "platform/com/Bstr.h"
#include "platform/os/Utf8.h"

namespace zem::delivery {

namespace {

constexpr const char* kMailAccountQuery =
    "SELECT tb_ispservice.*, tb_site.sit_id FROM tb_ispservice, tb_site WHERE isp_type = 0";

// A text column; NULL and a missing column read as empty.
std::string AccountText(IROWKX* row, const char* column) {
  com::Bstr value;
  if (FAILED(row->get_ValueString(com::Bstr(column), &value)) || value == "<NULL>") return {};
  return value.str();
}

bool IsAsciiAlnumOrDot(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.';
}

}  // namespace

HRESULT ReadMailAccount(MailAccount* out) {
  *out = MailAccount{};
  DataAccessSession db;
  if (FAILED(db.CreateObject())) return SMTP_E_DATABASE;
  if (FAILED(db.TakeInterfaces())) return SMTP_E_ROW_INTERFACES;
  if (FAILED(db.Open())) return SMTP_E_DATABASE;
  const HRESULT hr = db.Query(kMailAccountQuery);
  if (FAILED(hr)) return SMTP_E_DATABASE;
  if (hr != S_OK) return SMTP_E_NO_ACCOUNT;
  IROWKX* row = db.Row();
  out->server = AccountText(row, "isp_server");
  std::int32_t port = 0;
  if (SUCCEEDED(row->get_ValueInteger(com::Bstr("isp_port"), &port)) && port > 0 && port <= 65535)
    out->port = static_cast<std::uint16_t>(port);
  const std::string authreq = AccountText(row, "isp_authreq");
  out->authRequired = authreq.empty() || authreq[0] != 'N';
  out->user = AccountText(row, "isp_user");
  out->enciphered = AccountText(row, "isp_passwd");
  out->siteId = AccountText(row, "sit_id");
  out->email = AccountText(row, "isp_email");
  return S_OK;
}

std::string MakeSender(std::string_view siteId, std::string_view domain, std::string_view email) {
  if (!email.empty()) return std::string(email);
  std::string sender = "Kelda_";
  for (std::size_t i = 0; i < siteId.size();) {
    const char c = siteId[i];
    const char32_t cp = zem::os::DecodeUtf8(siteId, i);  // one "_" for a whole non-ASCII character
    sender += cp < 0x80 && IsAsciiAlnumOrDot(c) ? c : '_';
  }
  sender += '@';
  sender += domain;
  return sender;
}

}  // namespace zem::delivery
