// The engine library name rule: plain names in the engine folder, "block" for "mosk",
// ".dll" appended unless the name holds it; anything else is refused.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "protocols/posgate/EngineLibrary.h"

namespace zem::posgate {
namespace {

TEST(EngineName, PlainNamesMapAndOthersAreRefused) {
  const struct {
    std::string proto;
    std::optional<std::string> path;
  } cases[] = {
      {"vrproto350", "\\Disk\\ZEM\\Lib\\POS\\vrproto350.dll"},
      {"block", "\\Disk\\ZEM\\Lib\\POS\\mosk.dll"},
      {"Block", "\\Disk\\ZEM\\Lib\\POS\\Block.dll"},
      {"abc.dll", "\\Disk\\ZEM\\Lib\\POS\\abc.dll"},
      {"kx_4-b", "\\Disk\\ZEM\\Lib\\POS\\kx_4-b.dll"},
      {"", std::nullopt},
      {".dll", std::nullopt},
      {"abc.DLL", std::nullopt},
      {"abc.so", std::nullopt},
      {"abc.dll.dll", std::nullopt},
      {"../abc", std::nullopt},
      {"..", std::nullopt},
      {"a\\b", std::nullopt},
      {"/tmp/abc", std::nullopt},
      {"a b", std::nullopt},
      {"C:abc", std::nullopt},
      {std::string(300, 'a'), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(EngineConsolePath(c.proto), c.path) << "proto \"" << c.proto << "\"";
}

TEST(EngineName, ConsoleNameEndsInSoOnDisk) {
  const auto file = EngineFile("\\Disk\\ZEM\\Lib\\POS\\abc.dll");
  ASSERT_TRUE(file.has_value());
  EXPECT_EQ(file->filename().string(), "abc.so");
  EXPECT_EQ(file->parent_path().filename().string(), "POS");
}

}  // namespace
}  // namespace zem::posgate
