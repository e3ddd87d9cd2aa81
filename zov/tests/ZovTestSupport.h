// Fixture of the manager's table and query tests: a temporary root with its own
// registry, a fresh system.db, DataAccess behind the stand-in that fails the calls a test
// names, and a manual clock (2024-01-05 12:00 UTC, local time the same).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/os/Clock.h"
#include "platform/os/Registry.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"

namespace zem::zov::test {

inline constexpr std::uint64_t kFileTimeJan5Noon = 133489296000000000ULL;
inline constexpr double kDateJan5Noon = 45296.5;
// A failure the real DataAccess would not give here, in the stand-in's rule form.
inline constexpr HRESULT kInjected = static_cast<HRESULT>(0x80040E14);
inline constexpr const char* kInjectedText = "0x80040E14";

class ZovDatabaseTest : public ::testing::Test {
 protected:
  ZovDatabaseTest() : clock_(kFileTimeJan5Noon), scoped_(clock_) { zem::os::CloseRegistryStore(); }
  ~ZovDatabaseTest() override { zem::os::CloseRegistryStore(); }

  void SetUp() override { Register({}); }
  // DataAccess, the modules named, and the failing stand-in last: it takes over the
  // ProgIDs and reaches the real DataAccess by its CLSID.
  void Register(std::vector<std::string> modules) {
    modules.insert(modules.begin(), "DataAccess");
    modules.push_back("test_fake_failing_dataaccess");
    ASSERT_TRUE(zem::test::RegisterModules(root_, modules));
    NoFailure();
  }

  // Every DataAccess object created from now on fails the n-th call of the member
  // ("MoveNext 2", "get_ValueInteger 1 ... column"), with kInjected.
  void Fail(const std::string& member, long nth, const std::string& column = "") {
    FailAll({member + " " + std::to_string(nth) + " " + kInjectedText + (column.empty() ? "" : " " + column)});
  }
  void FailAll(const std::vector<std::string>& rules) {
    std::string text;
    for (const std::string& r : rules) text += r + "\n";
    root_.WriteFile("fail-dataaccess.txt", text);
  }
  void NoFailure() { root_.WriteFile("fail-dataaccess.txt", ""); }

  void Exec(const std::string& sql) const { db_.Exec(sql); }
  // The value as text, "NULL" for NULL or no row.
  std::string Scalar(const std::string& sql) const { return db_.Scalar(sql).value_or("NULL"); }

  zem::test::TempRoot root_;
  zem::test::TestDatabase db_{root_};
  zem::os::ManualClock clock_;
  zem::os::ScopedClockSource scoped_;
};

}  // namespace zem::zov::test
