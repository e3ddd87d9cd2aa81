#include "delivery/MailDelivery.h"

#include <mutex>
#include <vector>

#include "common/PasswordKey.h"
#include "common/interfaces/SmtpUnit.h"
#include "delivery/HostIdentity.h"
#include "delivery/MailAccount.h"
#include "delivery/MailDocument.h"
#include "delivery/MailMessage.h"
#include "delivery/SmtpSession.h"
#include "delivery/SmtpSettings.h"
#include "delivery/SpoolInfoFile.h"
#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "platform/log/Log.h"
#include "platform/os/Paths.h"

namespace zem::delivery {

namespace {

std::mutex& ConversationLock() {
  static std::mutex lock;
  return lock;
}

// The clear password of the account through the password object: the creation's failure
// ends the send; a key or text the object refuses gives an empty password (logged).
HRESULT DecipherAccountPassword(const std::string& stored, std::string* clear) {
  WipeSecret(*clear);
  com::ComPtr<IPasswordDecryptor> decryptor;
  const HRESULT created = com::CreateInstance(CLSID_PasswordDecryptor, &decryptor);
  if (FAILED(created)) return created;
  if (!decryptor) return E_POINTER;
  std::string keyText;
  if (SUCCEEDED(ReadPasswordKey(&keyText))) {
    com::Bstr key(keyText);
    WipeSecret(keyText);
    decryptor->SetKey(key);
    WipeSecret(key);
  }
  com::Bstr out;
  const HRESULT hr = decryptor->Decipher(com::Bstr(stored), &out);
  if (FAILED(hr)) logMessage(LOG_PRI_WARNING, "smtp: the mail account's password cannot be deciphered (%08x)", hr);
  clear->assign(out.view());
  WipeSecret(out);
  return S_OK;
}

// Sets every pending target's mark back to "-".
void RollBackMarks(const std::filesystem::path& sideFile, const std::vector<SpoolTarget>& pending) {
  for (const SpoolTarget& t : pending) MarkTarget(sideFile, t.offset, '-');
}

// Holds the clear password and wipes it on every way out.
struct ClearPassword {
  std::string text;
  ~ClearPassword() { WipeSecret(text); }
};

}  // namespace

HRESULT SendMailDocument(const std::string& document, bool smsMode) {
  const auto documentFile = zem::os::MapPath(document);
  if (!documentFile) return SMTP_E_SIDE_FILE;
  std::filesystem::path sideFile = *documentFile;
  sideFile += ".info";
  const SmtpSettings settings = ReadSmtpSettings();
  const std::string hostName = LocalHostName();
  const std::string domain = LocalDnsDomain();

  MailAccount account;
  HRESULT hr = ReadMailAccount(&account);
  if (FAILED(hr)) return hr;
  ClearPassword password;
  if (account.authRequired) {
    hr = DecipherAccountPassword(account.enciphered, &password.text);
    if (FAILED(hr)) return hr;
  }
  const std::string sender = MakeSender(account.siteId, domain, account.email);

  std::vector<SpoolTarget> pending;
  if (!ReadPendingTargets(sideFile, &pending)) return SMTP_E_SIDE_FILE;
  MailDocument mail;
  const bool haveDocument = ReadMailDocument(*documentFile, smsMode, &mail);

  std::lock_guard<std::mutex> conversation(ConversationLock());
  if (!haveDocument) return SMTP_E_DOCUMENT;
  SmtpSession smtp(settings);
  hr = smtp.Connect(account.server, hostName, account.port);
  if (FAILED(hr)) return hr;
  MailParts parts;
  parts.attachmentName = AttachmentName(document);
  if (account.authRequired) {
    hr = smtp.Authenticate(account.user, password.text, sender);
    WipeSecret(password.text);
    if (FAILED(hr)) return hr;
  }
  hr = smtp.MailFrom(sender);
  if (FAILED(hr)) return hr;
  std::size_t accepted = 0;
  for (const SpoolTarget& target : pending) {
    if (!smtp.Recipient(target.target)) continue;
    if (!MarkTarget(sideFile, target.offset, '+'))
      logMessage(LOG_PRI_WARNING, "smtp: cannot mark %s as sent in %s", target.target.c_str(), sideFile.c_str());
    ++accepted;
  }
  if (accepted == 0) return SMTP_E_NO_RECIPIENT;
  parts.subject = std::move(mail.subject);
  parts.body = std::move(mail.body);
  parts.sender = sender;
  parts.smsMode = smsMode;
  hr = smtp.SendMessage(std::move(parts));
  if (FAILED(hr)) {
    RollBackMarks(sideFile, pending);
    return hr;
  }
  if (accepted < pending.size()) hr = SMTP_E_PARTIAL;
  smtp.Quit();
  return hr;
}

}  // namespace zem::delivery
