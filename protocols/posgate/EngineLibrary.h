// The engine library a service row names, and the handle of one loaded library.
//
// A row's protocol is a plain file name in "\Disk\ZEM\Lib\POS": letters, digits, '_'
// and '-', with an optional ".dll"; "block" stands for "mosk". The console name ends in
// ".dll" (appended when the name has none); the file on disk ends in ".so" instead.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/interfaces/PosEngine.h"

namespace zem::posgate {

inline constexpr const char* kEngineFolder = "\\Disk\\ZEM\\Lib\\POS\\";
// Longest console path of an engine library, in characters.
inline constexpr std::size_t kMaxEnginePath = 260;

// The console path "\Disk\ZEM\Lib\POS\<name>.dll" of a protocol name, or nothing when
// the name is not a plain file name or the path would be too long.
std::optional<std::string> EngineConsolePath(const std::string& proto);

// The file below the root that a console path of EngineConsolePath stands for.
std::optional<std::filesystem::path> EngineFile(const std::string& consolePath);

// One loaded engine library (dlopen); freed by Free or the destructor.
class EngineLibrary {
 public:
  EngineLibrary() = default;
  ~EngineLibrary() { Free(); }
  EngineLibrary(const EngineLibrary&) = delete;
  EngineLibrary& operator=(const EngineLibrary&) = delete;

  // Loads the library of that protocol name; false (nothing loaded) for a refused name
  // or a file that cannot be loaded.
  bool Load(const std::string& proto);
  bool Loaded() const { return handle_ != nullptr; }
  // The library's CreatePOSEngine, or null.
  CreatePOSEngineFunction FindCreate() const;
  void Free();

 private:
  void* handle_ = nullptr;
};

}  // namespace zem::posgate
