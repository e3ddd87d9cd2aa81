// Fixture of the archive keeper tests: a temporary root with a fresh live system.db,
// DataAccess registered, a keeper of the test's own whose pass steps run on the test's
// thread without pauses, and readers of both database files.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "archive/ArchiveKeeper.h"
#include "platform/os/Registry.h"
#include "tests/support/LogCollector.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"

namespace zem::archive::test {

class ArchiveFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<zem::test::TempRoot>();
    zem::os::CloseRegistryStore();
    live_ = std::make_unique<zem::test::TestDatabase>(*root_);
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess"}));
    log_ = std::make_unique<zem::test::LogCollector>();
  }
  void TearDown() override {
    keeper_.reset();
    log_.reset();
    zem::os::CloseRegistryStore();
    live_.reset();
    root_.reset();
  }

  static KeeperTiming ShortTiming() {
    KeeperTiming t;
    t.stepMs = 10;
    t.restMs = 20;
    t.fullCopyPauseMs = 0;
    t.rowPauseMs = 0;
    return t;
  }
  CArchiveKeeper& Keeper() {
    if (!keeper_) keeper_ = std::make_unique<CArchiveKeeper>(ShortTiming(), KeeperPaths::Installation());
    return *keeper_;
  }
  // Runs steps until the pass is back at state 0 (at most `limit` steps); false when it
  // did not get there.
  bool RunPass(int limit = 500) {
    CArchiveKeeper& k = Keeper();
    for (int i = 0; i < limit; ++i) {
      k.Step();
      if (k.State() == kStateCreate) return true;
    }
    return false;
  }

  std::filesystem::path DbFile(const std::string& name) const { return root_->path() / "Disk/ZEM/Db" / name; }
  std::filesystem::path ArchiveFile() const { return DbFile("system.dbw"); }
  void Live(const std::string& sql) const { live_->Exec(sql); }
  std::optional<std::string> LiveValue(const std::string& sql) const { return live_->Scalar(sql); }
  void Archive(const std::string& sql) const { zem::test::TestDatabase::Exec(ArchiveFile(), sql); }
  std::optional<std::string> ArchiveValue(const std::string& sql) const {
    return zem::test::TestDatabase::Scalar(ArchiveFile(), sql);
  }
  std::unique_ptr<zem::test::TempRoot> root_;
  std::unique_ptr<zem::test::TestDatabase> live_;
  std::unique_ptr<zem::test::LogCollector> log_;
  std::unique_ptr<CArchiveKeeper> keeper_;
};

}  // namespace zem::archive::test
