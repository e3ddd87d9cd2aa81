// Registers modules of the build in a test's installation root, the way an installation
// does: the regsvr tool, run on each module library (DllRegisterServer) or local-server
// program (-RegServer) with ZEM_ROOT set to the root.
//
//   zem::test::TempRoot root;
//   ASSERT_TRUE(zem::test::RegisterModules(root, {"DataAccess", "EventUnit"}));
//
// A name is a target of the build: <lib>/<name>.so when there is such a library, else the
// program <bin>/<name>. Unregister = true runs the unregistration instead.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace zem::test {

class TempRoot;

// The built file of a module name (see above).
std::filesystem::path ModuleFile(const std::string& name);

::testing::AssertionResult RegisterModules(const TempRoot& root, const std::vector<std::string>& names,
                                           bool unregister = false);

}  // namespace zem::test
