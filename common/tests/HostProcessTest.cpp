// The host-process test: the program's own path and name, and the names that count as
// the host.
#include "common/HostProcess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace {

TEST(HostProcess, SplitsThisProgramsPath) {
  char full[300], name[127];
  EXPECT_EQ(zem::SplitModulePath(full, sizeof full, name, sizeof name), 0);
  EXPECT_EQ(std::filesystem::path(full), std::filesystem::read_symlink("/proc/self/exe"));
  EXPECT_STREQ(name, "common_tests");
  char shortName[7];
  zem::SplitModulePath(nullptr, 0, shortName, sizeof shortName);
  EXPECT_STREQ(shortName, "common");  // cut to the buffer
  EXPECT_FALSE(zem::IsHostProcess());
}

TEST(HostProcess, HostNamesIgnoreCase) {
  struct Case {
    const char* name;
    bool host;
  } cases[] = {{"zem", true}, {"ZEM", true}, {"ZemInit", true}, {"zeminit", true}, {"zem.exe", false},
               {"zemx", false}, {"regsvr", false}, {"", false}, {"common_tests", false}};
  for (const Case& c : cases) EXPECT_EQ(zem::IsHostProgramName(c.name), c.host) << c.name;
  EXPECT_FALSE(zem::IsHostProgramName(nullptr));
}

}  // namespace
