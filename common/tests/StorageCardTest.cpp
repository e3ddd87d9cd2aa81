/*
 * These tests build small folder trees under a TempRoot and check what the card functions answer
 * about them: which folders count as cards, which marker files they hold, which card is chosen for
 * a backup and what deleting a folder's contents leaves behind. Device paths such as "\\Disk2\\"
 * stand for folders directly below the root, so each test makes its own tree first and then asks.
 * Steps that change the whole process, such as mounting or giving up root, run in a child process,
 * whose exit code carries the result back.
 */
#include "common/StorageCard.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace {

namespace fs = std::filesystem;
using zem::test::TempRoot;

// Replaces the whole card list, one folder name per line. A name alone makes no card: the folder
// has to exist as well.
void ListCards(const TempRoot& root, const std::string& names) { root.WriteFile("storage-cards", names); }


TEST(StorageCard, ListedFoldersAndMountPointsAreCards) {
  TempRoot root;
  root.MakeDir("Disk");
  root.MakeDir("Storage Card");
  root.MakeDir("Disk2");
  fs::create_directory_symlink(root.path() / "Disk2", root.path() / "LinkCard");
  root.WriteFile("FileCard", "x");
  // The list mixes CR LF and LF endings, blanks around a name and an empty line, so "  Disk2 " has
  // to match the folder Disk2. The link, the file, the missing name and "../etc" are listed too,
  // to show that a listing does not make them cards.
  ListCards(root, "Storage Card\r\n  Disk2 \nLinkCard\nFileCard\nMissing\n../etc\n\n");
  EXPECT_TRUE(zem::IsStorageCard("Storage Card"));
  EXPECT_TRUE(zem::IsStorageCard("Disk2"));
  EXPECT_FALSE(zem::IsStorageCard("Disk"));      // a plain folder, not listed
  EXPECT_FALSE(zem::IsStorageCard("LinkCard"));  // a symbolic link never is a card
  EXPECT_FALSE(zem::IsStorageCard("FileCard"));
  EXPECT_FALSE(zem::IsStorageCard("Missing"));
  EXPECT_FALSE(zem::IsStorageCard(".."));
  // Storage Card comes first in the list file, yet Disk2 is expected first here: the result is
  // sorted, and the entries that are no cards are dropped.
  EXPECT_EQ(zem::ListStorageCards(), (std::vector<std::string>{"Disk2", "Storage Card"}));

  // A folder with a file system mounted on it is a card without being listed.
  root.MakeDir("Mounted");
  // The mount is made in a child with its own mount namespace, so it ends with the child and the
  // test process never sees it. Exit code 77 means that mounting was not permitted, 0 that both
  // answers were right, 1 that one was wrong.
  int rc = zem::test::RunInChild([&] {
    // The private remount has to come before the tmpfs mount; with shared propagation the new
    // mount would also appear in the parent namespace.
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return 77;
    if (mount("none", (root.path() / "Mounted").c_str(), "tmpfs", 0, nullptr) != 0) return 77;
    return zem::IsStorageCard("Mounted") && !zem::IsStorageCard("Disk") ? 0 : 1;
  });
  if (rc == 77) GTEST_SKIP() << "cannot mount here; the listed-folder rule was checked";
  EXPECT_EQ(rc, 0);
}

TEST(StorageCard, KeyAndSwitchFiles) {
  TempRoot root;
  root.WriteFile("Disk2/Kelda.sys", "");
  root.WriteFile("Disk3/SLDdata.col", "");
  root.MakeDir("Disk4");
  // Backslashes and slashes both work as separators, and the closing one may be left out.
  EXPECT_TRUE(zem::HasLogStorageKey("\\Disk2\\"));
  EXPECT_TRUE(zem::HasLogStorageKey("/Disk2"));
  EXPECT_FALSE(zem::HasLogStorageKey("\\Disk3\\"));
  EXPECT_FALSE(zem::HasLogStorageKey(""));
  EXPECT_FALSE(zem::HasLogStorageKey("\\Nowhere\\"));
  EXPECT_FALSE(zem::HasLogStorageKey("\\..\\"));
  EXPECT_TRUE(zem::HasCollectionSwitch("\\Disk3\\"));
  EXPECT_FALSE(zem::HasCollectionSwitch("\\Disk4\\"));

  std::string text = "Storage Card";
  EXPECT_TRUE(zem::WrapInBackslashes(text));
  EXPECT_EQ(text, "\\Storage Card\\");
  // An empty name is refused and stays empty, so no path of bare backslashes comes out of it.
  text.clear();
  EXPECT_FALSE(zem::WrapInBackslashes(text));
  EXPECT_EQ(text, "");
}

