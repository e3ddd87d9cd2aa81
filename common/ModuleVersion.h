// Reader of the version record that every deliverable carries.
//
// The build embeds the record (cmake/version_record.cpp.in) in the ELF section
// ".zemver" of each program and module: NUL-terminated "Name=Value" texts ended by an
// empty text, zero-padded to at least 1024 bytes. Load reads that section from any
// program or library file by parsing the file's section headers; a section of 512 bytes
// or less counts as no version information.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/com/HResult.h"

namespace zem {

// Identifies a loaded module by any address inside it (nullptr: the main program).
using ModuleHandle = const void*;
inline const ModuleHandle kNoModule = reinterpret_cast<ModuleHandle>(~std::uintptr_t{0});

namespace detail {
namespace {
// One per module that includes this header, so its address names that module.
[[maybe_unused]] const char kThisModuleAnchor = 0;
}  // namespace
}  // namespace detail

// The module that the expanding code is compiled into.
#define ZEM_THIS_MODULE (static_cast<::zem::ModuleHandle>(&::zem::detail::kThisModuleAnchor))

class ModuleVersion {
 public:
  // The eleven version string names, by index.
  static constexpr const char* kNames[11] = {
      "Comments",      "CompanyName",     "FileDescription",  "FileVersion",
      "InternalName",  "LegalCopyright",  "LegalTrademarks",  "OriginalFilename",
      "PrivateBuild",  "ProductName",     "ProductVersion"};
  static constexpr std::size_t kMinBlock = 513;

  explicit ModuleVersion(ModuleHandle module = kNoModule) : module_(module) {}
  ~ModuleVersion() = default;
  ModuleVersion(const ModuleVersion&) = delete;
  ModuleVersion& operator=(const ModuleVersion&) = delete;

  void SetModule(ModuleHandle module) { module_ = module; }

  // S_OK at once while a block is held (Free first to load another file). Without a
  // path the module's own file is read (E_FAIL for kNoModule). E_FAIL when the file
  // has no version record or one of 512 bytes or less; E_OUTOFMEMORY when the record
  // cannot be held or read.
  HRESULT Load(const char* path = nullptr);
  HRESULT Load(const std::filesystem::path& path) { return Load(path.c_str()); }

  // The value of name kNames[index]; valid while the block is held. Index 11 or above,
  // no block or a missing name: the empty text, length 0.
  const char* QueryValue(unsigned index, std::size_t* length = nullptr) const;

  void Free() { block_.clear(); block_.shrink_to_fit(); loaded_ = false; }
  bool Loaded() const { return loaded_; }

 private:
  ModuleHandle module_;
  std::vector<char> block_;
  bool loaded_ = false;
};

// "year.month.day hour:minute " (a blank at the end) from the compiler's __DATE__
// ("Mmm dd yyyy") and __TIME__ ("hh:mm:ss") texts, for a module's version banner:
// BuildDateText(__DATE__, __TIME__) where the module is compiled.
std::string BuildDateText(const char* date, const char* time);

// The file of a loaded module: the object that holds the address (nullptr: the program).
std::filesystem::path ModuleFileName(ModuleHandle module);

enum class ElfSectionResult { kFound, kNoSection, kNotElf, kUnreadable };
// Reads the named section of an ELF file (32 or 64 bit, little-endian) into out.
ElfSectionResult ReadElfSection(const char* path, const char* name, std::vector<char>* out);

}  // namespace zem
