// A temporary root with the test module registered.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "platform/os/Registry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"
#include "tests/support/RegisterModules.h"

namespace zem::test {

inline std::string TestModulePath() { return ModuleFile("com_test_module").string(); }

class RegisteredModule : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = std::make_unique<TempRoot>();
    // The store is closed once the new root exists and before registration, so nothing held open
    // from before is used for it.
    zem::os::CloseRegistryStore();
    ASSERT_TRUE(RegisterModules(*root_, {"com_test_module"}));
  }
  void TearDown() override {
    // Closed while the root's directory still exists; the reset that follows destroys it.
    zem::os::CloseRegistryStore();
    root_.reset();
  }
  std::unique_ptr<TempRoot> root_;
};

}  // namespace zem::test
