/*
 * Reads a secret from a file whose place is configurable, and overwrites the working copies it
 * makes on the way. ReadPasswordKey maps the configured path, opens the file, checks its owner and
 * mode, cuts out the first line and passes it to IsValidPasswordKey before the caller gets it.
 */
#include "common/PasswordKey.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/log/Log.h"
#include "platform/os/Fd.h"
#include "platform/os/Paths.h"
#include "platform/os/Registry.h"

namespace zem {

namespace {

std::string PasswordKeyFileSetting() {
  std::string path = kDefaultPasswordKeyFile;
  zem::os::RegKey key;
  if (zem::os::RegKey::Open(zem::os::Hive::LocalMachine, kPasswordSettingsKey, key) == ERROR_SUCCESS) {
    std::string value;
    if (key.GetString("KeyFile", value) == ERROR_SUCCESS && !value.empty()) path = value;
  }
  return path;
}

}  // namespace

bool IsValidPasswordKey(std::string_view key) {
  if (key.size() < kPasswordKeyMinLength || key.size() > kPasswordKeyMaxLength) return false;
  // Bytes above 0x7F are refused whether char is signed (negative, so below 0x20) or unsigned.
  for (const char c : key)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

void WipeSecret(std::string& secret) noexcept {
  // Must come before clear, which would set the size to 0 and leave the characters in memory.
  // explicit_bzero is not optimized away as a plain memset could be.
  if (!secret.empty()) ::explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

void WipeSecret(com::Bstr& secret) noexcept {
  // The object is not const, only the accessor: its characters may be overwritten.
  WipeSecret(const_cast<std::string&>(secret.str()));
  secret.clear();
}

HRESULT ReadPasswordKey(std::string* key) {
  // Done first, so every failure below leaves the caller with an empty key rather than an old one.
  WipeSecret(*key);
  const std::string setting = PasswordKeyFileSetting();
  const auto path = zem::os::MapPath(setting);
  if (!path) {
    logMessage(LOG_PRI_ERR, "password key file %s: not a path below the root", setting.c_str());
    return E_ACCESSDENIED;
  }
  // With O_NOFOLLOW a symbolic link as the last path component fails with ELOOP, reported below as
  // access denied.
  zem::os::Fd fd(::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) {
    const int err = errno;
    logMessage(LOG_PRI_ERR, "password key file %s cannot be opened, err=%d", setting.c_str(), err);
    return err == ELOOP ? E_ACCESSDENIED : E_FAIL;
  }
  // Checks the open descriptor, not the path, so the file examined is the one that is read.
  struct stat st{};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
      (st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    logMessage(LOG_PRI_ERR, "password key file %s refused: it must be a file of this user that no one else may use",
               setting.c_str());
    return E_ACCESSDENIED;
  }
  std::array<char, 256> buffer{};
  const ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
  std::string text(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
  ::explicit_bzero(buffer.data(), buffer.size());
  // Either character ends the line, so CR LF files work too. The remainder is overwritten before
  // resize, which only shortens the text.
  const std::size_t lineEnd = text.find_first_of("\r\n");
  if (lineEnd != std::string::npos) {
    ::explicit_bzero(text.data() + lineEnd, text.size() - lineEnd);
    text.resize(lineEnd);
  }
  if (!IsValidPasswordKey(text)) {
    WipeSecret(text);
    logMessage(LOG_PRI_ERR, "password key file %s holds no key of 16 to 64 printable characters", setting.c_str());
    return E_INVALIDARG;
  }
  key->assign(text);
  WipeSecret(text);
  return S_OK;
}

}  // namespace zem
