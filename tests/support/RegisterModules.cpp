/*
 * Runs the regsvr tool against a test root and turns its exit status into a gtest result. Names
 * become file paths through ModuleFile, and a single child process handles the whole list, so one
 * status covers every module in it.
 */
#include "tests/support/RegisterModules.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace zem::test {

std::filesystem::path ModuleFile(const std::string& name) {
  const std::filesystem::path library = LibDir() / (name + ".so");
  std::error_code ec;
  // The error_code overload keeps a failed lookup from throwing; it counts as no library and
  // yields the program path, which is not checked.
  return std::filesystem::exists(library, ec) ? library : BinDir() / name;
}

::testing::AssertionResult RegisterModules(const TempRoot& root, const std::vector<std::string>& names,
                                           bool unregister) {
  // An empty list succeeds without starting regsvr.
  if (names.empty()) return ::testing::AssertionSuccess();
  std::vector<std::string> args{"-s"};
  if (unregister) args.push_back("-u");
  for (const std::string& name : names) args.push_back(ModuleFile(name).string());
  ChildOptions options;
  options.pipes = true;
  options.env = {"ZEM_ROOT=" + root.path().string()};
  ChildProcess regsvr("regsvr", args, options);
  std::string out, err;
  regsvr.ReadAll(&out, &err);
  const int status = regsvr.Wait(std::chrono::seconds(30));
  if (status == 0) return ::testing::AssertionSuccess();
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  return ::testing::AssertionFailure() << "regsvr" << (unregister ? " -u" : "") << " of " << list << " ended with "
                                       << status << ": " << err << out;
}

}  // namespace zem::test
