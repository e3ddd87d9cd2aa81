// Every delivery, tank status, leak test, shift, ZOV, tank setup and tank limit handler over
// a channel whose writes fail, as on a connection the peer dropped: the handler stops at
// the failed piece, reads no further tank, tries no reply end, and the engine's next reply
// is whole.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "protocols/tls350/TlsCommandTable.h"
#include "protocols/tls350/tests/MemoryChannel.h"
#include "protocols/tls350/tests/ReplyBytes.h"
#include "protocols/tls350/tests/ReportTestSupport.h"

namespace zem::protocols::test {
namespace {

constexpr int kManyTanks = 5000;

class HistoryReportsFailureTest : public ReportFixture {};

TEST_F(HistoryReportsFailureTest, AFailedWriteEndsEveryHandlerWithoutItsReplyEnd) {
  std::vector<zem::test::FakeTank> many;
  for (int i = 1; i <= kManyTanks; ++i) {
    zem::test::FakeTank t;
    t.id = i;
    t.name = "TANK";
    many.push_back(t);
  }
  zem::test::LoadTanks(*fake_, many);
  // One row of each history for every tank, so that every form has something to send.
  const std::string tanks = "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                            std::to_string(kManyTanks) + ") ";
  db_->Exec("INSERT INTO tb_tleakreport (rpt_tankid, rpt_type, rpt_rate, rpt_occurs, rpt_occurs_ct, rpt_ends_ct, "
            "rpt_leak_status, rpt_leak_volume) " + tanks +
            "SELECT i, 1, 2, '2026-03-04 01:00:00', 0, 108000000000, 0, 1.0 FROM n");
  db_->Exec("INSERT INTO tb_treport (rpt_type, rpt_period_bgn, rpt_tankid, rpt_serialize, rpt_productid) " + tanks +
            "SELECT 1, '2026-03-05 06:00:00', i, 0, 1 FROM n");
  // (i601, i603 and i630 take three bytes a tank: their 5000 records fit in one flush.)
  MakeEngine("LCCK", false);
  MemoryChannel channel;
  engine_->SetChannel(&channel);
  for (const char* pattern : {"i202??", "i20C??", "i20B??", "i215??", "i205??", "i206??", "i203??", "i209??",
                              "i207??", "i208??", "i20G??", "i204??", "i251??", "i602??", "i604??", "i607??",
                              "i612??", "i61D??", "i621??", "i622??", "i623??", "i624??", "i626??", "i628??",
                              "i629??", "i62A??", "i636??"}) {
    const TlsCommandRow* row = kTlsCommandTable;
    while (row->pattern && std::string(pattern) != row->pattern) ++row;
    ASSERT_NE(row->pattern, nullptr);
    for (const bool display : {false, true}) {
      std::string request = std::string(pattern, 4) + "00";
      if (display) request[0] = 'I';
      SCOPED_TRACE(request);
      channel.writes.clear();
      channel.failedWrites = 0;
      channel.writesBeforeFailure = 0;
      const int before = fake_->TankReads();
      const TlsCommandHandler handler = display ? row->display : row->computer;
      IEngineCommand* command = engine_.get();
      EXPECT_EQ((command->*handler)(request.c_str(), 6), E_FAIL);
      EXPECT_EQ(channel.failedWrites, 1);  // nothing is tried after the failed write
      EXPECT_TRUE(channel.writes.empty());
      EXPECT_LT(fake_->TankReads() - before, kManyTanks);

      // The next reply is whole, its checksum over its own bytes only.
      channel.writesBeforeFailure = std::numeric_limits<std::size_t>::max();
      std::string one = request;
      one[5] = '9';  // tank 9
      EXPECT_EQ((command->*handler)(one.c_str(), 6), S_OK);
      const std::string sent = channel.Sent();
      ASSERT_GT(sent.size(), 7u);
      if (display) {
        EXPECT_EQ(sent.substr(sent.size() - 3), "\r\n\x03");
      } else {
        EXPECT_EQ(sent.substr(0, 17), "\x01" + one + "2603051407");
        EXPECT_EQ(sent.substr(sent.size() - 7, 2), "&&");
        EXPECT_EQ(sent.substr(sent.size() - 5, 4), ChecksumOf(sent.substr(0, sent.size() - 5)));
      }
    }
  }
  engine_->SetChannel(nullptr);
}

}  // namespace
}  // namespace zem::protocols::test
