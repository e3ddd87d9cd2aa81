// The set-up steps: each applies the records of one section of the installation
// description in file order and returns the number it handled, or the negative code of
// the first failure (logged and shown; what was done before it stays done).
//
// Console paths of the description are mapped below the root; a path that leaves it is
// refused with the step's own error. A library name "X.dll" is the file "X.so" beside it.
// The watchdog, the screen and the wait between two polls come from the DatabaseCare.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/ServiceListKeys.h"
#include "platform/os/Registry.h"
#include "supervisor/DatabaseCare.h"
#include "supervisor/InitDescription.h"

namespace zem::supervisor {

// Codes of the steps (also their screen messages).
inline constexpr int kErrRegistryKey = -769;       // key cannot be created or opened
inline constexpr int kErrRegistryValue = -770;     // value cannot be written
inline constexpr int kErrRegistryType = -771;      // unknown data type
inline constexpr int kErrRegistryDelete = -772;    // key or value cannot be deleted
inline constexpr int kErrCopyFile = -785;
inline constexpr int kErrDriverLoad = -817;
inline constexpr int kErrDriverUnload = -818;
inline constexpr int kErrComProgram = -945;        // not started, or still running after ~10 s
inline constexpr int kErrComLibraryLoad = -946;
inline constexpr int kErrComNoEntry = -947;
inline constexpr int kErrDatabaseCheck = -983;     // database cannot be opened or its version read
inline constexpr int kErrDatabaseVersion = -984;   // version requirement not met
inline constexpr int kErrSiteRows = -998;          // tb_site does not hold exactly one row

// Screen messages of the steps' progress.
inline constexpr MessageCode kShowRegisterCom = 0xC40;
inline constexpr MessageCode kShowUnregisterCom = 0xC41;
inline constexpr MessageCode kShowCheckDatabase = 0xC21;
inline constexpr MessageCode kShowLoadDriver = 0xCC0;
inline constexpr MessageCode kShowCopyFile = 0xCE0;

// The registry keys the steps own (HKEY_LOCAL_MACHINE).
inline constexpr const char* kServicesRunKey = zem::kRunListKey;
inline constexpr const char* kServicesStopKey = zem::kStopListKey;
inline constexpr const char* kGlobalInfoKey = "Software\\Brevik";
inline constexpr const char* kVersionListKey = "Software\\Brevik\\ZEM\\Version";

// An executable server's exit code is polled this many times, kComProgramPollMs apart.
inline constexpr int kComProgramPolls = 100;
inline constexpr std::uint32_t kComProgramPollMs = 100;

// The key path behind a root name ("HKEY_CLASSES_ROOT", "HKEY_CURRENT_USER",
// "HKEY_LOCAL_MACHINE", "HKEY_USERS", exact case) and a backslash, with that root; any
// other text is a path under HKEY_LOCAL_MACHINE as a whole.
std::string SplitRegistryRoot(std::string_view path, zem::os::Hive& root);

// One value: type 'S'/'s' a string, 'D'/'d' a number read from the data's leading
// decimal digits. 1, or kErrRegistryKey, kErrRegistryValue, kErrRegistryType.
int WriteRegistrySetting(const DatabaseCare& care, const std::string& keyPath, const std::string& valueName,
                         char dataType, const std::string& data);

// The records of that phase: the number written, or the first error.
int ApplyRegistrySettings(const DatabaseCare& care, const std::vector<RegistryKeyEntry>& keys, std::int32_t phase);
// The records of that phase: a value, or the whole key for an empty value name. After a
// success the host's Run and Stop keys are deleted too. The number removed, or
// kErrRegistryKey, kErrRegistryDelete.
int RemoveRegistrySettings(const DatabaseCare& care, const std::vector<RegistryKeyEntry>& keys, std::int32_t phase);

// Settings of phase 0, the copy (over an existing file), settings of phase 1, per record.
int CopyFiles(const DatabaseCare& care, const std::vector<CopyEntry>& copies);

// Writes "Dll", "Prefix", "Index", "Order" (each only when given) and the phase-0
// settings, activates the device and keeps its handle. Count, kErrDriverLoad or a
// registry error.
int LoadDrivers(const DatabaseCare& care, std::vector<DriverEntry>& drivers);
// Deactivates each handle (0 afterwards); the first failure ends with kErrDriverUnload.
int UnloadDrivers(const DatabaseCare& care, std::vector<DriverEntry>& drivers);

// True when the name ends in ".DLL" in any case.
bool IsDllName(std::string_view name);

// Registers (or unregisters) each file: a library through its DllRegisterServer
// (DllUnregisterServer), a program run with "/RegServer" ("/UnregServer"). Count, or
// kErrComProgram, kErrComLibraryLoad, kErrComNoEntry.
int RegisterComServers(const DatabaseCare& care, const std::vector<std::string>& files, bool registering);

// The host's lists rebuilt: values "1", "2", ... of the entries' texts. Count (0 leaves
// the key deleted), or a registry error.
int WriteServiceRunList(const DatabaseCare& care, const std::vector<ComModuleEntry>& entries);
int WriteServiceStopList(const DatabaseCare& care, const std::vector<ComModuleEntry>& entries);

// tb_site's single sit_id as "SiteId" of kGlobalInfoKey: 1, kErrSiteRows, or the
// opener's or the registry's error.
int SaveGlobalInfo(const DatabaseCare& care);

// Every FILE_VERSION record as kVersionListKey\<n> (n from 1): the number of records.
int WriteVersionList(const std::vector<VersionCheckGroup>& groups);

// Whether the actual version stands in the operator's relation (CompareOperator) to the
// stated one; false for an unknown operator.
bool VersionRelationHolds(std::int16_t op, std::int32_t actual, std::int32_t stated);

// Every database condition tested: the number checked, or kErrDatabaseCheck,
// kErrDatabaseVersion.
int CheckDatabaseVersions(const DatabaseCare& care, const std::vector<VersionCheckGroup>& groups);

}  // namespace zem::supervisor
