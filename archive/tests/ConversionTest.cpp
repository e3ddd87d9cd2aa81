// The start-up check of the archive file: a file too small to be an archive goes, any
// other file stays, since no archive of the compact format can be opened here.
#include "archive/ArchiveConversion.h"
#include "archive/tests/ArchiveTestSupport.h"

namespace zem::archive::test {
namespace {

class ConversionTest : public ArchiveFixture {};

TEST_F(ConversionTest, OnlyAnArchiveFileBelowAThousandBytesIsDeleted) {
  struct Case {
    const char* what;
    std::optional<std::size_t> size;  // nullopt: a real SQLite archive
    HRESULT result;
    bool remains;
  } cases[] = {
      {"500 bytes", 500, S_FALSE, false},
      {"empty", 0, S_FALSE, false},
      {"999 bytes", 999, S_FALSE, false},
      {"1000 bytes", 1000, REGDB_E_CLASSNOTREG, true},
      {"an archive", std::nullopt, REGDB_E_CLASSNOTREG, true},
  };
  for (const Case& c : cases) {
    if (c.size) {
      root_->WriteFile("Disk/ZEM/Db/system.dbw", std::string(*c.size, 'x'));
    } else {
      live_->InstallArchive();
    }
    EXPECT_EQ(ConvertDBW(kArchiveDatabasePath).Run(), c.result) << c.what;
    EXPECT_EQ(std::filesystem::exists(ArchiveFile()), c.remains) << c.what;
    EXPECT_FALSE(std::filesystem::exists(DbFile("system.dbw-sqlite"))) << c.what;
  }
  std::filesystem::remove(ArchiveFile());
  EXPECT_EQ(ConvertDBW(kArchiveDatabasePath).Run(), S_FALSE) << "no archive";
  EXPECT_EQ(ConvertDBW("").Run(), E_INVALIDARG);
  EXPECT_EQ(ConvertDBW(kArchiveDatabasePath).TargetPath(), "\\Disk\\ZEM\\Db\\system.dbw-sqlite");
}

}  // namespace
}  // namespace zem::archive::test
