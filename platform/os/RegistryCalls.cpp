// The platform's registry call shapes (RegOpenKeyEx, RegQueryValueEx, ...) over RegKey
// and the store (RegistryStore.cpp).
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/Registry.h"
#include "platform/os/RegistryStore.h"

namespace {

using zem::os::RegKey;

// Compares addresses, not contents: a key opened with an empty path on a hive root is a separate
// object, so it does not count as a hive and RegCloseKey frees it.
bool IsHive(HKEY key) {
  for (auto& h : zem::os::detail::hiveKeys)
    if (key == &h) return true;
  return false;
}

// The key behind a handle. Hive handles are resolved by address, so they work even
// before this file's static objects are initialised (from another file's initialiser).
RegKey* Deref(HKEY key, RegKey& tmp) {
  // The index follows the Hive values: i = 2 gives 0x80000002, LocalMachine. The key is built
  // afresh in tmp, so the result is valid only as long as the caller's tmp.
  for (std::uint32_t i = 0; i < 4; ++i) {
    if (key == &zem::os::detail::hiveKeys[i]) {
      tmp = RegKey(static_cast<zem::os::Hive>(0x80000000u + i));
      return &tmp;
    }
  }
  // Any other handle comes back as it is, null included, which is why callers test for null before
  // using the result.
  return key;
}

// A null name counts as the empty one: the default value for value calls, the key itself for
// RegOpenKeyEx.
std::string_view Name(const char* s) { return s ? std::string_view(s) : std::string_view(); }

// Copies a name with its NUL into a caller's buffer of *cch characters.
LONG CopyName(const std::string& name, char* buf, DWORD* cch) {
  if (!buf || !cch) return ERROR_INVALID_PARAMETER;
  // A name of 5 bytes needs *cch of at least 6. With 5 nothing is copied and *cch stays 5, so the
  // caller must add one for the NUL before trying again.
  if (name.size() + 1 > *cch) {
    *cch = static_cast<DWORD>(name.size());
    return ERROR_MORE_DATA;
  }
  std::memcpy(buf, name.data(), name.size());
  buf[name.size()] = '\0';
  *cch = static_cast<DWORD>(name.size());
  return ERROR_SUCCESS;
}

// Copies value data into a caller's buffer of *cb bytes (buf null: size only).
LONG CopyData(const std::vector<std::uint8_t>& data, BYTE* buf, DWORD* cb) {
  if (buf && !cb) return ERROR_INVALID_PARAMETER;
  if (!cb) return ERROR_SUCCESS;
  // The capacity is saved first, because *cb is then overwritten with the real size, on success
  // and on ERROR_MORE_DATA alike. With 8 bytes of data and *cb = 4, the caller gets 8 back and an
  // untouched buffer.
  DWORD have = *cb;
  *cb = static_cast<DWORD>(data.size());
  if (!buf) return ERROR_SUCCESS;
  if (data.size() > have) return ERROR_MORE_DATA;
  // An empty vector may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (!data.empty()) std::memcpy(buf, data.data(), data.size());
  return ERROR_SUCCESS;
}

}  // namespace

LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD, REGSAM, HKEY* result) {
  if (!result) return ERROR_INVALID_PARAMETER;
  if (!key) return ERROR_INVALID_HANDLE;
  RegKey tmp;
  RegKey* k = Deref(key, tmp);
  auto opened = std::make_unique<RegKey>();
  LONG rc = k->Open(Name(subKey), *opened);
  // Ownership passes to the caller only on success; otherwise the unique_ptr frees the key and
  // *result is left unwritten.
  if (rc == ERROR_SUCCESS) *result = opened.release();
  return rc;
}

LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD, const char*, DWORD, REGSAM, const void*, HKEY* result,
                    DWORD* disposition) {
  if (!result) return ERROR_INVALID_PARAMETER;
  if (!key) return ERROR_INVALID_HANDLE;
  RegKey tmp;
  RegKey* k = Deref(key, tmp);
  auto opened = std::make_unique<RegKey>();
  bool created = false;
  LONG rc = k->Create(Name(subKey), *opened, &created);
  if (rc != ERROR_SUCCESS) return rc;
  *result = opened.release();
  if (disposition) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY key) {
  if (!key) return ERROR_INVALID_HANDLE;
  // Hive handles point into a static array, so they must never reach delete; closing one succeeds
  // and does nothing.
  if (!IsHive(key)) delete key;
  return ERROR_SUCCESS;
}

LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD*, DWORD* type, BYTE* data, DWORD* cbData) {
  if (!key) return ERROR_INVALID_HANDLE;
  RegKey tmp;
  RegKey* k = Deref(key, tmp);
  if (data && !cbData) return ERROR_INVALID_PARAMETER;
  DWORD t = REG_NONE;
  std::vector<std::uint8_t> bytes;
  LONG rc = k->QueryValue(Name(valueName), &t, &bytes);
  if (rc != ERROR_SUCCESS) return rc;
  // Set before the copy, so the type is also valid when the buffer is too small or only the size
  // was asked for.
  if (type) *type = t;
  return CopyData(bytes, data, cbData);
}

LONG RegSetValueEx(HKEY key, const char* valueName, DWORD, DWORD type, const BYTE* data, DWORD cbData) {
  if (!key) return ERROR_INVALID_HANDLE;
  RegKey tmp;
  RegKey* k = Deref(key, tmp);
  if (!data && cbData) return ERROR_INVALID_PARAMETER;
  // Null data with a zero count stores an empty value.
  return k->SetValue(Name(valueName), type, std::span<const std::uint8_t>(data, data ? cbData : 0));
}

LONG RegDeleteValue(HKEY key, const char* valueName) {
  if (!key) return ERROR_INVALID_HANDLE;
  RegKey tmp;
  RegKey* k = Deref(key, tmp);
  return k->DeleteValue(Name(valueName));
}

LONG RegDeleteKey(HKEY key, const char* subKey) {
  if (!key) return ERROR_INVALID_HANDLE;
  RegKey tmp;
  RegKey* k = Deref(key, tmp);
  return k->DeleteKey(Name(subKey));
}

// RegDeleteKey already removes the whole subtree, so both names share one path; a null or empty
// subKey is refused there too.
LONG RegDeleteTree(HKEY key, const char* subKey) { return RegDeleteKey(key, subKey); }

LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* cchName, DWORD*, char* className, DWORD* cchClass,
                  void*) {
  if (!key) return ERROR_INVALID_HANDLE;
  RegKey tmp;
  RegKey* k = Deref(key, tmp);
  if (!name || !cchName) return ERROR_INVALID_PARAMETER;
  std::string n;
  LONG rc = k->EnumKey(index, n);
  if (rc != ERROR_SUCCESS) return rc;
  // Class names are not kept by RegCreateKeyEx, so an empty one of length 0 is reported.
  if (className && cchClass && *cchClass > 0) className[0] = '\0';
  if (cchClass) *cchClass = 0;
  return CopyName(n, name, cchName);
}

LONG RegEnumValue(HKEY key, DWORD index, char* valueName, DWORD* cchValueName, DWORD*, DWORD* type, BYTE* data,
                  DWORD* cbData) {
  if (!key) return ERROR_INVALID_HANDLE;
  RegKey tmp;
  RegKey* k = Deref(key, tmp);
  if (!valueName || !cchValueName || (data && !cbData)) return ERROR_INVALID_PARAMETER;
  zem::os::RegValue v;
  LONG rc = k->EnumValue(index, v);
  if (rc != ERROR_SUCCESS) return rc;
  if (type) *type = v.type;
  LONG nameRc = CopyName(v.name, valueName, cchValueName);
  // Runs even when the name did not fit, so one call reports both needed sizes. The name's error
  // wins, and the data may already have been copied when ERROR_MORE_DATA is returned.
  LONG dataRc = CopyData(v.data, data, cbData);
  return nameRc != ERROR_SUCCESS ? nameRc : dataRc;
}

LONG RegQueryInfoKey(HKEY key, char* className, DWORD* cchClass, DWORD*, DWORD* subKeys, DWORD* maxSubKeyLen,
                     DWORD* maxClassLen, DWORD* values, DWORD* maxValueNameLen, DWORD* maxValueLen,
                     DWORD* securityDescriptor, void*) {
  if (!key) return ERROR_INVALID_HANDLE;
  RegKey tmp;
  RegKey* k = Deref(key, tmp);
  // The work below goes to a free function rather than a RegKey method, so a key that is not open
  // is turned away here.
  if (!k->IsOpen()) return ERROR_INVALID_HANDLE;
  zem::os::detail::KeyInfo info;
  LONG rc = zem::os::detail::QueryKeyInfo(*k, info);
  if (rc != ERROR_SUCCESS) return rc;
  if (className && cchClass && *cchClass > 0) className[0] = '\0';
  if (cchClass) *cchClass = 0;
  if (subKeys) *subKeys = info.subKeys;
  // A longest name of 12 bytes is reported as 12; a buffer for RegEnumKeyEx then needs 13.
  if (maxSubKeyLen) *maxSubKeyLen = info.maxSubKeyLen;
  if (maxClassLen) *maxClassLen = 0;
  if (values) *values = info.values;
  if (maxValueNameLen) *maxValueNameLen = info.maxValueNameLen;
  if (maxValueLen) *maxValueLen = info.maxValueLen;
  if (securityDescriptor) *securityDescriptor = 0;
  return ERROR_SUCCESS;
}
