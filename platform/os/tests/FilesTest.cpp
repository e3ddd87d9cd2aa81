#include "platform/os/Files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/FileSizeLimit.h"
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

namespace {

std::string ReadAll(int fd) {
  std::string out;
  char buffer[64];
  ::lseek(fd, 0, SEEK_SET);
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  return out;
}

// A replaced file is a new file: a reader that opened the old one keeps reading the old
// contents whole, the new contents appear at the name, and no temporary file stays.
// A step that fails (here: the folder is gone) leaves nothing behind.
TEST(ReplaceFileAtomically, ReaderOfTheOldFileSeesItWholeAndFailuresLeaveNothing) {
  zem::test::TempRoot root;
  const std::filesystem::path file = root.path() / "state";
  ASSERT_EQ(zem::os::ReplaceFileAtomically(file, "first contents", 14), 0);
  const int old = ::open(file.c_str(), O_RDONLY);
  ASSERT_GE(old, 0);
  ASSERT_EQ(zem::os::ReplaceFileAtomically(file, "second", 6), 0);
  EXPECT_EQ(ReadAll(old), "first contents");
  ::close(old);
  std::ifstream in(file);
  std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(now, "second");
  EXPECT_EQ(ModeOf(file), 0600u);
  EXPECT_FALSE(std::filesystem::exists(root.path() / "state.new"));
  EXPECT_EQ(zem::os::ReplaceFileAtomically(root.path() / "missing" / "state", "x", 1), ENOENT);
  EXPECT_FALSE(std::filesystem::exists(root.path() / "missing"));
}

// Blocks are written in order; a write that stops tells which block and how far it got,
// and the file at the name keeps its old contents.
TEST(ReplaceFileAtomically, BlocksInOrderAndTheFailedBlockIsNamed) {
  zem::test::TempRoot root;
  const std::filesystem::path file = root.path() / "state";
  const zem::os::FileBlock blocks[] = {{"record", 6}, {"crc", 3}};
  ASSERT_EQ(zem::os::ReplaceFileAtomically(file, blocks), 0);
  std::ifstream in(file);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()), "recordcrc");
  struct Case {
    rlim_t limit;
    std::size_t block, written;
  };
  for (const Case& c : {Case{4, 0, 4}, Case{6, 1, 0}, Case{7, 1, 1}}) {
    SCOPED_TRACE(c.limit);
    zem::os::FileReplaceFailure failure;
    int rc = 0;
    {
      zem::test::FileSizeLimit limit(c.limit);
      ASSERT_TRUE(limit.Ok());
      rc = zem::os::ReplaceFileAtomically(file, blocks, &failure);
    }
    EXPECT_EQ(rc, EFBIG);
    EXPECT_EQ(failure.step, zem::os::FileReplaceFailure::kWrite);
    EXPECT_EQ(failure.block, c.block);
    EXPECT_EQ(failure.written, c.written);
    std::ifstream again(file);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>()), "recordcrc");
  }
  zem::os::FileReplaceFailure failure;
  EXPECT_EQ(zem::os::ReplaceFileAtomically(root.path() / "missing" / "state", blocks, &failure), ENOENT);
  EXPECT_EQ(failure.step, zem::os::FileReplaceFailure::kCreate);
}

}  // namespace
