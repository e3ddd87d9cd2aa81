// The registry store: hives of keys holding typed values, kept in one SQLite file below
// the installation root ("<root>/registry.db", readable and writable by the system's user
// only) and shared by every process of that root.
//
// Key paths are separated by "\" (a leading or trailing one and doubled ones are
// ignored); key and value names compare without regard to ASCII case and keep the case
// they were created with. The value name "" is the key's default value. Text is UTF-8.
//
// Value data is kept as the bytes that were set. The typed helpers use the platform's
// forms: REG_SZ and REG_EXPAND_SZ are the text and one terminating NUL; REG_MULTI_SZ is
// each string with its NUL and one more NUL at the end; REG_DWORD is four bytes, least
// significant first. Reading a text accepts data without the terminator.
//
// Enumeration: subkeys in name order (ignoring case), values in creation order; an index
// past the end gives ERROR_NO_MORE_ITEMS. Deleting a key deletes everything below it.
//
// Two layers: the class RegKey (C++ style), and thin functions with the platform's names
// (RegOpenKeyEx ... RegCloseKey) over it, so code written against them ports line by line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/OsTypes.h"

// Value types.
inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_EXPAND_SZ = 2;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD REG_MULTI_SZ = 7;

// RegCreateKeyEx dispositions.
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

namespace zem::os {

enum class Hive : std::uint32_t {
  ClassesRoot = 0x80000000u,
  CurrentUser = 0x80000001u,
  LocalMachine = 0x80000002u,
  Users = 0x80000003u,
};

// "HKEY_LOCAL_MACHINE" and the other three full names, compared exactly.
std::optional<Hive> HiveFromName(std::string_view name);
const char* HiveName(Hive hive);

struct RegValue {
  std::string name;
  DWORD type = REG_NONE;
  std::vector<std::uint8_t> data;
};

// Encoders and decoders of the typed forms described above.
std::vector<std::uint8_t> EncodeString(std::string_view text);
std::vector<std::uint8_t> EncodeMultiString(const std::vector<std::string>& strings);
std::vector<std::uint8_t> EncodeDword(DWORD value);
std::string DecodeString(std::span<const std::uint8_t> data);  // up to the first NUL
std::vector<std::string> DecodeMultiString(std::span<const std::uint8_t> data);

// An open key (or a hive's root). Every call goes to the store, so what another process
// wrote is seen at once. A key deleted while open answers ERROR_KEY_DELETED.
// Methods return ERROR_SUCCESS or an error code: ERROR_FILE_NOT_FOUND (no such key or
// value), ERROR_INVALID_HANDLE (not open), ERROR_INVALID_PARAMETER (a key name longer
// than 255 bytes, an empty path to delete), ERROR_CANTOPEN/ERROR_BADDB/ERROR_CANTREAD/
// ERROR_CANTWRITE (the store failed).
class RegKey {
 public:
  RegKey() = default;
  // The root of a hive; always open (hive roots are the store's first four keys).
  constexpr explicit RegKey(Hive hive)
      : hive_(hive), id_(static_cast<std::int64_t>(static_cast<std::uint32_t>(hive) - 0x80000000u) + 1) {}

  bool IsOpen() const noexcept { return id_ != 0; }
  Hive GetHive() const noexcept { return hive_; }
  // Path below the hive, with each name as stored ("" for the hive's root).
  const std::string& Path() const noexcept { return path_; }

  // Opens an existing key below this one ("" opens this key again).
  LONG Open(std::string_view subPath, RegKey& out) const;
  // Opens the key below this one, creating it and any missing parents.
  LONG Create(std::string_view subPath, RegKey& out, bool* created = nullptr) const;
  static LONG Open(Hive hive, std::string_view path, RegKey& out) { return RegKey(hive).Open(path, out); }
  static LONG Create(Hive hive, std::string_view path, RegKey& out, bool* created = nullptr) {
    return RegKey(hive).Create(path, out, created);
  }

  LONG QueryValue(std::string_view name, DWORD* type, std::vector<std::uint8_t>* data) const;
  // Typed reads: GetString accepts REG_SZ and REG_EXPAND_SZ, GetDword REG_DWORD (exactly
  // four bytes), GetMultiString REG_MULTI_SZ; another type gives ERROR_UNSUPPORTED_TYPE.
  LONG GetString(std::string_view name, std::string& out) const;
  LONG GetDword(std::string_view name, DWORD& out) const;
  LONG GetMultiString(std::string_view name, std::vector<std::string>& out) const;

  LONG SetValue(std::string_view name, DWORD type, std::span<const std::uint8_t> data);
  LONG SetString(std::string_view name, std::string_view value, DWORD type = REG_SZ);
  LONG SetDword(std::string_view name, DWORD value);
  LONG SetMultiString(std::string_view name, const std::vector<std::string>& values);
  LONG DeleteValue(std::string_view name);

