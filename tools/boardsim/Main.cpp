// boardsim: sets and shows the simulated board of the installation root (ZEM_ROOT):
// external power, battery, UPS faults, failing calls, inputs; and what the board was
// asked to do (power-down times, LCD and backlight calls). See tools/boardsim/README.md.
//   boardsim power 0|1 | battery <mV> | state <n>|- | fail <Call> [<n>|always|0]
//            input <1-3> 0|1 | show | calls | script <file>
// Several commands may follow each other on one line; a script holds one per line
// ('#' comments) and "wait <ms>" between them.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/board/Board.h"
#include "platform/board/BoardSimulation.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: boardsim power 0|1 | battery <mV> | state <n>|- | fail <Call> [<n>|always|0] |\n"
               "                input <1-3> 0|1 | show | calls | script <file>\n");
  return 2;
}

bool Report(int error, const std::string& what) {
  if (error == 0) return true;
  std::fprintf(stderr, "boardsim: %s: error %d\n", what.c_str(), error);
  return false;
}

void Show() {
  const zem::board::SimulatedPower p = zem::board::ReadSimulatedPower();
  if (!p.present) {
    std::printf("no UPS (no %s)\n", zem::board::kPowerStateFile);
    return;
  }
  std::printf("power %d\nbattery %u\nups state %d\n", p.externalPower ? 1 : 0, p.batteryMv, p.upsState);
}

// Runs the commands from words[i]; false on the first error.
bool Run(const std::vector<std::string>& words) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    auto next = [&](std::string& out) {
      if (i + 1 >= words.size()) return false;
      out = words[++i];
      return true;
    };
    std::string a, b;
    if (w == "power" || w == "battery") {
      if (!next(a) || !Report(zem::board::SetSimulatedPowerValue(w, a), w)) return false;
    } else if (w == "state") {
      if (!next(a) || !Report(zem::board::SetSimulatedPowerValue(w, a == "-" ? "" : a), w)) return false;
    } else if (w == "fail") {
      if (!next(a)) return false;
      if (i + 1 < words.size() && (words[i + 1] == "always" || words[i + 1].find_first_not_of("0123456789") == std::string::npos))
        b = words[++i];
      if (!Report(zem::board::SetSimulatedPowerValue("fail " + a, b.empty() ? "always" : b), w)) return false;
    } else if (w == "input") {
      if (!next(a) || !next(b) || !Report(BoardSetInput(std::stoi(a), std::stoi(b)), w)) return false;
    } else if (w == "show") {
      Show();
    } else if (w == "calls") {
      for (const std::string& line : zem::board::SimulatedCalls()) std::printf("%s\n", line.c_str());
    } else if (w == "wait") {
      if (!next(a)) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoul(a)));
    } else if (w == "script") {
      if (!next(a)) return false;
      std::ifstream in(a);
      if (!in) return Report(2, "script " + a);
      for (std::string line; std::getline(in, line);) {
        std::istringstream split(line.substr(0, line.find('#')));
        std::vector<std::string> lineWords;
        for (std::string word; split >> word;) lineWords.push_back(word);
        if (!Run(lineWords)) return false;
      }
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::vector<std::string> words(argv + 1, argv + argc);
  try {
    return Run(words) ? 0 : Usage();
  } catch (const std::exception&) {
    return Usage();
  }
}
