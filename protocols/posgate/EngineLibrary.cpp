/*
 * Turns a protocol name into a console path, maps that to a file and keeps the dlopen handle of
 * the result. Load frees the previous library first, so pointers from FindCreate are good until
 * the next Load or Free.
 */
#include "protocols/posgate/EngineLibrary.h"

#include <dlfcn.h>

#include "platform/os/Paths.h"

namespace zem::posgate {

namespace {

constexpr std::string_view kDll = ".dll";

bool PlainChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

// Letters, digits, '_' and '-', then an optional ".dll" (a name of its own before it).
bool PlainName(std::string_view name) {
  // The strict comparison leaves a bare ".dll" uncut, and its dot then fails the character check;
  // "kx4.dll" is checked as "kx4".
  if (name.size() > kDll.size() && name.substr(name.size() - kDll.size()) == kDll)
    name.remove_suffix(kDll.size());
  if (name.empty()) return false;
  for (char c : name)
    if (!PlainChar(c)) return false;
  return true;
}

}  // namespace

std::optional<std::string> EngineConsolePath(const std::string& proto) {
  if (!PlainName(proto)) return std::nullopt;
  std::string path = std::string(kEngineFolder) + (proto == "block" ? "mosk" : proto);
  // Searching the whole path is enough, since PlainName lets a dot through in the suffix alone.
  if (path.find(kDll) == std::string::npos) path += kDll;
  if (path.size() > kMaxEnginePath) return std::nullopt;
  return path;
}

std::optional<std::filesystem::path> EngineFile(const std::string& consolePath) {
  return zem::os::MapLibraryPath(consolePath);
}

bool EngineLibrary::Load(const std::string& proto) {
  Free();
  const std::optional<std::string> consolePath = EngineConsolePath(proto);
  if (!consolePath) return false;
  const std::optional<std::filesystem::path> file = EngineFile(*consolePath);
  if (!file) return false;
  // RTLD_NOW makes unresolved functions fail here instead of at a later call; RTLD_LOCAL keeps one
  // engine's symbols from serving another.
  handle_ = dlopen(file->c_str(), RTLD_NOW | RTLD_LOCAL);
  return handle_ != nullptr;
}

CreatePOSEngineFunction EngineLibrary::FindCreate() const {
  if (!handle_) return nullptr;
  return reinterpret_cast<CreatePOSEngineFunction>(dlsym(handle_, kCreatePOSEngineName));
}

void EngineLibrary::Free() {
  if (handle_) dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace zem::posgate