  // Deletes the key below this one and everything under it ("" is refused).
  LONG DeleteKey(std::string_view subPath);

  LONG EnumKey(DWORD index, std::string& name) const;
  LONG EnumValue(DWORD index, RegValue& value) const;
  // Whole lists (empty when the key is gone).
  std::vector<std::string> SubKeys() const;
  std::vector<RegValue> Values() const;

 private:
  friend class RegStoreAccess;
  Hive hive_ = Hive::LocalMachine;
  std::int64_t id_ = 0;  // row of the key in the store; 0 when not open
  std::string path_;
};

// Makes the store writes of this process, from its construction to Commit, one
// transaction: all of them are kept on Commit, none when the object goes first or the
// process dies. Writes of every thread of the process join it; other processes' writers
// wait until it ends. One at a time per process; the current root must not change
// while it is open.
class RegistryTransaction {
 public:
  RegistryTransaction();
  ~RegistryTransaction();
  RegistryTransaction(const RegistryTransaction&) = delete;
  RegistryTransaction& operator=(const RegistryTransaction&) = delete;

  // ERROR_SUCCESS when the transaction began (the store's error otherwise).
  LONG Status() const { return rc_; }
  LONG Commit();

 private:
  LONG rc_ = ERROR_SUCCESS;
  bool open_ = false;
};

// Closes the calling process's connection to the store (the next call reopens it, for the
// root current then). Tests call it after changing ZEM_ROOT; otherwise never needed.
void CloseRegistryStore();

// The file of the store for the current root.
std::string RegistryStorePath();

}  // namespace zem::os

// ---- The platform's call shapes -------------------------------------------------------
// An HKEY is an open RegKey made by RegOpenKeyEx/RegCreateKeyEx (freed by RegCloseKey) or
// one of the four hive handles (never freed). Reserved, class, security and access
// arguments are accepted and ignored. Sizes are bytes; name buffers take UTF-8 and their
// count includes the terminating NUL on input and excludes it on output, as on the
// platform. Too small a buffer gives ERROR_MORE_DATA with the needed size in *cbData
// (values) or in *cchName (names, without the NUL).

using HKEY = zem::os::RegKey*;
using REGSAM = DWORD;

namespace zem::os::detail {
// The hive roots, in Hive order; their handles are constants, usable in static initialisers.
extern RegKey hiveKeys[4];
}  // namespace zem::os::detail
inline constexpr HKEY HKEY_CLASSES_ROOT = &zem::os::detail::hiveKeys[0];
inline constexpr HKEY HKEY_CURRENT_USER = &zem::os::detail::hiveKeys[1];
inline constexpr HKEY HKEY_LOCAL_MACHINE = &zem::os::detail::hiveKeys[2];
inline constexpr HKEY HKEY_USERS = &zem::os::detail::hiveKeys[3];

inline constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
inline constexpr REGSAM KEY_SET_VALUE = 0x0002;
inline constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

LONG RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, REGSAM access, HKEY* result);
LONG RegCreateKeyEx(HKEY key, const char* subKey, DWORD reserved, const char* className, DWORD options,
                    REGSAM access, const void* security, HKEY* result, DWORD* disposition);
LONG RegCloseKey(HKEY key);
// data may be null to ask for the size (and type).
LONG RegQueryValueEx(HKEY key, const char* valueName, DWORD* reserved, DWORD* type, BYTE* data, DWORD* cbData);
LONG RegSetValueEx(HKEY key, const char* valueName, DWORD reserved, DWORD type, const BYTE* data, DWORD cbData);
LONG RegDeleteValue(HKEY key, const char* valueName);
// Deletes the subkey and everything below it.
LONG RegDeleteKey(HKEY key, const char* subKey);
LONG RegDeleteTree(HKEY key, const char* subKey);
LONG RegEnumKeyEx(HKEY key, DWORD index, char* name, DWORD* cchName, DWORD* reserved, char* className,
                  DWORD* cchClass, void* lastWriteTime);
LONG RegEnumValue(HKEY key, DWORD index, char* valueName, DWORD* cchValueName, DWORD* reserved, DWORD* type,
                  BYTE* data, DWORD* cbData);
// Counts and longest lengths (names without the NUL, data in bytes); any pointer may be null.
LONG RegQueryInfoKey(HKEY key, char* className, DWORD* cchClass, DWORD* reserved, DWORD* subKeys,
                     DWORD* maxSubKeyLen, DWORD* maxClassLen, DWORD* values, DWORD* maxValueNameLen,
                     DWORD* maxValueLen, DWORD* securityDescriptor, void* lastWriteTime);
