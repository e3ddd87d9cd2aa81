#include "common/ModuleVersion.h"

#include <dlfcn.h>
#include <gnu/libc-version.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/TempRoot.h"

namespace {

using zem::ModuleVersion;

std::string VersionedModule() { return (zem::test::LibDir() / "zem_test_versioned.so").string(); }

TEST(ModuleVersion, ReadsTheRecordOfABuiltModule) {
  ModuleVersion v;
  ASSERT_EQ(v.Load(VersionedModule().c_str()), S_OK);
  std::size_t length = 99;
  EXPECT_STREQ(v.QueryValue(3, &length), ZEM_TEST_FILE_VERSION);
  EXPECT_EQ(length, std::strlen(ZEM_TEST_FILE_VERSION));
  struct Expect {
    unsigned index;
    const char* value;
  } expected[] = {
      {0, ""},
      {1, "Brevik"},
      {2, "Version reader test module"},
      {4, "zem_test_versioned"},
      {5, "Copyright (c) Brevik"},
      {6, ""},
      {7, "zem_test_versioned.so"},
      {8, ""},
      {9, "Fuel site monitoring console"},
      {10, ZEM_TEST_FILE_VERSION},
  };
  for (const Expect& e : expected) EXPECT_STREQ(v.QueryValue(e.index), e.value) << ModuleVersion::kNames[e.index];
  EXPECT_STREQ(v.QueryValue(11, &length), "");
  EXPECT_EQ(length, 0u);

  // A held block stays until Free.
  EXPECT_EQ(v.Load("/nonexistent"), S_OK);
  EXPECT_STREQ(v.QueryValue(3), ZEM_TEST_FILE_VERSION);
  v.Free();
  EXPECT_STREQ(v.QueryValue(3), "");
  EXPECT_EQ(v.Load("/nonexistent"), E_FAIL);
}

TEST(ModuleVersion, AModuleReadsItsOwnRecord) {
  void* lib = dlopen(VersionedModule().c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto fn = reinterpret_cast<int (*)(char*, unsigned)>(dlsym(lib, "ZemTestOwnFileVersion"));
  ASSERT_NE(fn, nullptr);
  char buf[64] = {};
  EXPECT_EQ(fn(buf, sizeof buf), static_cast<int>(std::strlen(ZEM_TEST_FILE_VERSION)));
  EXPECT_STREQ(buf, ZEM_TEST_FILE_VERSION);
  dlclose(lib);
}

TEST(ModuleVersion, AProgramReadsItsOwnRecord) {
  std::string program = (zem::test::BinDir() / "zem_test_versioned_prog").string();
  FILE* out = popen(program.c_str(), "r");
  ASSERT_NE(out, nullptr);
  char line[64] = {};
  ASSERT_NE(fgets(line, sizeof line, out), nullptr);
  EXPECT_EQ(pclose(out), 0);
  EXPECT_EQ(std::string(line), std::string(ZEM_TEST_FILE_VERSION) + "\n");
  ModuleVersion v;
  ASSERT_EQ(v.Load(program.c_str()), S_OK);
  EXPECT_STREQ(v.QueryValue(7), "zem_test_versioned_prog");
  EXPECT_STREQ(v.QueryValue(2), "Version reader test program");
}

// Every library and program this build makes carries its record (the one deliberately
// small record aside): the build lists them (ZEM_DELIVERABLE_LIST), so files that an older
// build left in bin/ and lib/ do not count, and a target declared without the helpers
// does.
TEST(ModuleVersion, EveryBuiltLibraryAndProgramCarriesARecord) {
  std::ifstream list(ZEM_DELIVERABLE_LIST);
  ASSERT_TRUE(list) << ZEM_DELIVERABLE_LIST;
  int checked = 0;
  std::string missing;
  for (std::string line; std::getline(list, line);) {
    if (line.empty()) continue;
    // "<path>" or "<path>\t<FileVersion>" for a deliverable with a version of its own.
    const std::size_t tab = line.find('\t');
    const std::string expected = tab == std::string::npos ? ZEM_TEST_FILE_VERSION : line.substr(tab + 1);
    const std::filesystem::path file(line.substr(0, tab));
    if (file.filename() == "libzem_test_small_record.so") continue;
    ++checked;
    ModuleVersion v;
    if (v.Load(file) != S_OK) {
      missing += " " + file.filename().string();
      continue;
    }
    EXPECT_EQ(std::string(v.QueryValue(3)), expected) << file;
    EXPECT_EQ(std::string(v.QueryValue(7)), file.filename().string()) << file;
  }
  EXPECT_EQ(missing, "") << "without a version record";
  EXPECT_GT(checked, 20);
}

// A library of the system, which carries no record: the C library's file.
std::string SystemLibrary() {
  Dl_info info{};
  // A C library function that no sanitizer intercepts (an intercepted one is found in the
  // test program, which carries a record).
  EXPECT_NE(dladdr(reinterpret_cast<void*>(&gnu_get_libc_version), &info), 0);
  return info.dli_fname ? info.dli_fname : "";
}

TEST(ModuleVersion, FilesWithoutAUsableRecordFail) {
  zem::test::TempRoot root;
  auto text = root.WriteFile("plain.txt", std::string(4096, 'x'));
  auto truncatedElf = root.WriteFile("short.so", std::string("\x7f" "ELF\x02\x01\x01", 7));
  struct Case {
    std::string path;
    HRESULT expected;
  } cases[] = {
      {(zem::test::LibDir() / "libzem_test_small_record.so").string(), E_FAIL},  // 512 bytes or less
      {SystemLibrary(), E_FAIL},  // no record at all
      {text.string(), E_FAIL},
      {truncatedElf.string(), E_FAIL},
      {root.path().string(), E_FAIL},  // a folder
      {"/nonexistent/file.so", E_FAIL},
  };
  for (const Case& c : cases) {
    ModuleVersion v;
    EXPECT_EQ(v.Load(c.path.c_str()), c.expected) << c.path;
    EXPECT_STREQ(v.QueryValue(3), "") << c.path;
  }
  // No module; and the main program, this test program, which carries its record.
  ModuleVersion none;
  EXPECT_EQ(none.Load(), E_FAIL);
  ModuleVersion self(nullptr);
  EXPECT_EQ(self.Load(), S_OK);
  EXPECT_STREQ(self.QueryValue(4), "common_tests");
  EXPECT_EQ(zem::ModuleFileName(nullptr), std::filesystem::read_symlink("/proc/self/exe"));
}

TEST(ModuleVersion, TheBuildDateOfTheBanner) {
  struct Case {
    const char* date;
    const char* time;
    const char* expected;
  } cases[] = {
      {"Dec 17 2026", "13:21:05", "2026.12.17 13:21 "},
      {"Jan  5 2027", "09:03:59", "2027.01.05 09:03 "},  // the compiler pads a one-digit day with a blank
      {"Sep 30 2026", "00:00:00", "2026.09.30 00:00 "},
      {"Dec 17", "13:21:05", ""},  // not the compiler's texts
      {"Dec 17 2026", "13:2", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(zem::BuildDateText(c.date, c.time), c.expected) << c.date << " " << c.time;
  // This file's own build date has the form.
  const std::string own = zem::BuildDateText(__DATE__, __TIME__);
  ASSERT_EQ(own.size(), 17u) << own;
  EXPECT_EQ(own[4], '.');
  EXPECT_EQ(own[7], '.');
  EXPECT_EQ(own[13], ':');
  EXPECT_GE(own.substr(5, 2), "01");
  EXPECT_LE(own.substr(5, 2), "12");
}

}  // namespace
