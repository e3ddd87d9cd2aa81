/*
 * Creates a private directory, points ZEM_ROOT at it for the object's lifetime and puts the old
 * value back on destruction. The environment is shared by the whole process, so nested roots must
 * end in reverse order of creation.
 */
#include "tests/support/TempRoot.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace zem::test {

TempRoot::TempRoot() {
  if (const char* old = std::getenv("ZEM_ROOT")) previous_ = old;
  // A writable array, because mkdtemp replaces the X characters in place.
  char pattern[] = "/tmp/zemt-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
  ::setenv("ZEM_ROOT", path_.c_str(), 1);
}

TempRoot::~TempRoot() {
  // Errors go into a code instead of an exception, which must not leave a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
  if (previous_) {
    ::setenv("ZEM_ROOT", previous_->c_str(), 1);
  } else {
    ::unsetenv("ZEM_ROOT");
  }
}

std::filesystem::path TempRoot::MakeDir(const std::string& relative) const {
  std::filesystem::path dir = path_ / relative;
  std::filesystem::create_directories(dir);
  return dir;
}

std::filesystem::path TempRoot::WriteFile(const std::string& relative, const std::string& content) const {
  // The relative path must not begin with a slash, or operator/ would drop the root.
  std::filesystem::path file = path_ / relative;
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

std::string ReadFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::filesystem::path BinDir() { return ZEM_TEST_BIN_DIR; }
std::filesystem::path LibDir() { return ZEM_TEST_LIB_DIR; }
std::filesystem::path SourceDir() { return ZEM_TEST_SOURCE_DIR; }

}  // namespace zem::test
