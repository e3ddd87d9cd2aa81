// The shared answer grammar of the input/output and line interface units
// (tools/pnetsim/io-answers.txt): the host's units decode every case, and the simulator's
// I and P personalities build every case's answer byte for byte.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

#include "probenet/tests/IoTestSupport.h"
#include "probenet/tests/ProbeUnitTestSupport.h"
#include "tools/pnetsim/IoAnswers.h"

namespace zem::pnet::test {
namespace {

// One case of the shared file, used in both directions: scene, command and build tell the
// simulator how to produce the answer; before, command and expect tell what the host's unit must
// make of it. Fields a case leaves out stay empty.
struct IoCase {
  std::string name, unit, scene, command, build, before, answer;
  std::map<std::string, std::string> expect;
};

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string part; std::getline(in, part, ';');)
    if (!part.empty()) out.push_back(part);
  return out;
}

// Reads the file line by line as a keyword and the rest after the first blank. A "case" line opens
// a new entry and the lines after it fill that entry. A file that cannot be opened yields an empty
// list.
std::vector<IoCase> LoadIoCases() {
  std::ifstream in(zem::test::SourceDir() / "tools" / "pnetsim" / "io-answers.txt");
  std::vector<IoCase> cases;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    const auto space = line.find(' ');
    // A keyword standing alone has no blank; its value is then empty.
    const std::string word = line.substr(0, space), rest = space == std::string::npos ? "" : line.substr(space + 1);
    if (word == "case") {
      cases.push_back({rest, "", "", "", "", "", "", {}});
      continue;
    }
    // Lines ahead of the first case have no entry to go to.
    if (cases.empty()) continue;
    IoCase& c = cases.back();
    if (word == "unit") c.unit = rest;
    else if (word == "scene") c.scene = rest;
    else if (word == "command") c.command = rest;
    else if (word == "build") c.build = rest;
    else if (word == "before") c.before = rest;
    else if (word == "answer") c.answer = rest;
    else if (word == "expect") {
      // Several pairs may share a line, separated by blanks; each is cut at its first '='. A
      // repeated key keeps the last value.
      std::istringstream pairs(rest);
      for (std::string pair; pairs >> pair;) c.expect[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
    }
  }
  return cases;
}

std::string UpperHex(std::uint32_t v) {
  std::ostringstream out;
  // No prefix and no leading zeros: 0xF4 becomes "F4", the form the file's values must have.
  out << std::uppercase << std::hex << v;
  return out.str();
}

// The control register of a control command "P1/0/…".
std::uint32_t ControlOf(const std::string& command) {
  std::uint32_t control = 0;
  // The digits stand at the odd positions, the highest bit first. "P1/1/1/1/0/1/0/0" sets 0x80,
  // 0x40, 0x20, 0x10 and 0x04, together 0xF4. A shorter command leaves the remaining bits 0, and
  // after eight digits the bit runs out and ends the loop.
  for (std::size_t i = 1, bit = 0x80; i < command.size() && bit != 0; i += 2, bit >>= 1)
    if (command[i] == '1') control |= static_cast<std::uint32_t>(bit);
  return control;
}

TEST(IoAnswerGrammar, TheHostsUnitsDecodeEveryCaseOfTheSharedFile) {
  zem::test::TempRoot root;
  const auto cases = LoadIoCases();
  // Without this an unreadable file would pass, as the loop would have nothing to check.
  ASSERT_GE(cases.size(), 7u);
  for (const IoCase& k : cases) {
    SCOPED_TRACE(k.name);
    // Host, line and unit are new for each case, so no state carries over to the next.
    ChannelHost host;
    CommandLine line(&host);
    CPNetUnitCore* made = CreatePNetUnit(k.unit.c_str(), &host, &line);
    ASSERT_TRUE(made);
    made->ClearStale();
    // The casts find out which kind of unit the name produced; the checks below depend on which
    // pointer is set.
    auto* io = dynamic_cast<CPNetIoUnit*>(made);
    auto* lim = dynamic_cast<CPNetLimUnit*>(made);
    // Earlier answers bring the unit into the state the tested answer is meant for, before any
    // command is given.
    for (const std::string& a : Split(k.before)) made->ProcessAnswer(a.data(), a.size());
    if (lim && !k.command.empty()) {
      EXPECT_EQ(lim->PutStateRegister(ControlOf(k.command)), S_OK);
    }
    // Drops what the preparation sent, so that "layout" sees only the command the tested answer
    // itself triggers.
    line.sent.clear();
    made->ProcessAnswer(k.answer.data(), k.answer.size());
    // An unknown key, or one that does not fit the kind of unit, ends as "?" and fails the
    // comparison instead of being passed over. For "layout", "-" means that nothing was sent.
    for (const auto& [key, expected] : k.expect) {
      std::string got;
      if (key == "layout") got = line.sent.empty() ? "-" : line.sent.front();
      else if (key == "count" && io) got = std::to_string(io->ChannelCount());
      else if (key == "reported" && io) got = UpperHex(io->Reported());
      else if (key == "reported" && lim) got = UpperHex(lim->Registers().reported);
      else if (key == "state" && lim) got = UpperHex(lim->Registers().state);
      else if (key == "error" && lim) got = UpperHex(lim->Registers().error);
      else if (key == "control" && lim) got = UpperHex(lim->Registers().control);
      else got = "?";
      EXPECT_EQ(got, expected) << key;
    }
    made->MarkStale();
    // Released while host and line still exist; both were handed to the unit when it was created.
    made->Release();
  }
}

