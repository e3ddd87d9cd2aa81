// Each plug-in as the gateway meets it: loaded with dlopen, created with CreatePOSEngine,
// initialised on a loopback port and activated against the real DataAccess and the
// InterfaceManager stand-in. Banners, log identities, default ports and the replies of
// the real table's empty slots per build; a missing module fails the activation with its
// line and nothing is served.
#include <gtest/gtest.h>

#include <filesystem>

#include "protocols/tls350/tests/EngineLibrary.h"
#include "protocols/tls350/tests/EngineTestSupport.h"

namespace zem::protocols::test {
namespace {

using namespace std::chrono_literals;
using zem::test::LogLine;

class EngineLibraryTest : public EngineFixture, public ::testing::WithParamInterface<BuildFacts> {
 protected:
  IPOSEngine* Create() {
    EngineLibrary library(GetParam().library);
    EXPECT_TRUE(library.Loaded()) << GetParam().library << ": " << ::dlerror();
    if (!library.Loaded()) return nullptr;
    IPOSEngine* engine = nullptr;
    EXPECT_EQ(library.Create(&engine), S_OK);
    return engine;
  }
  std::string Prefixed(const std::string& text) const { return std::string(GetParam().clientsPrefix) + ": " + text; }
};

TEST_F(EngineFixture, CreatePOSEngineRefusesANullOutPointer) {
  for (const auto& build : kBuilds) {
    EngineLibrary library(build.library);
    ASSERT_TRUE(library.Loaded()) << build.library;
    EXPECT_EQ(library.Create(nullptr), E_POINTER);
  }
}

TEST_P(EngineLibraryTest, BannerIdentityDefaultPortAndTheRepliesOfEmptySlots) {
  const BuildFacts& b = GetParam();
  IPOSEngine* engine = Create();
  ASSERT_NE(engine, nullptr);
  const std::string banner = std::string(b.name) + ": version " + b.fileVersion + " - 2018.03.26 10:22";
  ASSERT_TRUE(Logged(banner));
  EXPECT_EQ(log_->PriorityOf(banner), LOG_PRI_INFO);

  // A listen text without a port: the build's default port is taken.
  EngineRow noPort = row_;
  noPort.listen = "";
  PosEngineConfig config = noPort.Config();
  ASSERT_EQ(engine->Init(&config), S_OK);
  engine->Activate();  // the default port may be taken on this machine; only the line counts
  ASSERT_TRUE(Logged(std::string(b.name) + ": wrong port number [], use default :" + std::to_string(b.defaultPort)));
  engine->Deactivate();

  config = row_.Config();
  ASSERT_EQ(engine->Init(&config), S_OK);
  ASSERT_EQ(engine->Activate(), S_OK);
  const std::string identity = std::string("zem/") + b.name;
  struct Case {
    std::string request;
    std::string reply;
  } cases[] = {
      {"iC0600", b.unknownReply},  // a TLS-350 row without its handler yet
      {"IC0600", b.unknownReply},
      {"x12345", b.unknownReply},  // no row
      {"A80", "\x01" "A80KELDA 0000009FC7C\x03"},  // a TLS-250 row the plug-in serves
      {"209", "\x01" "2099FF2B\x03"},
      {"2X1", "\x01" "2X19FF0B\x03"},
  };
  LoopbackClient client(port_);
  ASSERT_TRUE(client.Connected());
  for (const auto& c : cases) {
    client.Send("\x01" + c.request + "\r\n");
    EXPECT_EQ(client.ReadReply(), c.reply) << c.request;
  }
  EXPECT_EQ(client.ReadFor(200ms), "");  // one answer each
  ASSERT_TRUE(Logged("communication restored with pos"));
  EXPECT_EQ(engine->Deactivate(), S_OK);
  EXPECT_EQ(engine->Release(0), 0);
  Settle();
  const auto lines = LinesOf(identity);
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines.front(), "getting up [60000]");
  EXPECT_EQ(lines.back(), "shutting down");
  EXPECT_EQ(CountOf("communication restored with pos"), 1);
  EXPECT_EQ(log_->TextsStartingWith("accept client 127.0.0.1:").size(), 1u);
  for (const auto& l : log_->Lines())
    if (l.text.rfind("accept client", 0) == 0) {
      EXPECT_EQ(l.identity, b.name);
    }
}

TEST_P(EngineLibraryTest, AMissingModuleFailsTheActivationAndNothingIsServed) {
  struct Case {
    const char* withheld;
    std::string line;
  } cases[] = {
      {kTankManagerProgId, Prefixed("can not open Tank interface. error 80004005")},
      {kSensorManagerProgId, Prefixed("can not open Sensor interface error 80004005")},
      {kLldManagerProgId, Prefixed("can not open LLd interface error 80004005")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    interfaces_->WithholdNone();
    interfaces_->Withhold(c.withheld);
    IPOSEngine* engine = Create();
    ASSERT_NE(engine, nullptr);
    const PosEngineConfig config = row_.Config();
    ASSERT_EQ(engine->Init(&config), S_OK);
    EXPECT_EQ(engine->Activate(), E_FAIL);
    ASSERT_TRUE(Logged(c.line));
    EXPECT_EQ(log_->PriorityOf(c.line), LOG_PRI_WARNING);
    LoopbackClient client(port_);
    EXPECT_FALSE(client.Connected());  // the port is closed again
    EXPECT_EQ(engine->Deactivate(), S_OK);
    EXPECT_EQ(engine->Release(0), 0);
  }
  interfaces_->WithholdNone();

  // Without the host's InterfaceManager.
  interfaces_->Revoke();
  IPOSEngine* engine = Create();
  ASSERT_NE(engine, nullptr);
  const PosEngineConfig config = row_.Config();
  ASSERT_EQ(engine->Init(&config), S_OK);
  EXPECT_NE(engine->Activate(), S_OK);
  LogLine line;
  ASSERT_TRUE(log_->WaitForPrefix(Prefixed("can not open InterfaceManager. error "), &line));
  EXPECT_EQ(engine->Release(0), 0);
  Settle();
  EXPECT_TRUE(LinesOf(std::string("zem/") + GetParam().name).empty());  // no worker ever ran
}

TEST_P(EngineLibraryTest, APlugInUnloadsOnceItsEngineIsReleased) {
  // A copy of its own, so that no other test's handle keeps it loaded.
  const std::filesystem::path copy = root_->path() / (std::string(GetParam().name) + "-copy.so");
  std::filesystem::copy_file(GetParam().library, copy);
  void* handle = ::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << ::dlerror();
  const auto create = reinterpret_cast<CreatePOSEngineFunction>(::dlsym(handle, kCreatePOSEngineName));
  ASSERT_NE(create, nullptr);
  IPOSEngine* engine = nullptr;
  ASSERT_EQ(create(&engine), S_OK);
  const PosEngineConfig config = row_.Config();
  ASSERT_EQ(engine->Init(&config), S_OK);
  ASSERT_EQ(engine->Activate(), S_OK);
  {
    LoopbackClient client(port_);
    ASSERT_TRUE(client.Connected());
    client.Send("\x01" "209");
    EXPECT_EQ(client.ReadReply(), "\x01" "2099FF2B\x03");
  }
  EXPECT_EQ(engine->Deactivate(), S_OK);
  EXPECT_EQ(engine->Release(0), 0);
  ASSERT_EQ(::dlclose(handle), 0);
  EXPECT_EQ(::dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD), nullptr) << "still loaded";
}

INSTANTIATE_TEST_SUITE_P(Builds, EngineLibraryTest, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<BuildFacts>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zem::protocols::test
