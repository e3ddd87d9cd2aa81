// Installation root and console path mapping.
//
// Every absolute console path ("\Disk\ZEM\Db\system.db") lives below one installation
// root: the environment variable ZEM_ROOT, or the build's demo root when it is unset.
// Both separators are accepted; a path that would leave the root ("..") is refused.
// Every named object of the platform layer (mutexes, queues, sockets, the registry
// file) is scoped by the root, so tests run side by side in temporary roots.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zem::os {

// The installation root (absolute, no trailing separator). Read on every call, so a
// test that sets ZEM_ROOT before using the platform layer gets its own root.
std::filesystem::path Root();

// Maps a console path below the root. Accepts "\Disk\ZEM\x", "/Disk/ZEM/x" and
// relative "Disk/ZEM/x". Returns nullopt when a component is ".." or the path is empty.
std::optional<std::filesystem::path> MapPath(std::string_view consolePath);

// As MapPath, for the console name of a library: a name ending in ".dll" (any case) is
// the file ending in ".so" instead, beside where the name points.
std::optional<std::filesystem::path> MapLibraryPath(std::string_view consolePath);

// As MapPath and MapLibraryPath, for files that the installation description names:
// also refused when the path, its symbolic links followed, lies outside the root (a
// missing tail is taken as written).
std::optional<std::filesystem::path> MapPathInsideRoot(std::string_view consolePath);
std::optional<std::filesystem::path> MapLibraryPathInsideRoot(std::string_view consolePath);

// As MapPath, for paths the system itself builds: throws std::invalid_argument on refusal.
std::filesystem::path MapPathOrThrow(std::string_view consolePath);

// The folder of the root's sockets and run-time files ("<root>/run"), created on demand
// with permissions for the system's user only.
std::filesystem::path RunDir();

// A short stable name of the root (hex digest), for objects that live outside the root
// (abstract socket names, POSIX semaphores) and must still be scoped by it.
std::string RootTag();

}  // namespace zem::os
