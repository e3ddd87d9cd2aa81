/*
 * Exercises the EventLog COM object against a LogServer running in the test's own process, with
 * its files under a temporary root. The fixture puts the settings and one rule in place, starts
 * the server and hands it to SetEventLogServer, through which the object reaches it. A record
 * given to LogEntry then travels through the queue to the rule's file. Registration is tested
 * apart, by running the logkeeper program itself.
 */
#include "logserver/EventLog.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "logserver/LogServer.h"
#include "platform/com/Activation.h"
#include "platform/com/ComPtr.h"
#include "platform/os/Registry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace zem::logserver {
namespace {

using zem::test::ReadFile;

class EventLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zem::os::RegKey key;
    ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, "Software\\Brevik\\Kelda\\LogSvr", key), 0);
    key.SetDword("BindPort", 0);
    root_.WriteFile("Disk/ZEM/Init/syslog.cfg", "daemon.* \\Disk\\ZEM\\Logs\\app.log 0 0\n");
    root_.MakeDir("Disk/ZEM/Logs");
    ASSERT_TRUE(server_.Start());
    SetEventLogServer(&server_);
    log_ = new CEventLog;
  }
  void TearDown() override {
    // The object loses its server before that server stops, since log_ still holds the object
    // here.
    SetEventLogServer(nullptr);
    server_.Stop();
  }

  // Members are destroyed in reverse order: the object goes first, then the server, while the root
  // still exists.
  test::TempRoot root_;
  LogServer server_;
  zem::com::ComPtr<IEventLog> log_;
};

TEST_F(EventLogTest, LogEntryWritesARecordThroughTheQueue) {
  // Facility 128 and severity 8 are refused; the accepted 3 and 5 come out as daemon.notice.
  EXPECT_EQ(log_->LogEntry(zem::com::Bstr("client"), 128, 6, zem::com::Bstr("x")), E_INVALIDARG);
  EXPECT_EQ(log_->LogEntry(zem::com::Bstr("client"), 3, 8, zem::com::Bstr("x")), E_INVALIDARG);
  EXPECT_EQ(log_->LogEntry(zem::com::Bstr("web"), 3, 5, zem::com::Bstr("page opened")), S_OK);
  auto file = root_.path() / "Disk/ZEM/Logs/app.log";
  // S_OK does not mean the record is in the file yet: the server takes it from the queue later,
  // hence the wait.
  EXPECT_TRUE(test::WaitUntil([&] { return ReadFile(file).find("<daemon.notice> ") != std::string::npos; }));
  EXPECT_NE(ReadFile(file).find(" web: page opened\r\n"), std::string::npos) << ReadFile(file);

  std::string anonymous = BuildLogEntry("", 3, 6, "no identity");
  // The priority is 3 * 8 + 6 = 30. Its 4 bytes and a 16-byte time stamp put the rest at offset
  // 20, where an empty identity leaves no colon before the text.
  EXPECT_EQ(anonymous.substr(0, 4), "<30>");
  EXPECT_EQ(anonymous.substr(20), std::string(" no identity\0\0", 14));
  EXPECT_EQ(BuildLogEntry("id", 1, 1, std::string(3000, 'm')).size(), 1024u);
}

TEST_F(EventLogTest, ListsTheFileTargetsAndCountsTheQueue) {
  zem::com::Variant list;
  ASSERT_EQ(log_->get_LogTargetList(&list), S_OK);
  ASSERT_EQ(list.vt(), VT_ARRAY | VT_VARIANT);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < list.parray()->TotalElements(); ++i) names.push_back(list.parray()->At(i).ToString());
  // Only the last name comes from the rule in SetUp; the other two are listed ahead of it without
  // one.
  EXPECT_EQ(names, (std::vector<std::string>{"\\Disk\\ZEM\\Spool\\System", "$$$$\\logfile.txt",
                                             "\\Disk\\ZEM\\Logs\\app.log"}));
  std::int32_t current = 0, highest = 0;
  EXPECT_EQ(log_->get_CurrentMessages(&current), S_OK);
  EXPECT_EQ(current, 0);
  EXPECT_EQ(log_->get_MaxQueueMessages(&highest), S_OK);
  EXPECT_EQ(log_->get_CurrentMessages(nullptr), E_POINTER);
  // Without a server the call fails and sets the count to -1, which cannot be mistaken for an
  // empty queue.
  SetEventLogServer(nullptr);
  EXPECT_EQ(log_->get_CurrentMessages(&current), E_FAIL);
  EXPECT_EQ(current, -1);
}

