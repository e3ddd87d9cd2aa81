// A temporary root with the build's fake_app as \Disk\ZEM\Bin\fake_app, a description
// loaded from init.xml text, and the process manager and group executor over it.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/os/WindowMessages.h"
#include "supervisor/GroupExecutor.h"
#include "supervisor/InitDescription.h"
#include "supervisor/ProcessManager.h"
#include "supervisor/tests/BoundLog.h"
#include "supervisor/tests/LogCapture.h"
#include "supervisor/tests/RecordingShowMessage.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace zem::supervisor::test {

// The path as the description spells it. It must name the same file as the host path the
// constructor copies to, or no application of a test would start.
inline constexpr const char* kFakeApp = "\\Disk\\ZEM\\Bin\\fake_app";

// The manager works on real child processes, while messages go to recorders and the database
// care's sleep returns at once.
class ProcFixture : public ::testing::Test {
 protected:
  ProcFixture() {
    root_.MakeDir("Disk/ZEM/Bin");
    std::filesystem::copy_file(zem::test::BinDir() / "fake_app", Host("Disk/ZEM/Bin/fake_app"));
    care_.show = &show_;
    care_.status = &status_;
    care_.sleep = [](std::uint32_t) {};
  }
  ~ProcFixture() override {
    // The executor was built over manager_ and description_, so it goes first, while both still
    // exist.
    groups_.reset();
    // Every child this test started is ended.
    if (description_.loaded()) {
      for (auto& record : description_.applicationsForUpdate())
        if (record.process) record.process->Terminate();
    }
  }
  std::filesystem::path Host(const std::string& relative) const { return root_.path() / relative; }

  // Loads the LOAD_APPLICATION and EXECUTE_GROUP text and makes the manager and executor.
  int Load(const std::string& body) {
    // fmemopen reads straight from this string's buffer, so the string must stay alive and
    // unchanged until fclose.
    std::string text = "<INIT_FILE>\n" + body + "\n</INIT_FILE>\n";
    std::FILE* f = ::fmemopen(text.data(), text.size(), "r");
    const int rc = LoadInitXmlFromStream(description_, f, show_);
    std::fclose(f);
    groups_ = std::make_unique<GroupExecutor>(manager_, description_, &care_, GroupSettings{});
    groups_->SetWatchdog(&watchdog_);
    return rc;
  }
  // The parameters go into the XML as they are, so a character such as < or & would have to be
  // escaped by the caller.
  static std::string App(const std::string& inner, const std::string& params = "") {
    return std::string("<APPLICATION><FILE>") + kFakeApp + "</FILE><PARAMETERS>" + params + "</PARAMETERS>" + inner +
           "</APPLICATION>";
  }
  std::vector<ApplicationEntry>& Apps() { return description_.applicationsForUpdate(); }
  std::string Out(const std::string& name) const { return (root_.path() / name).string(); }

  // Declared first and so destroyed last, after everything that may use files below it. In the
  // same way manager_ follows the status, watchdog, care and text recorder whose addresses it
  // keeps.
  zem::test::TempRoot root_;
  LogCapture log_;
  RecordingShowMessage show_;
  RecordingShowMessage text_;
  SupervisorStatus status_;
  DatabaseCare care_;
  WatchdogService watchdog_{status_, {}};
  ProcessManager manager_{{.status = &status_, .watchdog = &watchdog_, .care = &care_, .statusText = &text_}};
  InitDescription description_;
  std::unique_ptr<GroupExecutor> groups_;
};

}  // namespace zem::supervisor::test
