// The demo's init.xml and demo/modules.list describe one module list: the libraries it
// registers, the host's Run list in the file's order and its Stop list reversed, and only
// modules that are built.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "supervisor/InitDescription.h"
#include "supervisor/tests/RecordingShowMessage.h"
#include "tests/support/TempRoot.h"

namespace zem::supervisor::test {
namespace {

struct ModuleLine {
  std::string file;
  std::string entry;  // "-": created by other modules only
};

std::vector<ModuleLine> ReadModulesList() {
  std::ifstream in(zem::test::SourceDir() / "demo/modules.list");
  std::vector<ModuleLine> lines;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    ModuleLine m;
    fields >> m.file >> m.entry;
    lines.push_back(m);
  }
  return lines;
}

TEST(DemoDescription, RegistrationAndHostListsFollowTheModulesList) {
  const std::vector<ModuleLine> modules = ReadModulesList();
  ASSERT_FALSE(modules.empty());
  InitDescription description;
  RecordingShowMessage show;
  ASSERT_EQ(LoadInitXmlFile(description, zem::test::SourceDir() / "demo/init.xml", show), 1);

  std::vector<std::string> libraries;
  for (const std::string& file : description.comServers()) {
    const std::string folder = "\\Disk\\ZEM\\Lib\\";
    if (file.rfind(folder, 0) == 0) libraries.push_back(file.substr(folder.size()));
  }
  std::vector<std::string> expectedLibraries, run;
  for (const ModuleLine& m : modules) {
    EXPECT_TRUE(std::filesystem::exists(zem::test::LibDir() / (m.file + ".so"))) << m.file << " is not built";
    expectedLibraries.push_back(m.file + ".dll");
    if (m.entry != "-") run.push_back(m.entry);
  }
  EXPECT_EQ(libraries, expectedLibraries);

  std::vector<std::string> runCom, closeCom;
  for (const ComModuleEntry& e : description.runCom()) runCom.push_back(e.text);
  for (const ComModuleEntry& e : description.closeCom()) closeCom.push_back(e.text);
  EXPECT_EQ(runCom, run);
  EXPECT_EQ(closeCom, std::vector<std::string>(run.rbegin(), run.rend()));
}

}  // namespace
}  // namespace zem::supervisor::test
