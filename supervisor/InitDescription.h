// The installation description: what the supervisor installs, checks and runs at every
// start, parsed from init.xml (default "\Disk\ZEM\Init\init.xml").
//
// The description is filled once and published complete: until a load has succeeded
// every list reads empty, never half-filled. After that the configuration fields are
// read without locks; only the run-time fields of drivers and applications change, and
// only through the ...ForUpdate() accessors of their owners.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/Process.h"
#include "supervisor/InitXmlReader.h"
#include "supervisor/ShowMessage.h"

namespace zem::supervisor {

inline constexpr const char* kDefaultInitXmlPath = "\\Disk\\ZEM\\Init\\init.xml";
inline constexpr MessageCode kInitXmlOpenError = -497;  // FFFFFE0F

// Text fields hold at most capacity - 2 bytes of the file.
struct GlobalSection {
  std::string version;          // 14
  std::string name;             // 32
  std::int32_t lcdBrightness = 100;
  std::string startWithoutUps;  // 3: one character
  std::int32_t noPowerGlitchTime = 1;
  std::int32_t workOnBatteryTime = 5;
  std::int32_t onBatterySystemDownDelay = 1;  // seconds
  std::int32_t noBatteryGlitchTime = 5;
  std::int32_t workWithNoBatteryTime = 5;
  std::int32_t noBatterySystemDownDelay = 1;  // seconds
  std::int32_t generalSystemDownDelay = 3;    // seconds
  std::int32_t timeCorrectionPeriod = 60;     // minutes

  // Only an upper-case "Y" means yes.
  bool StartsWithoutUps() const { return !startWithoutUps.empty() && startWithoutUps[0] == 'Y'; }
};

// A registry setting. phase: 1 inside "<POST>" ... "</POST>", else 0; in the load
// conditions of an application it is the presence flag (1 must exist, 0 must not).
struct RegistryKeyEntry {
  std::string regKey;     // 256
  std::string dataType;   // 4: "S"/"s" string, "D"/"d" number by the first byte
  std::string dataName;   // 129
  std::string dataValue;  // 256
  std::int32_t phase = 0;
};

struct DriverEntry {
  std::string file;    // 256
  std::string regKey;  // 256
  std::string prefix;  // 7
  std::string index;   // 6
  std::string order;   // 6
  std::vector<RegistryKeyEntry> keys;
  std::uintptr_t driverHandle = 0;  // run time: set while the driver is loaded
};

struct CopyEntry {
  std::string source;       // 256
  std::string destination;  // 256
  std::vector<RegistryKeyEntry> keys;
};

struct FileVersionEntry {
  std::string file;         // 256
  std::string description;  // left empty by the parser
  std::string version;      // left empty by the parser
  std::int32_t stubDll = 0;
};

// kind: 1 the system database, 2 the data database. presence is used only in the load
// conditions of an application (1 inside LOAD_IF_EXIST, 0 inside LOAD_IF_NOT_EXIST).
struct DatabaseVersionCondition {
  std::int16_t op = 0;  // CompareOperator
  std::int16_t kind = 0;
  std::string version;  // at most 63 bytes, read as a decimal number when tested
  std::int32_t presence = 1;
};

struct VersionCheckGroup {
  std::vector<FileVersionEntry> files;
  std::vector<DatabaseVersionCondition> databases;
};

// "ProgID:Interface" and its registry value name "1", "2", ... within its section.
struct ComModuleEntry {
  std::string text;      // 256
  std::string position;
};

struct FileCondition {
  std::string path;  // 256
  std::int32_t presence = 1;
};

struct KeyboardCondition {
  char key = '\0';
  std::int32_t presence = 1;
};

struct ApplicationEntry {
  std::string file;        // 256
  std::string parameters;  // 256
  std::int32_t startDelayMs = 10;
  std::int32_t waitAfterStartMs = 10;
  std::int32_t wdtTimeoutMs = 0;
  std::uint32_t cookie = 0;  // 0: no watchdog client
  std::int32_t close = 1;
  std::int32_t closeTimeoutS = 0;  // 0 means 10 s
  std::int32_t wmZemDown = 1;
  std::int32_t respawn = 0;
  std::int32_t inspection = 0;
  std::vector<RegistryKeyEntry> keys;  // phase 0 before the start, 1 after it
  std::vector<RegistryKeyEntry> keyConditions;
  std::vector<FileCondition> fileConditions;
  std::vector<KeyboardCondition> keyboardConditions;
  std::vector<DatabaseVersionCondition> databaseConditions;
  // Run time, owned by the process manager (under its lock).
  std::uint32_t processId = 0;
  std::shared_ptr<zem::os::Process> process;  // of the process started last
  bool closedByRestart = false;  // closed by the restart and not started again
  bool restarting = false;       // the restart thread owns the record: no respawn or inspection
  std::uint32_t closeStartTick = 0;
  std::uint32_t closeTimeoutMs = 0;
};

struct GroupCommand {
  char kind = '\0';  // 's' start, 'f' close, 'c' copy, 'l' shell line
  std::string file;         // 256
  std::string parameters;   // 256
  std::int32_t startDelayMs = 0;
  std::int32_t waitAfterStartMs = 0;
  std::string source;       // 256
  std::string destination;  // 256
  std::string line;         // 256
};

struct CommandGroup {
  std::string name;  // 128
  std::int32_t snapshot = 0;
  std::vector<GroupCommand> commands;
};

// The eleven lists, in file order.
struct InitLists {
  std::vector<GlobalSection> globals;
  std::vector<DriverEntry> drivers;
  std::vector<ApplicationEntry> applications;
  std::vector<CopyEntry> copies;
  std::vector<RegistryKeyEntry> registryAdd;
  std::vector<RegistryKeyEntry> registryRemove;
  std::vector<VersionCheckGroup> versionChecks;
  std::vector<std::string> comServers;  // REGISTER_COM files, 256
  std::vector<ComModuleEntry> runCom;
  std::vector<ComModuleEntry> closeCom;
  std::vector<CommandGroup> groups;
};

class InitDescription {
 public:
  InitDescription() = default;
  InitDescription(const InitDescription&) = delete;
  InitDescription& operator=(const InitDescription&) = delete;

