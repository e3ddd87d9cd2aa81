#include "delivery/SmtpSettings.h"

#include "platform/os/Registry.h"

namespace zem::delivery {

SmtpSettings ReadSmtpSettings() {
  SmtpSettings s;
  zem::os::RegKey key;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kSmtpSettingsKey, key) != ERROR_SUCCESS) return s;
  DWORD value = 0;
  if (key.GetDword("SendTimeoutMs", value) == ERROR_SUCCESS) s.sendTimeoutMs = value;
  if (key.GetDword("ReplyTimeoutMs", value) == ERROR_SUCCESS) s.replyTimeoutMs = value;
  if (key.GetDword("AllowAuthWithoutTls", value) == ERROR_SUCCESS) s.allowAuthWithoutTls = value != 0;
  std::string caFile;
  if (key.GetString("CaFile", caFile) == ERROR_SUCCESS) s.caFile = caFile;
  return s;
}

}  // namespace zem::delivery
