/*
 * Takes the program's path from /proc/self/exe, splits it at the last slash and compares the file
 * name with two fixed names.
 */
#include "common/HostProcess.h"

#include <unistd.h>

#include <cstring>

#include "platform/os/AsciiCase.h"

namespace zem {
namespace {

constexpr std::size_t kMaxModulePath = 256;

void CopyCut(char* out, std::size_t max, const char* text) {
  if (!out || max == 0) return;
  std::size_t n = std::strlen(text);
  if (n >= max) n = max - 1;
  std::memcpy(out, text, n);
  out[n] = '\0';
}

}  // namespace

int SplitModulePath(char* fullPath, std::size_t fullPathMax, char* fileName, std::size_t fileNameMax) {
  char path[kMaxModulePath + 1] = {};
  // readlink writes no terminator, so its result places one; the array's extra byte keeps that
  // index valid even at 256 characters.
  const ssize_t n = readlink("/proc/self/exe", path, kMaxModulePath);
  if (n <= 0) path[0] = '\0';
  else path[n] = '\0';
  const char* slash = std::strrchr(path, '/');
  CopyCut(fullPath, fullPathMax, path);
  CopyCut(fileName, fileNameMax, slash ? slash + 1 : path);
  return 0;
}

bool IsHostProgramName(const char* fileName) {
  return fileName && (zem::os::EqualsIgnoreAsciiCase(fileName, "zem") ||
                      zem::os::EqualsIgnoreAsciiCase(fileName, "zeminit"));
}

bool IsHostProcess() {
  // A longer name is cut to 126 characters, still far too long to match either name.
  char name[127];
  SplitModulePath(nullptr, 0, name, sizeof name);
  return IsHostProgramName(name);
}

}  // namespace zem