TEST(IoAnswerGrammar, TheSimulatorBuildsEveryCaseOfTheSharedFile) {
  for (const IoCase& k : LoadIoCases()) {
    SCOPED_TRACE(k.name);
    // The case is turned into scene text: unit I1 with the scene "layout 12" becomes "unit I1"
    // followed by the indented line "layout 12".
    std::string text = "unit " + k.unit + "\n";
    for (const std::string& line : Split(k.scene)) text += "  " + line + "\n";
    std::string error;
    auto scene = pnetsim::ParseScene(text, &error);
    ASSERT_TRUE(scene) << error;
    const pnetsim::SimUnit& unit = scene->units.front();
    // A scene that does not describe the kind of unit its name calls for stops the test here,
    // before an answer is built from it.
    ASSERT_TRUE(k.unit[0] == 'I' ? unit.Io() : unit.Lim());
    pnetsim::IoUnit sim;
    // The command must come before the build, because a state answer contains the outputs or the
    // control register it leaves behind.
    if (!k.command.empty()) sim.OnCommand(unit, pnetsim::Bytes(k.command.begin(), k.command.end()));
    std::string built;
    // The two status words differ only in the flag passed on. Whatever is neither status nor state
    // is built as an error answer, which exists here for line interface units only.
    if (k.build == "status0" || k.build == "status1")
      built = k.unit[0] == 'I' ? pnetsim::IoStatusAnswer(unit, k.build == "status1")
                               : pnetsim::LimStatusAnswer(unit, k.build == "status1");
    else if (k.build == "state")
      built = k.unit[0] == 'I' ? pnetsim::IoStateAnswer(unit, sim.Outputs(), 0) : pnetsim::LimStateAnswer(unit, sim.Control(), 0);
    else
      built = pnetsim::LimErrorAnswer(unit, 0);
    EXPECT_EQ(built, k.answer);
  }
}

TEST(IoPersonality, UnitsAnswerTheirStatusUntilConfiguredThenTheirReports) {
  std::string error;
  auto scene = pnetsim::ParseScene("unit P1\n  lim\n  malfunction 1 on\nunit I1\n  layout 12\n  input 0 1\n", &error);
  ASSERT_TRUE(scene) << error;
  // Each simulated unit needs its own object, since that object remembers the commands and which
  // reports are still due.
  pnetsim::IoUnit lim, io;
  const pnetsim::SimUnit& p = scene->units[0];
  const pnetsim::SimUnit& i = scene->units[1];
  EXPECT_EQ(lim.NextAnswer(p), "P0=2,0");
  const std::string control = "P1/1/1/1/0/1/0/0";
  lim.OnCommand(p, pnetsim::Bytes(control.begin(), control.end()));
  EXPECT_EQ(lim.Control(), 0xF4u);
  // Channel 1's pump does not start: its line stays off with the relay on. Each report
  // goes once, then the status.
  EXPECT_EQ(lim.NextAnswer(p).substr(0, 26), "S00/0/0/0/1/1/1/1/0/1/0/0/");
  // Only the start of a report is compared; the test does not fix what follows the register
  // digits.
  EXPECT_EQ(lim.NextAnswer(p).substr(0, 18), "S10/0/0/0/0/1/0/0/");
  EXPECT_EQ(lim.NextAnswer(p), "P0=2,1");
  EXPECT_EQ(lim.NextAnswer(p), "P0=2,1");

  // The relay switched off: the state report, the lasting malfunction after it again.
  const std::string off = "P1/1/1/1/0/0/0/0";
  lim.OnCommand(p, pnetsim::Bytes(off.begin(), off.end()));
  // The four digits after 1/1/1/1 follow the relay half of the command: 0/1/0/0 before, all 0 now.
  EXPECT_EQ(lim.NextAnswer(p).substr(0, 26), "S00/0/0/0/1/1/1/1/0/0/0/0/");
  EXPECT_EQ(lim.NextAnswer(p).substr(0, 18), "S10/0/0/0/0/1/0/0/");
  EXPECT_EQ(lim.NextAnswer(p), "P0=2,1");
  // Taken out of the scene with an unchanged state: a state report, no error report.
  pnetsim::SimUnit cleared = p;
  // The change is made in a copy of the scene's unit. The simulator notices it because the unit is
  // passed in again with every call.
  cleared.malfunctions.clear();
  EXPECT_EQ(lim.NextAnswer(cleared).substr(0, 26), "S00/0/0/0/1/1/1/1/0/0/0/0/");
  // The status follows directly, where a lasting malfunction had brought an S1 report in between.
  EXPECT_EQ(lim.NextAnswer(cleared), "P0=2,1");

  EXPECT_EQ(io.NextAnswer(i), "I0=2,0/12");
  const std::string layout = "I1/2", outputs = "C0/1";
  io.OnCommand(i, pnetsim::Bytes(layout.begin(), layout.end()));
  // The layout command alone leaves the flag behind the comma at 0; it turns to 1 after the C
  // command below.
  EXPECT_EQ(io.NextAnswer(i), "I0=2,0/12");  // the outputs configure it
  io.OnCommand(i, pnetsim::Bytes(outputs.begin(), outputs.end()));
  EXPECT_EQ(io.NextAnswer(i), "I0=2,1/12");
  EXPECT_EQ(io.NextAnswer(i), "S01/1/");
  // A malfunction 4 and a layout 13 are refused when the scene is parsed, so no unit is built from
  // them.
  EXPECT_FALSE(pnetsim::ParseScene("unit P1\n  malfunction 4 on\n", &error));
  EXPECT_FALSE(pnetsim::ParseScene("unit I1\n  layout 13\n", &error));
}

}  // namespace
}  // namespace zem::pnet::test
