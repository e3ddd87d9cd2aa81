/*
 * Turns paths with either slash into host paths below the folder named by the ZEM_ROOT variable,
 * and checks which ones are refused. The plain mapping is tried first, then the library variant
 * that turns .dll names into .so files, then the variants that also follow links on disk. The root
 * is state of the whole process, so a TempRoot is held while a test maps, and tests that set the
 * variable themselves rely on it to put the old value back.
 */
#include "platform/os/Paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempRoot.h"

namespace {

TEST(Paths, MapsConsolePathsBelowTheRoot) {
  zem::test::TempRoot root;
  struct Case { const char* in; const char* out; };
  const Case cases[] = {
      {"\\Disk\\ZEM\\Db\\system.db", "/Disk/ZEM/Db/system.db"},
      {"/Disk/ZEM/Db/system.db", "/Disk/ZEM/Db/system.db"},
      {"Disk\\ZEM/Tmp\\sales.tmp", "/Disk/ZEM/Tmp/sales.tmp"},
      {"\\\\Disk\\.\\ZEM\\\\", "/Disk/ZEM"},
  };
  for (const auto& c : cases) {
    auto mapped = zem::os::MapPath(c.in);
    ASSERT_TRUE(mapped) << c.in;
    EXPECT_EQ(mapped->string(), root.path().string() + c.out) << c.in;
  }
}

TEST(Paths, RefusesPathsThatLeaveTheRoot) {
  zem::test::TempRoot root;
  // /Disk/ZEM/../x would resolve to a place below the root and is still refused: one ".." step is
  // enough. The empty path, "\" and "./" name nothing below the root.
  for (const char* bad : {"\\Disk\\..\\..\\etc\\passwd", "..", "/Disk/ZEM/../x", "", "\\", "./"}) {
    EXPECT_FALSE(zem::os::MapPath(bad)) << bad;
  }
  EXPECT_THROW(zem::os::MapPathOrThrow("\\.."), std::invalid_argument);
}

TEST(Paths, LibraryNamesEndingInDllAreTheirSoFiles) {
  zem::test::TempRoot root;
  struct Case { const char* in; const char* out; };
  // The ending counts in either case but only as a final ".dll": \Disk\dll has no dot and
  // x.dll.bak ends otherwise, so both keep their names.
  const Case cases[] = {
      {"\\Disk\\ZEM\\Lib\\EventUnit.dll", "/Disk/ZEM/Lib/EventUnit.so"},
      {"\\Disk\\ZEM\\Lib\\EventUnit.DLL", "/Disk/ZEM/Lib/EventUnit.so"},
      {"\\Disk\\ZEM\\Bin\\zem", "/Disk/ZEM/Bin/zem"},
      {"\\Disk\\dll", "/Disk/dll"},
      {"\\Disk\\x.dll.bak", "/Disk/x.dll.bak"},
  };
  for (const auto& c : cases) {
    auto mapped = zem::os::MapLibraryPath(c.in);
    ASSERT_TRUE(mapped) << c.in;
    EXPECT_EQ(mapped->string(), root.path().string() + c.out) << c.in;
  }
  EXPECT_FALSE(zem::os::MapLibraryPath("\\Disk\\..\\..\\x.dll"));
}

// Links are followed: what they lead to must lie below the root too, also when the root
// itself is reached through a link.
TEST(Paths, PathsInsideTheRootFollowTheirLinks) {
  zem::test::TempRoot root;
  // The outside folder's name begins with the root's whole path, so comparing the paths as plain
  // text prefixes would wrongly take it as inside.
  const std::filesystem::path outside = root.path().string() + "-outside";
  std::filesystem::create_directories(outside);
  root.WriteFile("Disk/ZEM/Lib/Real.so", "");
  std::filesystem::create_symlink(outside, root.path() / "Disk/Out");
  { std::ofstream(outside / "host.so") << "x"; }
  std::filesystem::create_symlink(outside / "host.so", root.path() / "Disk/ZEM/Lib/Host.so");
  std::filesystem::create_symlink(root.path() / "Disk/ZEM/Lib", root.path() / "Disk/Lib");
  // New.dll does not exist and still counts as inside, since its folder does. Out\a\b.cfg has
  // missing parts too, but the link before them already leads outside.
  const struct {
    const char* path;
    bool inside;
  } cases[] = {
      {"\\Disk\\ZEM\\Lib\\Real.dll", true},   {"\\Disk\\Lib\\Real.dll", true},
      {"\\Disk\\ZEM\\Lib\\New.dll", true},    {"\\Disk\\Out", false},
      {"\\Disk\\Out\\new.cfg", false},        {"\\Disk\\Out\\a\\b.cfg", false},
      {"\\Disk\\ZEM\\Lib\\Host.dll", false},  {"\\Disk\\..\\x.dll", false},
  };
  const std::filesystem::path linkedRoot = root.path().string() + "-link";
  std::filesystem::create_symlink(root.path(), linkedRoot);
  for (const std::filesystem::path& given : {root.path(), linkedRoot}) {
    ::setenv("ZEM_ROOT", given.c_str(), 1);
    for (const auto& c : cases) {
      const auto mapped = zem::os::MapLibraryPathInsideRoot(c.path);
      EXPECT_EQ(mapped.has_value(), c.inside) << c.path << " in " << given;
      if (mapped) {
        // Following links only decides whether the path is accepted; the result equals that of the
        // plain mapping.
        EXPECT_EQ(*mapped, *zem::os::MapLibraryPath(c.path)) << c.path;
      }
    }
    EXPECT_TRUE(zem::os::MapPathInsideRoot("\\Disk\\ZEM\\Lib\\Real.so"));
    EXPECT_FALSE(zem::os::MapPathInsideRoot("\\Disk\\Out\\x"));
  }
  // This removes the link alone, not the root folder it points to.
  std::filesystem::remove(linkedRoot);
  std::filesystem::remove_all(outside);
}

TEST(Paths, RootTagDiffersBetweenRoots) {
  std::string first, second;
  {
    zem::test::TempRoot a;
    first = zem::os::RootTag();
  }
  {
    zem::test::TempRoot b;
    second = zem::os::RootTag();
  }
  EXPECT_NE(first, second);
  EXPECT_EQ(first.size(), 16u);
}

}  // namespace

