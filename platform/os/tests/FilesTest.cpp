#include "platform/os/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "tests/support/TempRoot.h"

namespace {

mode_t ModeOf(const std::filesystem::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// New files are 0600 whatever the umask; existing files, links in the file's place and
// missing folders are refused without touching anything.
TEST(PrivateFiles, CreatedOwnerOnlyAndNothingElseTouched) {
  zem::test::TempRoot root;
  const std::filesystem::path dir = root.path();
  const mode_t old = ::umask(0);
  EXPECT_EQ(zem::os::CreatePrivateFile(dir / "a.db"), 0);
  ::umask(0377);  // a umask that would take the owner's write bit too
  EXPECT_EQ(zem::os::CreatePrivateFile(dir / "b.db"), 0);
  ::umask(old);
  EXPECT_EQ(ModeOf(dir / "a.db"), 0600u);
  EXPECT_EQ(ModeOf(dir / "b.db"), 0600u);
  EXPECT_EQ(std::filesystem::file_size(dir / "a.db"), 0u);

  { std::ofstream(dir / "kept.db") << "content"; }
  ::chmod((dir / "kept.db").c_str(), 0644);
  EXPECT_EQ(zem::os::CreatePrivateFile(dir / "kept.db"), EEXIST);
  EXPECT_EQ(ModeOf(dir / "kept.db"), 0644u);
  EXPECT_EQ(std::filesystem::file_size(dir / "kept.db"), 7u);

  std::filesystem::create_symlink(dir / "target.db", dir / "link.db");  // dangling
  EXPECT_EQ(zem::os::CreatePrivateFile(dir / "link.db"), EEXIST);
  EXPECT_FALSE(std::filesystem::exists(dir / "target.db"));

  EXPECT_EQ(zem::os::CreatePrivateFile(dir / "no" / "such.db"), ENOENT);
}

}  // namespace