TEST_F(EventLogTest, CopiesTargetFilesToAFolderOrCard) {
  root_.WriteFile("Disk/ZEM/Logs/app.log.1", "one");
  root_.WriteFile("Disk/ZEM/Logs/app.log.2", "two");
  root_.MakeDir("Out");
  zem::com::Bstr target("\\Disk\\ZEM\\Logs\\app.log");
  // A number picks the one file with that suffix, and -1 takes app.log and its numbered files
  // together. No app.log.7 exists, so 7 fails with E_FAIL rather than E_INVALIDARG.
  EXPECT_EQ(log_->LogTargetCopyTo(2, target, zem::com::Bstr("\\Out")), S_OK);
  EXPECT_TRUE(std::filesystem::exists(root_.path() / "Out/app.log.2"));
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "Out/app.log.1"));
  EXPECT_EQ(log_->LogTargetCopyTo(-1, target, zem::com::Bstr("\\Out")), S_OK);
  EXPECT_TRUE(std::filesystem::exists(root_.path() / "Out/app.log"));
  EXPECT_TRUE(std::filesystem::exists(root_.path() / "Out/app.log.1"));
  EXPECT_EQ(log_->LogTargetCopyTo(7, target, zem::com::Bstr("\\Out")), E_FAIL);
  EXPECT_EQ(log_->LogTargetCopyTo(0, zem::com::Bstr("\\No\\Such"), zem::com::Bstr("\\Out")), E_INVALIDARG);
  EXPECT_EQ(log_->LogTargetCopyTo(0, target, zem::com::Bstr("\\..\\..\\tmp")), E_INVALIDARG);

  // No card, then only the LOG storage card: nowhere to copy to.
  EXPECT_EQ(log_->LogTargetCopy(0, target), E_INVALIDARG);
  root_.WriteFile("storage-cards", "Log Card\n");
  root_.WriteFile("Log Card/Kelda.sys", "");
  EXPECT_EQ(log_->LogTargetCopy(0, target), E_INVALIDARG);
  EXPECT_EQ(log_->LogTargetCopyTo(0, target, zem::com::Bstr("\\Log Card\\")), E_INVALIDARG);
  // A second card beside the LOG one gives LogTargetCopy, which is passed no folder, a place to
  // copy to.
  root_.WriteFile("storage-cards", "Log Card\nBackup\n");
  root_.MakeDir("Backup");
  EXPECT_EQ(log_->LogTargetCopy(-1, target), S_OK);
  EXPECT_TRUE(std::filesystem::exists(root_.path() / "Backup/app.log.2"));
}

TEST(LogkeeperRegistration, RegistersTheLocalServer) {
  test::TempRoot root;
  // Both switches make main return before it looks for a running instance or starts a server, so
  // none is needed here.
  EXPECT_EQ(test::RunProgram("logkeeper", {"-RegServer"}), 0);
  CLSID clsid{};
  EXPECT_EQ(CLSIDFromProgID("Logkeeper.EventLog", &clsid), S_OK);
  EXPECT_EQ(clsid, CLSID_EventLog);
  std::string server;
  zem::os::RegKey key;
  ASSERT_EQ(zem::os::RegKey::Open(zem::os::Hive::ClassesRoot,
                                  "CLSID\\" + zem::com::GuidToString(CLSID_EventLog) + "\\LocalServer32", key),
            0);
  EXPECT_EQ(key.GetString("", server), 0);
  EXPECT_NE(server.find("logkeeper"), std::string::npos);
  EXPECT_EQ(test::RunProgram("logkeeper", {"/UnregServer"}), 0);
  EXPECT_NE(CLSIDFromProgID("Logkeeper.EventLog", &clsid), S_OK);
}

}  // namespace
}  // namespace zem::logserver