// The root is worked out once per value of the variable: a changed value, a relative one
// and the working folder under it still count at every call.
TEST(Paths, RootFollowsTheVariableAndTheWorkingFolder) {
  zem::test::TempRoot root;  // restores the variable at its end
  const std::filesystem::path cwd = std::filesystem::current_path();
  // The first value returns in third place after another was used, so a remembered root must match
  // the current value. "/" must not be trimmed to nothing.
  struct Case {
    const char* given;
    std::string root;
  } cases[] = {
      {"/tmp/zem-a/./b//", "/tmp/zem-a/b"}, {"/tmp/zem-c", "/tmp/zem-c"}, {"/tmp/zem-a/./b//", "/tmp/zem-a/b"},
      {"rel", (root.path() / "rel").string()}, {"/", "/"},
  };
  std::filesystem::current_path(root.path());
  for (const Case& c : cases) {
    ::setenv("ZEM_ROOT", c.given, 1);
    EXPECT_EQ(zem::os::Root().string(), c.root) << c.given;
    EXPECT_EQ(zem::os::Root().string(), c.root) << c.given << " asked again";
  }
  ::setenv("ZEM_ROOT", "rel", 1);
  std::filesystem::current_path("/tmp");
  EXPECT_EQ(zem::os::Root().string(), "/tmp/rel");  // a relative root follows the folder
  // The working folder belongs to the whole process, so later tests would otherwise run in /tmp.
  std::filesystem::current_path(cwd);
}
