// Public clients of the protocol against the vrproto350 plug-in on loopback, when a
// checkout is given (else skipped with a notice, so the suite stays offline):
//  - TLS_CLIENT_DIR: a standard-library-only Python client library; PublicClientDriver.py
//    runs its execute("i20100"), its inventory parser and an invalid command;
//  - ATG_NSE: the atg-info NSE script, run by nmap (forced with "+") on the engine's port;
//    it prints our display inventory and ends after its LF-terminated request.
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "protocols/tls350/tests/ClientCases.h"
#include "tests/support/TempRoot.h"

namespace zem::protocols::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kNmap = "/usr/bin/nmap";

std::string Setting(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string JsonNumber(double v) {
  if (std::isnan(v)) return "NaN";  // what Python's json reads
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", v);
  return text;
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

TEST_F(PublicClientTest, ThePythonClientLibraryReadsOurInventory) {
  const std::string checkout = Setting("TLS_CLIENT_DIR");
  if (checkout.empty())
    GTEST_SKIP() << "TLS_CLIENT_DIR is not set: the public Python client library was not run";
  ASSERT_EQ(::access(kPython, X_OK), 0) << kPython << " is missing: scripts/deps.sh installs python3";
  ReplyFilesClock clock;  // one date for our reply and the client's
  Activate();
  const std::string reply = Reply("\x01i20100");
  ASSERT_GT(reply.size(), kEchoAndDate + kTrailer);

  // The records the client must hand back, and every value the fixture set.
  std::string values;
  for (const auto& t : tanks_)
    for (double v : {t.grossProductVolume, t.netProductVolume, t.ullage, t.productLevel, t.averageTemperature})
      values += (values.empty() ? "" : ", ") + JsonNumber(v);
  const auto caseFile = root_->path() / "client-case.json";
  std::ofstream(caseFile) << "{\"records\": \"" << reply.substr(kEchoAndDate, reply.size() - kEchoAndDate - kTrailer)
                          << "\", \"values\": [" << values << "]}\n";

  const auto driver = zem::test::SourceDir() / "protocols" / "tls350" / "tests" / "PublicClientDriver.py";
  const auto run = zem::test::RunProgram(kPython, {driver.string(), checkout, Port(), caseFile.string()}, "", 120s);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  for (const char* check : {"ok execute\n", "ok parser\n", "ok invalid\n"})
    EXPECT_NE(run.out.find(check), std::string::npos) << check << run.out << run.err;
}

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
