// A public client of the protocol against the vrproto350 plug-in on loopback, when one is
// given (else skipped with a notice, so the suite stays offline): ATG_NSE, the atg-info
// NSE script, run by nmap (forced with "+") on the engine's port; it prints our display
// inventory and ends after its LF-terminated request.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "protocols/tls350/tests/ClientCases.h"
#include "tests/support/TempRoot.h"

namespace zem::protocols::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kNmap = "/usr/bin/nmap";

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

class PublicClientTest : public PlugInFixture {
 protected:
  void SetUp() override {
    PlugInFixture::SetUp();
    LoadReplyFilesFixture();
  }
  // Our own reply to the request, read to ETX.
  std::string Reply(const std::string& framed) {
    LoopbackClient client(port_);
    EXPECT_TRUE(client.Connected());
    client.Send(framed);
    return client.ReadReply();
  }

  const std::vector<zem::test::FakeTank> tanks_ = zem::test::ExampleTanks();
};

TEST_F(PublicClientTest, TheAtgInfoScriptPrintsOurDisplayInventoryAndEnds) {
  const std::string script = Setting("ATG_NSE");
  if (script.empty()) GTEST_SKIP() << "ATG_NSE is not set: the atg-info NSE script was not run";
  ASSERT_EQ(::access(kNmap, X_OK), 0) << kNmap << " is missing: scripts/deps.sh installs nmap";
  ReplyFilesClock clock;
  Activate();
  // Our display inventory, asked as the script asks; the tank lines it must print.
  const std::string reply = Reply("\x01I20100\n");
  std::vector<std::string> lines;
  for (const auto& t : tanks_) {
    const std::size_t at = reply.find(t.name);
    ASSERT_NE(at, std::string::npos) << t.name << " is not in our reply";
    const std::size_t begin = reply.rfind("\r\n", at) + 2;
    std::string line = reply.substr(begin, reply.find("\r\n", at) - begin);
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
  }

  const auto start = std::chrono::steady_clock::now();
  const auto run = zem::test::RunProgram(kNmap, {"-n", "-Pn", "-sT", "-p", Port(), "--script", "+" + script, "127.0.0.1"},
                                         "", 120s);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_LT(took, 60s) << "the script waited for more than our reply";
  for (const auto& line : lines) EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
}

}  // namespace
}  // namespace zem::protocols::test
