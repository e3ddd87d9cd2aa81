// A temporary root for the real zeminit: the demo's description laid out as `make run`
// lays it out (the log server's records on the console file that zeminit and its
// applications share), and the supervisor started and stopped as a child.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/os/RegistryStore.h"
#include "supervisor/tests/RootPrograms.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LogCollector.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TempRoot.h"
#include "tests/support/TestDatabase.h"

namespace zem::supervisor::test {

class DemoRootFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    zem::os::CloseRegistryStore();
    root_ = std::make_unique<zem::test::TempRoot>();
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
    log_ = std::make_unique<zem::test::LogCollector>();
    ASSERT_TRUE(log_->Ok());
    // DataAccess for the cold-start check that precedes the set-up; the rest registers there.
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"DataAccess"}));
    zem::os::CloseRegistryStore();
  }
  void TearDown() override {
    if (zeminit_ && zeminit_->Running()) zeminit_->Stop();
    zeminit_.reset();
    // The applications it started and left to the down (the log server, CLOSE N).
    zem::supervisor::test::EndProcessesBelow(root_->path() / "Disk/ZEM/Bin");
    log_.reset();
    db_.reset();
    zem::os::CloseRegistryStore();
    root_.reset();
  }
  // The build's file copied below the root, as the set-up runs only what lies inside it.
  void Place(const std::string& relative, const std::filesystem::path& built) {
    const std::filesystem::path file = root_->path() / relative;
    std::filesystem::create_directories(file.parent_path());
    std::filesystem::copy_file(built, file);
  }
  // What scripts/run-demo.sh lays out for the supervisor; the log server's records go to
  // the console, the output that zeminit and its applications share.
  void LayOutDemoRoot() {
    root_->WriteFile("Disk/ZEM/Init/syslog.cfg", "*.info\tconsole\n");
    std::ifstream in(zem::test::SourceDir() / "demo/init.xml");
    std::stringstream xml;
    xml << in.rdbuf();
    root_->WriteFile("Disk/ZEM/Init/init.xml", xml.str());
    root_->MakeDir("Disk/ZEM/Tmp");
    for (const char* program : {"zem", "logkeeper"})
      Place(std::string("Disk/ZEM/Bin/") + program, zem::test::BinDir() / program);
    std::ifstream list(zem::test::SourceDir() / "demo/modules.list");
    for (std::string line; std::getline(list, line);) {
      if (line.empty() || line[0] == '#') continue;
      const std::string file = line.substr(0, line.find(' '));
      Place("Disk/ZEM/Lib/" + file + ".so", zem::test::LibDir() / (file + ".so"));
    }
    Place("Disk/ZEM/Lib/libzem_board.so", zem::test::LibDir() / "libzem_board.so");
  }
  // The host it starts ends without its pause.
  void StartSupervisor() {
    zeminit_ = std::make_unique<zem::test::ChildProcess>(
        "zeminit", std::vector<std::string>{}, std::vector<std::string>{"ZEM_HOST_EXIT_DELAY_MS=0"}, ConsoleFile());
  }
  std::filesystem::path ConsoleFile() const { return root_->path() / "console.out"; }
  // SIGTERM (a down by WM_CLOSE) and the end of the process.
  void StopSupervisor() {
    zeminit_->Signal(SIGTERM);
    EXPECT_EQ(zeminit_->Wait(std::chrono::seconds(30)), 0);
  }

  std::unique_ptr<zem::test::TempRoot> root_;
  std::unique_ptr<zem::test::TestDatabase> db_;
  std::unique_ptr<zem::test::LogCollector> log_;
  std::unique_ptr<zem::test::ChildProcess> zeminit_;
};

}  // namespace zem::supervisor::test