  // True once a load has succeeded; the lists below read empty before.
  bool loaded() const { return loaded_.load(std::memory_order_acquire); }

  const std::vector<GlobalSection>& globals() const { return Get(&InitLists::globals); }
  // The section the supervisor uses: the first one, or null without any.
  const GlobalSection* firstGlobal() const;
  const std::vector<DriverEntry>& drivers() const { return Get(&InitLists::drivers); }
  const std::vector<ApplicationEntry>& applications() const { return Get(&InitLists::applications); }
  const std::vector<CopyEntry>& copies() const { return Get(&InitLists::copies); }
  const std::vector<RegistryKeyEntry>& registryAdd() const { return Get(&InitLists::registryAdd); }
  const std::vector<RegistryKeyEntry>& registryRemove() const { return Get(&InitLists::registryRemove); }
  const std::vector<VersionCheckGroup>& versionChecks() const { return Get(&InitLists::versionChecks); }
  const std::vector<std::string>& comServers() const { return Get(&InitLists::comServers); }
  const std::vector<ComModuleEntry>& runCom() const { return Get(&InitLists::runCom); }
  const std::vector<ComModuleEntry>& closeCom() const { return Get(&InitLists::closeCom); }
  const std::vector<CommandGroup>& groups() const { return Get(&InitLists::groups); }

  // For the owners of the run-time fields (driver handles; process ids and handles, close
  // deadlines and the removal of closed applications). Throws std::logic_error before
  // the description is loaded.
  std::vector<DriverEntry>& driversForUpdate();
  std::vector<ApplicationEntry>& applicationsForUpdate();

 private:
  friend int LoadInitXmlFromStream(InitDescription&, std::FILE*, ShowMessage&);

  template <typename T>
  const T& Get(T InitLists::*list) const {
    static const T kEmpty{};
    return loaded() ? lists_.*list : kEmpty;
  }

  InitLists lists_;
  std::atomic<bool> loaded_{false};
};

// Loads the description from a console path ("\Disk\ZEM\Init\init.xml"): 1, or a
// negative message code; kInitXmlOpenError when the file cannot be opened.
int LoadInitXml(InitDescription& description, std::string_view consolePath, ShowMessage& show);

// As LoadInitXml, from a path of the host's file system.
int LoadInitXmlFile(InitDescription& description, const std::filesystem::path& path, ShowMessage& show);

// The load after the file is open: the root search and the parse; the caller closes the
// file. Publishes the description on success. A description that is already loaded is
// never reloaded (std::logic_error): its readers hold no lock.
int LoadInitXmlFromStream(InitDescription& description, std::FILE* file, ShowMessage& show);

// The content of the root element up to "</INIT_FILE>" into lists: 1, or a negative code.
int ParseInitXml(InitXmlReader& reader, InitLists& lists);

}  // namespace zem::supervisor
