// The pnetsim program: its usage text, and a run that serves a pty the link talks to.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "probenet/tests/PtyFixture.h"

namespace zem::pnet::test {
namespace {

// Only standard output is captured, as popen in "r" mode leaves standard error alone. If the pipe
// cannot be opened the result is empty, so the caller's text checks fail.
std::string Output(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    ::pclose(p);
  }
  return out;
}

TEST(SimulatorProgram, HelpPrintsUsage) {
  const std::string pnetsim = (zem::test::BinDir() / "pnetsim").string();
  const std::string help = Output(pnetsim + " --help");
  EXPECT_NE(help.find("usage: pnetsim --scene FILE"), std::string::npos) << help;
  EXPECT_NE(help.find("--udp BROADCAST"), std::string::npos);
  EXPECT_EQ(zem::test::RunProgram("pnetsim", {"--bogus"}), 2);
}

TEST_F(PtyLinkFixture, ProgramServesAPtyAndWritesItsRecord) {
  WriteScene("unit V1\nanswer P1\n");
  const auto out = root_->path() / "sim.out";
  const auto record = root_->path() / "sim.rec";
  zem::test::ChildProcess sim("pnetsim", {"--scene", scene_.string(), "--no-pacing", "--record", record.string()}, {},
                              out);
  std::string slave;
  ASSERT_TRUE(zem::test::WaitUntil([&] {
    const std::string text = zem::test::ReadFile(out);
    // The file is polled while the program may still be writing it, so the name is cut only once
    // its newline is there: in "pty: /dev/pts/3" the newline is at 15, and 10 characters from 5
    // give "/dev/pts/3".
    if (text.rfind("pty: /dev/", 0) != 0 || text.find('\n') == std::string::npos) return false;
    slave = text.substr(5, text.find('\n') - 5);
    return true;
  }));
  // The pty's name is known only now, and the mapping must exist before Open looks up COM7:.
  SetSetting("Ports", "COM7:", slave);
  CPNetSerialPort port(&clock_);
  ASSERT_EQ(port.Open("COM7:", 1000), S_OK);
  CPNetFrameLink link(&port, &clock_);
  char buffer[64];
  std::size_t length = 0;
  ASSERT_EQ(link.SendPoll("V1", false), S_OK);
  ASSERT_EQ(link.ReadFrame(buffer, sizeof buffer, &length, nullptr), S_OK);
  EXPECT_EQ(std::string(buffer, length), "P1");
  port.Close();
  // Stopped before the record is read, so it no longer grows.
  EXPECT_EQ(sim.Stop(), 0);
  // "<us> H 04 56 31 03 64" and the unit's answer.
  const std::string rec = zem::test::ReadFile(record);
  // EOT, 'V', '1', ETX, then their check byte without EOT: 56 ^ 31 ^ 03 = 64.
  EXPECT_NE(rec.find(" H 04 56 31 03 64"), std::string::npos) << rec;
  EXPECT_NE(rec.find(" U 02"), std::string::npos) << rec;
}

}  // namespace
}  // namespace zem::pnet::test
