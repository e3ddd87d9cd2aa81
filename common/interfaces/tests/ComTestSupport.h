// A temporary root with the test module registered through the regsvr tool.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/os/Registry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace zem::test {

inline std::string TestModulePath() { return (LibDir() / "com_test_module.so").string(); }

class RegisteredModule : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<TempRoot>();
    zem::os::CloseRegistryStore();
    ASSERT_EQ(RunProgram((BinDir() / "regsvr").string(), {"-s", TestModulePath()}), 0);
  }
  void TearDown() override {
    zem::os::CloseRegistryStore();
    root_.reset();
  }
  std::unique_ptr<TempRoot> root_;
};

}  // namespace zem::test