TEST(StorageCard, FindBackupCardChoosesTheGreatestFreeCard) {
  struct Case {
    const char* name;
    // The part after the colon is a marker file put into the card's folder: "Disk2:Kelda.sys"
    // makes Disk2 a card holding Disk2/Kelda.sys.
    std::vector<std::string> cards;  // "name" or "name:file"
    // An empty text means that no card qualifies, and then the function must return false as well.
    std::string expected;
  } cases[] = {
      {"log card skipped", {"Disk2:Kelda.sys", "Disk3", "Storage Card"}, "\\Storage Card\\"},
      {"only Network and the log card", {"Network", "Disk2:Kelda.sys"}, ""},
      {"collection card skipped", {"Disk2", "Disk3:SLDdata.col"}, "\\Disk2\\"},
      {"byte order", {"SD", "Storage Card", "Storage"}, "\\Storage Card\\"},
      {"Network greatest but never chosen", {"Disk2", "Network"}, "\\Disk2\\"},
      {"no cards", {}, ""},
  };
  // Greatest means last in byte order, not largest in free space. Among SD, Storage and Storage
  // Card, 't' (0x74) beats 'D' (0x44), and the longer name beats its own prefix, so Storage Card
  // wins.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempRoot root;
    root.MakeDir("Unlisted");  // a plain folder that is not a card
    std::string list;
    for (const std::string& card : c.cards) {
      auto colon = card.find(':');
      // Without a colon find gives npos, and substr(0, npos) is the whole text.
      std::string name = card.substr(0, colon);
      root.MakeDir(name);
      if (colon != std::string::npos) root.WriteFile(name + "/" + card.substr(colon + 1), "");
      list += name + "\n";
    }
    ListCards(root, list);
    // Starting from a filled string shows that a failed search clears the output instead of
    // leaving the old value.
    std::string out = "stale";
    EXPECT_EQ(zem::FindBackupCard(out), !c.expected.empty());
    EXPECT_EQ(out, c.expected);
  }
}

