/*
 * Runs the directory creation on a temporary root that stands for the device's root folder. A
 * non-zero result means that levels were created; 0 covers both a path that is already complete
 * and one that is refused, so the tests also look at the disk.
 */
#include "common/CreateDirectoryPath.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/TempRoot.h"

namespace {

namespace fs = std::filesystem;

TEST(CreateDirectoryPath, CreatesMissingLevelsBelowTheRootOnly) {
  zem::test::TempRoot root;
  root.MakeDir("Disk");
  // Run from another folder: nothing may be created relative to the working directory.
  const fs::path elsewhere = root.MakeDir("cwd");
  const fs::path before = fs::current_path();
  fs::current_path(elsewhere);

  EXPECT_NE(zem::CreateDirectoryPath("\\Disk\\ZEM\\Tmp\\pnethub"), 0);
  EXPECT_TRUE(fs::is_directory(root.path() / "Disk/ZEM/Tmp/pnethub"));
  EXPECT_EQ(zem::CreateDirectoryPath("\\Disk\\ZEM\\Tmp\\pnethub"), 0);  // all there: 0, nothing changes
  EXPECT_NE(zem::CreateDirectoryPath("/Disk/ZEM/Other/a/"), 0);         // forward separators, a trailing one
  EXPECT_TRUE(fs::is_directory(root.path() / "Disk/ZEM/Other/a"));
  EXPECT_FALSE(fs::exists(elsewhere / "Disk"));

  // The working directory belongs to the whole process, so it is put back for later tests. The
  // checks above are EXPECTs, which do not return early and skip this.
  fs::current_path(before);
}

TEST(CreateDirectoryPath, RefusesBadPathsAndFilesInTheWay) {
  zem::test::TempRoot root;
  root.WriteFile("Disk/file", "x");
  struct Case {
    std::string path;
  } cases[] = {{""}, {"\\Disk\\..\\..\\escape"}, {"\\Disk\\file\\below"}, {"\\Disk\\" + std::string(300, 'a')}};
  for (const Case& c : cases) EXPECT_EQ(zem::CreateDirectoryPath(c.path), 0) << c.path;
  // From root/Disk, two steps up lead to the root's parent, so an escaping folder would appear
  // there.
  EXPECT_FALSE(fs::exists(root.path().parent_path() / "escape"));
}

}  // namespace
