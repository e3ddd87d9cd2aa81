// A temporary root for the report routines' tests, with its log collected.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/log/Log.h"
#include "tests/support/LogCollector.h"
#include "tests/support/TempRoot.h"

namespace zem::reports::test {

inline std::string BytesOf(std::u16string_view text) {
  std::string bytes;
  for (char16_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>(unit >> 8));
  }
  return bytes;
}

class ReportRootTest : public ::testing::Test {
 protected:
  void SetUp() override { log_ = std::make_unique<zem::test::LogCollector>(); }

  // Writes a file at "<root>/<relative>" (slashes), parents created.
  void Write(const std::string& relative, const std::string& content) { root_.WriteFile(relative, content); }
  std::string Read(const std::string& relative) const { return zem::test::ReadFile(root_.path() / relative); }
  bool Exists(const std::string& relative) const { return std::filesystem::exists(root_.path() / relative); }

  // The records logged so far whose text begins with the prefix: every record before a
  // marker logged now has arrived once the marker has.
  std::vector<std::string> LoggedStartingWith(const std::string& prefix) {
    const std::string marker = "report test marker " + std::to_string(++markers_);
    logMessage(LOG_PRI_INFO, "%s", marker.c_str());
    EXPECT_TRUE(log_->WaitFor(marker));
    return log_->TextsStartingWith(prefix);
  }

  zem::test::TempRoot root_;
  std::unique_ptr<zem::test::LogCollector> log_;
  int markers_ = 0;
};

}  // namespace zem::reports::test
