#include "platform/os/Paths.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <system_error>

#ifndef ZEM_DEFAULT_ROOT
#define ZEM_DEFAULT_ROOT "/var/lib/zem"
#endif

namespace zem::os {

std::filesystem::path Root() {
  const char* env = std::getenv("ZEM_ROOT");
  const char* given = (env != nullptr && *env != '\0') ? env : ZEM_DEFAULT_ROOT;
  // The normal form of the last absolute root asked for, per thread: it is asked for by
  // every log record and store call, and the variable changes only in tests. A relative
  // root follows the working folder and is worked out every time.
  thread_local std::string lastGiven;
  thread_local std::filesystem::path lastRoot;
  const bool absolute = given[0] == '/';
  if (absolute && !lastRoot.empty() && lastGiven == given) return lastRoot;
  std::filesystem::path root = std::filesystem::absolute(given).lexically_normal();
  std::string text = root.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  if (absolute) {
    lastGiven = given;
    lastRoot = text;
  }
  return text;
}

std::optional<std::filesystem::path> MapPath(std::string_view consolePath) {
  std::filesystem::path result = Root();
  bool any = false;
  size_t pos = 0;
  while (pos <= consolePath.size()) {
    size_t end = consolePath.find_first_of("\\/", pos);
    if (end == std::string_view::npos) end = consolePath.size();
    std::string_view part = consolePath.substr(pos, end - pos);
    pos = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return std::nullopt;
    result /= std::string(part);
    any = true;
  }
  if (!any) return std::nullopt;
  return result;
}

std::optional<std::filesystem::path> MapLibraryPath(std::string_view consolePath) {
  constexpr std::string_view kDll = ".dll";
  std::string name(consolePath);
  if (name.size() >= kDll.size() && strncasecmp(name.c_str() + name.size() - kDll.size(), kDll.data(), kDll.size()) == 0)
    name.replace(name.size() - kDll.size(), kDll.size(), ".so");
  return MapPath(name);
}

namespace {

// True when the path with its links followed is the root or below it.
bool ResolvesInsideRoot(const std::filesystem::path& mapped) {
  std::error_code ec;
  const std::filesystem::path root = std::filesystem::weakly_canonical(Root(), ec);
  if (ec) return false;
  const std::filesystem::path real = std::filesystem::weakly_canonical(mapped, ec);
  if (ec) return false;
  auto part = real.begin();
  for (const std::filesystem::path& rootPart : root) {
    if (part == real.end() || *part != rootPart) return false;
    ++part;
  }
  return true;
}

std::optional<std::filesystem::path> KeptInsideRoot(std::optional<std::filesystem::path> mapped) {
  if (mapped && !ResolvesInsideRoot(*mapped)) return std::nullopt;
  return mapped;
}

}  // namespace

std::optional<std::filesystem::path> MapPathInsideRoot(std::string_view consolePath) {
  return KeptInsideRoot(MapPath(consolePath));
}

std::optional<std::filesystem::path> MapLibraryPathInsideRoot(std::string_view consolePath) {
  return KeptInsideRoot(MapLibraryPath(consolePath));
}

std::filesystem::path MapPathOrThrow(std::string_view consolePath) {
  auto mapped = MapPath(consolePath);
  if (!mapped) throw std::invalid_argument("path outside the installation root: " + std::string(consolePath));
  return *mapped;
}

std::filesystem::path RunDir() {
  std::filesystem::path dir = Root() / "run";
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) {
    std::filesystem::create_directories(dir, ec);
    ::chmod(dir.c_str(), 0700);
  }
  return dir;
}

std::string RootTag() {
  // FNV-1a over the root path: short, stable and good enough to keep roots apart.
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : Root().string()) {
    h ^= c;
    h *= 1099511628211ull;
  }
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llx", static_cast<unsigned long long>(h));
  return buf;
}

}  // namespace zem::os
