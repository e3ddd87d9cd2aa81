// The call records of the test engine (TestEngine.cpp): one line per call in
// "<root>/engine-calls.txt".
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zem::posgate::test {

// One call an engine recorded: the library file it was loaded from, its engine number in
// that load, the call and its argument.
struct EngineCall {
  std::string file;
  int engine = 0;
  std::string call;
  std::string argument;
};

// The calls the test engines recorded below the root.
inline std::vector<EngineCall> ReadEngineCalls(const std::filesystem::path& root) {
  std::vector<EngineCall> calls;
  std::ifstream in(root / "engine-calls.txt");
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    EngineCall c;
    fields >> c.file >> c.engine >> c.call;
    std::getline(fields >> std::ws, c.argument);
    calls.push_back(c);
  }
  return calls;
}

// Every created engine was released exactly once, and nothing called it after that.
inline void ExpectEachReleasedOnce(const std::vector<EngineCall>& calls) {
  std::map<std::string, int> releases;
  std::map<std::string, bool> created;
  for (const EngineCall& c : calls) {
    const std::string id = c.file + "#" + std::to_string(c.engine);
    if (c.call == "create") created[id] = true;
    if (c.call == "release") ++releases[id];
    if (c.call != "release" && c.call != "create") {
      EXPECT_EQ(releases[id], 0) << id << " " << c.call << " after release";
    }
  }
  for (const auto& [id, _] : created) EXPECT_EQ(releases[id], 1) << id;
}

}  // namespace zem::posgate::test