TEST(StorageCard, DeleteFolderContentsNeverFollowsLinks) {
  TempRoot root;
  root.WriteFile("Outside/keep.txt", "precious");
  root.WriteFile("Card/a.txt", "a");
  root.WriteFile("Card/sub/b.txt", "b");
  root.WriteFile("Card/sub/deeper/c.txt", "c");
  fs::create_directory_symlink(root.path() / "Outside", root.path() / "Card/sub/linkdir");
  fs::create_symlink(root.path() / "Outside/keep.txt", root.path() / "Card/linkfile");
  fs::create_symlink(root.path() / "nowhere", root.path() / "Card/dangling");
  // On POSIX systems the right to remove a file comes from its folder, so a read-only file must
  // still go.
  fs::permissions(root.path() / "Card/a.txt", fs::perms::owner_read);  // read-only file

  EXPECT_EQ(zem::DeleteFolderContents("\\Card", /*removeSubfolders=*/false, /*stop=*/true), 1);
  // Files and links are gone, folders stay (emptied).
  EXPECT_FALSE(fs::exists(fs::symlink_status(root.path() / "Card/a.txt")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root.path() / "Card/linkfile")));
  // symlink_status looks at the link itself. A plain exists would follow the dangling link and
  // answer false even if the link were still there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root.path() / "Card/dangling")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(root.path() / "Card/sub/linkdir")));
  EXPECT_TRUE(fs::is_directory(root.path() / "Card/sub/deeper"));
  EXPECT_TRUE(fs::is_empty(root.path() / "Card/sub/deeper"));
  // What the links pointed at is untouched.
  EXPECT_TRUE(fs::exists(root.path() / "Outside/keep.txt"));

  root.WriteFile("Card/sub/deeper/d.txt", "d");
  // Now the subfolders go as well, but the named folder itself stays. The closing backslash makes
  // no difference.
  EXPECT_EQ(zem::DeleteFolderContents("\\Card\\", true, false), 1);
  EXPECT_TRUE(fs::is_directory(root.path() / "Card"));
  EXPECT_TRUE(fs::is_empty(root.path() / "Card"));

  // Empty and missing folders: nothing to do, success.
  EXPECT_EQ(zem::DeleteFolderContents("\\Card", true, true), 1);
  EXPECT_EQ(zem::DeleteFolderContents("\\Missing", true, true), 1);
  // A path that climbs out with ".." is refused with 0, unlike a missing folder, which counts as
  // success.
  EXPECT_EQ(zem::DeleteFolderContents("\\..\\etc", true, true), 0);

  // The folder itself a link: refused, the target keeps its contents.
  fs::create_directory_symlink(root.path() / "Outside", root.path() / "LinkedCard");
  EXPECT_EQ(zem::DeleteFolderContents("\\LinkedCard", true, false), 0);
  EXPECT_TRUE(fs::exists(root.path() / "Outside/keep.txt"));
}

TEST(StorageCard, DeleteFolderContentsReportsFailures) {
  // Permissions only bind an unprivileged user: as root, run the case as "nobody".
  TempRoot root;
  root.WriteFile("Card/first/x.txt", "x");
  root.WriteFile("Card/locked/y.txt", "y");
  root.WriteFile("Card/last/z.txt", "z");
  if (geteuid() == 0) {
    ::chmod(root.path().c_str(), 0755);
    // Everything below Card, and then Card itself, is given to uid 65534, so that the child can
    // delete there after it drops root. Only the mode of the locked folder then stands in its way.
    for (auto& e : fs::recursive_directory_iterator(root.path() / "Card")) ::lchown(e.path().c_str(), 65534, 65534);
    ::lchown((root.path() / "Card").c_str(), 65534, 65534);
  }
  ::chmod((root.path() / "Card/locked").c_str(), 0555);  // y.txt cannot be deleted
  // Enumeration order is the file system's, so only what is sure is checked.
  struct Case {
    bool stop;
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    int rc = zem::test::RunInChild([&] {
      // The group has to change first, because after setuid the process no longer has the right to
      // change it. Exit code 90 keeps a failed switch apart from the 0 and 1 of the delete call.
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) return 90;
      return zem::DeleteFolderContents("\\Card", true, c.stop);
    });
    EXPECT_EQ(rc, 0) << "stop=" << c.stop;  // a failure is reported, whatever came after
    // The file cannot be removed from its 0555 folder, so that folder is not empty and must stay
    // too.
    EXPECT_TRUE(fs::exists(root.path() / "Card/locked/y.txt"));
    EXPECT_TRUE(fs::is_directory(root.path() / "Card/locked"));
    // With stop set, first and last may or may not have been reached before the failure, so they
    // are checked only when the deletion goes on past it.
    if (!c.stop) {
      EXPECT_FALSE(fs::exists(root.path() / "Card/first"));
      EXPECT_FALSE(fs::exists(root.path() / "Card/last"));
    }
    // Puts back what this round may have deleted, so that the next one starts from the same tree.
    // As root the new entries belong to root and have to be handed over again.
    root.WriteFile("Card/first/x.txt", "x");
    root.WriteFile("Card/last/z.txt", "z");
    if (geteuid() == 0) {
      for (const char* d : {"Card/first", "Card/first/x.txt", "Card/last", "Card/last/z.txt"}) {
        ::lchown((root.path() / d).c_str(), 65534, 65534);
      }
    }
  }
  ::chmod((root.path() / "Card/locked").c_str(), 0755);
}

}  // namespace
