// Which process a module library lives in.
//
// SplitModulePath gives the path of the process's program (/proc/self/exe, at most 256
// characters) and its file name (the text after the last '/'); each buffer is optional
// and receives at most its size in characters, terminator included. A program path
// that cannot be read gives empty texts. IsHostProcess is true when that file name is
// "zem" or "zeminit", ignoring case: the libraries that may only serve the service host
// and the supervisor refuse their class objects elsewhere.
#pragma once

#include <cstddef>

namespace zem {

int SplitModulePath(char* fullPath, std::size_t fullPathMax, char* fileName, std::size_t fileNameMax);
bool IsHostProcess();
// The rule of IsHostProcess for a given file name.
bool IsHostProgramName(const char* fileName);

}  // namespace zem
