// A deliverable-like program for the version reader's tests: prints its own FileVersion.
#include <cstdio>

#include "common/ModuleVersion.h"

int main() {
  zem::ModuleVersion version(ZEM_THIS_MODULE);
  if (version.Load() != S_OK) return 1;
  std::printf("%s\n", version.QueryValue(3));
  return 0;
}
