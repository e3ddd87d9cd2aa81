#include "platform/os/Paths.h"

#include <gtest/gtest.h>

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
  for (const char* bad : {"\\Disk\\..\\..\\etc\\passwd", "..", "/Disk/ZEM/../x", "", "\\", "./"}) {
    EXPECT_FALSE(zem::os::MapPath(bad)) << bad;
  }
  EXPECT_THROW(zem::os::MapPathOrThrow("\\.."), std::invalid_argument);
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
