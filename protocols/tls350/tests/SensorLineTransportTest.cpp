// The sensor and line leak reports through the vrproto350 plug-in on loopback, loaded as
// the gateway loads it, for every client behaviour of ClientCases.h: each of the eight
// commands in both forms answered byte-exact (the files in replies/ that the report tests
// check), and a display client that sends I30100 LF-terminated on a new connection and
// reads to ETX.
#include <gtest/gtest.h>

#include <string>

#include "protocols/tls350/tests/ClientCases.h"
#include "protocols/tls350/tests/SensorLineFixtures.h"

namespace zem::protocols::test {
namespace {

class SensorLineTransportTest : public PlugInFixture {
 protected:
  void SetUp() override {
    PlugInFixture::SetUp();
    if (HasFatalFailure()) return;
    interfaces_->Offer(kSensorManagerProgId, [](IDispatch** out) {
      return ExampleSensors()->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(out));
    });
    interfaces_->Offer(kLldManagerProgId, [](IDispatch** out) {
      const auto lines = zem::com::MakeObject<CNamedLineManager>(ExampleLines());
      return lines->QueryInterface(IDispatch::kIid, reinterpret_cast<void**>(out));
    });
    LoadReportSite(*db_);
    LoadSensorRows(*db_);
    LoadLineRows(*db_);
    row_.units = "LCCK";
  }
};

TEST_F(SensorLineTransportTest, TheSensorAndLineReportsAreAnsweredByteExactForEveryClientBehaviour) {
  ReplyFilesClock clock;  // the replies' date; no client is dropped for silence
  Activate();
  for (const char* code : {"301", "306", "302", "351", "352", "374", "376", "382"}) {
    for (const char* form : {"i", "I"}) {
      const std::string request = std::string(form) + code + "00";
      SCOPED_TRACE(request);
      const std::string expected = ReplyFile(request + ".bin");
      ASSERT_FALSE(expected.empty());
      for (const ClientBehaviour& b : kClientBehaviours) {
        SCOPED_TRACE(b.name);
        const auto result = RunClient(b, request, port_);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, Repeated(expected, b.requests));
      }
    }
  }
  LoopbackClient display(port_);
  ASSERT_TRUE(display.Connected());
  ASSERT_TRUE(display.Send("\x01I30100\n"));
  EXPECT_EQ(display.ReadReply(), ReplyFile("I30100.bin"));
  Settle();
  EXPECT_EQ(CountOf("too long protocol frame"), 0);
  EXPECT_TRUE(log_->TextsStartingWith("reject client").empty());
}

}  // namespace
}  // namespace zem::protocols::test
