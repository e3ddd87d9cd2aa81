// A temporary installation root for one test: created under /tmp (short, so socket
// paths below it stay within the limit), set as ZEM_ROOT for the process and its
// children, removed with everything in it at the end.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace zem::test {

class TempRoot {
 public:
  TempRoot();
  ~TempRoot();
  TempRoot(const TempRoot&) = delete;
  TempRoot& operator=(const TempRoot&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Creates a folder (and parents) below the root and returns its full path.
  std::filesystem::path MakeDir(const std::string& relative) const;
  // Writes a file below the root (parents created) and returns its full path.
  std::filesystem::path WriteFile(const std::string& relative, const std::string& content) const;

 private:
  std::filesystem::path path_;
  std::optional<std::string> previous_;
};

// The whole content of a file ("" when it cannot be read).
std::string ReadFile(const std::filesystem::path& file);

// Folders of the build: programs and tools (bin), libraries and modules (lib), and the source tree.
std::filesystem::path BinDir();
std::filesystem::path LibDir();
std::filesystem::path SourceDir();

}  // namespace zem::test
