// A plug-in loaded as the gateway loads it: dlopen, then CreatePOSEngine by name.
#pragma once

#include <dlfcn.h>

#include <ostream>
#include <string>

#include "common/interfaces/PosEngine.h"

namespace zem::protocols::test {

// What each build must show.
struct BuildFacts {
  const char* library;
  const char* name;
  const char* clientsPrefix;
  const char* fileVersion;
  std::uint16_t defaultPort;
  std::string unknownReply;
};

inline const BuildFacts kBuilds[] = {
    {ZEM_VRPROTO350_LIBRARY, "vrproto350", "vrproto350", "1, 1, 1, 79", 2374, std::string("\x01" "9999FF1B\x03", 10)},
    {ZEM_PEXA2000_LIBRARY, "pexa2000", "pxea2000", "1, 1, 0, 11", 2379, std::string("\x01???FF42\x03", 9)},
};

inline void PrintTo(const BuildFacts& build, std::ostream* out) { *out << build.name; }

class EngineLibrary {
 public:
  explicit EngineLibrary(const char* path) : handle_(::dlopen(path, RTLD_NOW | RTLD_LOCAL)) {
    if (handle_) create_ = reinterpret_cast<CreatePOSEngineFunction>(::dlsym(handle_, kCreatePOSEngineName));
  }
  // Left loaded: the engines' threads are gone, but a library is not unloaded under a test.
  ~EngineLibrary() = default;
  bool Loaded() const { return create_ != nullptr; }
  HRESULT Create(IPOSEngine** out) const { return create_(out); }

 private:
  void* handle_;
  CreatePOSEngineFunction create_ = nullptr;
};

}  // namespace zem::protocols::test
