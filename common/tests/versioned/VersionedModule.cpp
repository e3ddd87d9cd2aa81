// A deliverable-like module for the version reader's tests: it reads its own record.
#include <cstdio>

#include "common/ModuleVersion.h"

extern "C" int ZemTestOwnFileVersion(char* buffer, unsigned size) {
  zem::ModuleVersion version(ZEM_THIS_MODULE);
  if (version.Load() != S_OK) return -1;
  std::size_t length = 0;
  const char* text = version.QueryValue(3, &length);
  std::snprintf(buffer, size, "%s", text);
  return static_cast<int>(length);
}
