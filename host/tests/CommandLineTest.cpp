#include <gtest/gtest.h>

#include "host/CommandLine.h"

namespace zem::host {
namespace {

TEST(HostCommandLine, Switches) {
  struct Case {
    const char* line;
    HostSwitch expected;
  } cases[] = {
      {"", HostSwitch::kNone},
      {"30", HostSwitch::kNone},
      {"-RegServer", HostSwitch::kRegServer},
      {"/regserver", HostSwitch::kRegServer},
      {"-UNREGSERVER", HostSwitch::kUnregServer},
      {"-Embedding", HostSwitch::kEmbedding},
      {"30 /Embedding", HostSwitch::kEmbedding},
      // A switch is recognised only as the last item: the token runs to the line's end.
      {"-RegServer 30", HostSwitch::kNone},
      {"-Embedding -RegServer", HostSwitch::kRegServer},
      {"RegServer", HostSwitch::kNone},
      {"-x/RegServer", HostSwitch::kRegServer},
      {"-Reg", HostSwitch::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(FindSwitch(c.line), c.expected) << "'" << c.line << "'";
}

TEST(HostCommandLine, WatchdogTimeout) {
  struct Case {
    const char* line;
    std::uint32_t ms;
  } cases[] = {
      {"30", 30000},
      {"", 120000},
      {"-RegServer", 120000},
      {"  +45 -x", 45000},
      {"12abc", 12000},
      {"0", 120000},
      {"abc", 120000},
      {"-30", 120000},          // a negative time-out is no time-out
      {"99999999999", 4294967000u},  // held at the largest whole second instead of wrapping
  };
  for (const Case& c : cases) EXPECT_EQ(WatchdogTimeoutMs(c.line), c.ms) << "'" << c.line << "'";
}

TEST(HostCommandLine, JoinsArguments) {
  char a0[] = "zem", a1[] = "30", a2[] = "-Embedding";
  char* argv[] = {a0, a1, a2};
  EXPECT_EQ(JoinCommandLine(3, argv), "30 -Embedding");
  EXPECT_EQ(JoinCommandLine(1, argv), "");
}

}  // namespace
}  // namespace zem::host
