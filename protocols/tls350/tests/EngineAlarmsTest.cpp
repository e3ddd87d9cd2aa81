// The alarm commands through each plug-in as the gateway meets it (dlopen,
// CreatePOSEngine, Init, Activate) with the real EventUnit and DataAccess on a real system
// database: the status and active alarm replies list the database's alarms, and the
// remote clear acknowledges the ended ones through the event manager. The plug-in keeps
// its own clock, so a reply's date is taken from the reply itself.
#include <gtest/gtest.h>

#include <string>

#include "protocols/tls350/tests/EngineLibrary.h"
#include "protocols/tls350/tests/EngineTestSupport.h"

namespace zem::protocols::test {
namespace {

class EngineAlarmsTest : public EngineFixture, public ::testing::WithParamInterface<BuildFacts> {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(zem::test::RegisterModules(*root_, {"EventUnit", "test_fake_report_requester", "test_fake_output_manager"}));
    ASSERT_EQ(zem::com::CreateInstance<IEventManager>(kEventManagerProgId, &events_), S_OK);
    ASSERT_EQ(events_->Start(CMD_INIT), S_OK);
    ASSERT_EQ(events_->Start(CMD_START), S_OK);
    interfaces_->Withhold(kEventManagerProgId, false);
    db_->Exec(
        "INSERT INTO tb_alarm (alm_id, alm_state, alm_class, alm_object, alm_objectid, alm_objectsubid, alm_signal, "
        "alm_occurs, alm_ends) VALUES (1, 1, 1, 9, 86, 2, 1, '2026-03-05 08:00:00', NULL), "
        "(2, 1, 7, 2, 2, 0, 66, '2026-03-05 09:00:00', NULL), "
        "(3, 2, 1, 0, 0, 0, 1, '2026-03-05 07:00:00', '2026-03-05 07:30:00')");
    EngineLibrary library(GetParam().library);
    ASSERT_TRUE(library.Loaded()) << GetParam().library;
    ASSERT_EQ(library.Create(&engine_), S_OK);
    const PosEngineConfig config = row_.Config();
    ASSERT_EQ(engine_->Init(&config), S_OK);
    ASSERT_EQ(engine_->Activate(), S_OK);
  }
  void TearDown() override {
    if (engine_) {
      engine_->Deactivate();
      engine_->Release(0);
    }
    if (events_) {
      events_->Stop(CMD_STOP);
      events_->Stop(CMD_FINI);
    }
    events_ = nullptr;
    EngineFixture::TearDown();
  }
  std::string Ask(const std::string& request) {
    LoopbackClient client(port_);
    EXPECT_TRUE(client.Connected());
    client.Send("\x01" + request);
    return client.ReadReply();
  }
  // The computer reply's body, its frame and checksum checked.
  static std::string Body(const std::string& reply, const std::string& request) {
    const std::size_t start = 1 + request.size() + 10;
    if (reply.size() < start + 7 || reply.compare(0, 1 + request.size(), "\x01" + request) != 0) {
      ADD_FAILURE() << "not a reply to " << request << ": " << reply;
      return {};
    }
    const std::size_t amps = reply.size() - 7;
    EXPECT_EQ(reply.substr(amps, 2), "&&");
    EXPECT_EQ(reply.substr(amps + 2, 4), ChecksumOf(reply.substr(0, amps + 2)));
    return reply.substr(start, amps - start);
  }

  zem::com::ComPtr<IEventManager> events_;
  IPOSEngine* engine_ = nullptr;
};

TEST_P(EngineAlarmsTest, StatusAndActiveAlarmsListTheAlarmsAndTheClearAcknowledges) {
  // Newest first: the sensor alarm (another model, channel 0: type 1), the unit's lost
  // alarm, the ended power alarm not yet acknowledged.
  EXPECT_EQ(Body(Ask("i10100"), "i10100"), "280102" "990100" "010200");
  const std::string display = Ask("I10100");
  EXPECT_NE(display.find("SYSTEM STATUS REPORT\r\n\r\nS 2:SENSOR SETUP WARN   \r\n   :COMMUNICATION ALARM \r\n"
                         "   :PRINTER ERROR       \r\n\r\n"),
            std::string::npos)
      << display;
  const std::string active = Body(Ask("i11300"), "i11300");
  EXPECT_EQ(active.substr(80), "280001022603050900" "990001002603050800");  // no sensor row: location 0
  const std::string lines = Ask("I11300");
  EXPECT_NE(lines.find("S 2  OTHER                         SENSOR SETUP WARN     3-05-26  9:00 AM\r\n"
                       "     OTHER                         COMMUNICATION ALARM   3-05-26  8:00 AM\r\n\r\n"),
            std::string::npos)
      << lines;

  EXPECT_EQ(Body(Ask("s00300"), "s00300"), "");
  EXPECT_TRUE(db_->Scalar("SELECT alm_checkedout FROM tb_alarm WHERE alm_id = 3").has_value());
  EXPECT_EQ(db_->Scalar("SELECT count(*) FROM tb_remediation WHERE rem_aid = 3"), "1");
  // Acknowledged, the ended alarm leaves the status.
  EXPECT_EQ(Body(Ask("i10100"), "i10100"), "280102" "990100");
}

INSTANTIATE_TEST_SUITE_P(Builds, EngineAlarmsTest, ::testing::ValuesIn(kBuilds),
                         [](const ::testing::TestParamInfo<BuildFacts>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace zem::protocols::test
