// The Run and Stop lists of the host and the control protocol of its modules.
//
// The lists are REG values "1", "2", ... under HKEY_LOCAL_MACHINE, each
// "<ProgID>:<default dispatch interface name>" split at the last colon. The host keeps
// one ServiceEntry per value; a stop entry shares the object of the run entry with the
// same ProgID (no reference of its own) and keeps its own flags.
//
// Every function here runs on the service thread. Functions that change an array take
// its lock (when given) only around the change itself, never around a module call, so a
// module may call back into the host (InterfaceList) from any of its methods.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/interfaces/ModuleControl.h"
#include "host/HostPublic.h"
#include "platform/com/Com.h"

namespace zem::host {

// Entry flags.
inline constexpr std::uint16_t kServiceCreated = 0x0001;
inline constexpr std::uint16_t kServiceInitPassed = 0x0002;
inline constexpr std::uint16_t kServiceStartPassed = 0x0004;
inline constexpr std::uint16_t kServiceStopPassed = 0x0100;
inline constexpr std::uint16_t kServiceFiniPassed = 0x0200;
inline constexpr std::uint16_t kServiceReleased = 0x0400;

// Results of the list operations (negative as 32-bit values).
inline constexpr std::int32_t kErrorListKey = static_cast<std::int32_t>(0xFFFF7000u);
inline constexpr std::int32_t kErrorInterfaceNotFound = static_cast<std::int32_t>(0xFFFF7010u);
inline constexpr std::int32_t kErrorCreateFailed = static_cast<std::int32_t>(0xFFFF7011u);

// Longest ProgID and interface name kept, in characters; longest value read, in bytes.
inline constexpr std::size_t kMaxNameChars = 256;
inline constexpr std::size_t kValueBufferBytes = 513;

struct ServiceEntry {
  std::string progId;
  std::string interfaceName;
  CLSID clsid{};
  IID iid{};
  IDispatch* object = nullptr;  // run entry: one reference; stop entry: borrowed
  std::uint16_t flags = 0;
};

using ServiceArray = std::vector<ServiceEntry>;

// Called before every module call (the host's watchdog ping).
using PingFn = std::function<void()>;

// Empties the array, then appends one entry per value; the number appended, or
// kErrorListKey when the key cannot be opened.
std::int32_t ReadServiceList(ServiceArray& list, const char* keyPath, std::mutex* lock = nullptr);

// Creates the run entries in order; the number created, or kErrorInterfaceNotFound /
// kErrorCreateFailed at the first entry that fails (later entries are not created).
std::int32_t CreateServices(ServiceArray& run, const PingFn& ping, std::mutex* lock = nullptr);

// Gives each stop entry the object of the first run entry with the same ProgID
// (compared with case); the number matched.
std::int32_t MatchCloseList(const ServiceArray& run, ServiceArray& stop);

// Start(command) to every run entry (CMD_START only to those whose CMD_INIT passed);
// the number of calls that passed. A passed call's flag is set under the lock (when
// given): the InterfaceManager reads it while the modules start.
std::int32_t StartServices(ServiceArray& run, std::int32_t command, const PingFn& ping, std::mutex* lock = nullptr);

// Stop(command) to every stop entry that has an object; the number that passed.
std::int32_t StopServices(ServiceArray& stop, std::int32_t command, const PingFn& ping);

// Releases the object of every stop entry that has one; the number released. The run
// entries that shared a released object lose it too, so nothing hands it out later, and
// so do later stop entries naming the same module (it is released once).
std::int32_t ReleaseServices(ServiceArray& stop, ServiceArray* run = nullptr, const PingFn& ping = {},
                             std::mutex* lock = nullptr);

void WriteStartSummary(const ServiceArray& run);
void WriteStopSummary(const ServiceArray& stop);

}  // namespace zem::host
