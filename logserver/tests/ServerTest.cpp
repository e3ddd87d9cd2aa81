// The logkeeper program with real processes: the logging client, the standard logger
// command and a UDP syslog receiver (socat) on a loopback address.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdio>
#include <set>
#include <thread>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/interfaces/EventLog.h"
#include "logserver/LogIntake.h"
#include "platform/com/Activation.h"
#include "platform/com/SafeArray.h"
#include "platform/log/Log.h"
#include "platform/os/Registry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/TempRoot.h"

namespace {

using zem::test::ReadFile;

using zem::test::ChildProcess;
using zem::test::WaitUntil;

// A UDP port that is free on the address right now.
int FreeUdpPort(const char* address) {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  ::inet_pton(AF_INET, address, &a.sin_addr);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

class LogServerProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    zem::os::CloseRegistryStore();
    zem::os::RegKey key;
    ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, "Software\\Brevik\\Kelda\\LogSvr", key), 0);
    key.SetDword("BindPort", 0);  // any free port: tests run side by side
  }
  void TearDown() override { zem::os::CloseRegistryStore(); }

  void StartServer() {
    server_ = std::make_unique<ChildProcess>("logkeeper", std::vector<std::string>{}, std::vector<std::string>{},
                                             root_.path() / "logkeeper.out");
    ASSERT_TRUE(WaitUntil([] { return std::filesystem::exists(zem::log::QueuePath()); }));
  }
  bool FileHas(const std::string& relative, const std::string& text) {
    return WaitUntil([&] { return ReadFile(root_.path() / relative).find(text) != std::string::npos; },
                     std::chrono::seconds(5));
  }

  zem::test::TempRoot root_;
  std::unique_ptr<ChildProcess> server_;
};

TEST_F(LogServerProcess, WritesRecordsFromTheClientAndFromLogger) {
  root_.WriteFile("Disk/ZEM/Init/syslog.cfg", "*.* \\Disk\\ZEM\\all.log 2000 2\n");
  StartServer();
  logOpen("zem/tnk", kLogOptions, LOG_FAC_TANK);
  logMessage(LOG_PRI_WARNING, "tank %d: high water", 2);
  EXPECT_TRUE(FileHas("Disk/ZEM/all.log", "<tank.warn> "));
  EXPECT_TRUE(FileHas("Disk/ZEM/all.log", " zem/tnk: tank 2: high water\r\n"));

  EXPECT_EQ(zem::test::RunProgram("/usr/bin/logger",
                                  {"-d", "-u", zem::log::QueuePath(), "--rfc3164", "-p", "local2.err", "-t", "probe",
                                   "from logger"}),
            0);
  EXPECT_TRUE(FileHas("Disk/ZEM/all.log", "<sensor.error> "));
  EXPECT_TRUE(FileHas("Disk/ZEM/all.log", "probe: from logger\r\n"));

  // Past 2000 bytes the file rotates, keeping two rotated files.
  for (int i = 0; i < 60; ++i) logMessage(LOG_PRI_INFO, "line %d %s", i, std::string(40, 'x').c_str());
  EXPECT_TRUE(FileHas("Disk/ZEM/all.log.2", "zem/tnk: line"));
  EXPECT_TRUE(FileHas("Disk/ZEM/all.log", "zem/tnk: line 59 "));
  EXPECT_FALSE(std::filesystem::exists(root_.path() / "Disk/ZEM/all.log.3"));
  logClose();
}

TEST_F(LogServerProcess, ReloadsWhenTheRuleFileChangesOrOnRequest) {
  root_.WriteFile("Disk/ZEM/Init/syslog.cfg", "*.* \\Disk\\ZEM\\first.log\n");
  StartServer();
  logOpen("zem/sys", kLogOptions, LOG_FAC_DAEMON);
  logMessage(LOG_PRI_INFO, "before");
  EXPECT_TRUE(FileHas("Disk/ZEM/first.log", "zem/sys: before"));

  root_.WriteFile("Disk/ZEM/Init/syslog.cfg", "*.* \\Disk\\ZEM\\second.log\n");
  std::filesystem::last_write_time(root_.path() / "Disk/ZEM/Init/syslog.cfg",
                                   std::filesystem::file_time_type::clock::now() + std::chrono::seconds(5));
  ASSERT_TRUE(WaitUntil([&] {
    logMessage(LOG_PRI_INFO, "after");
    return ReadFile(root_.path() / "Disk/ZEM/second.log").find("zem/sys: after") != std::string::npos;
  }));

  // A second start with /R asks the running one to reload, and ends.
  zem::os::RegKey zones;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, "Software\\Brevik\\Kelda\\LogSvr\\Zones\\extra", zones), 0);
  zones.SetMultiString("Data", {"daemon.*", "\\Disk\\ZEM\\zone.log"});
  EXPECT_EQ(zem::test::RunProgram("logkeeper", {"/R"}), 0);
  ASSERT_TRUE(WaitUntil([&] {
    logMessage(LOG_PRI_INFO, "zoned");
    return ReadFile(root_.path() / "Disk/ZEM/zone.log").find("zem/sys: zoned") != std::string::npos;
  }));
  EXPECT_TRUE(server_->Running());
  logClose();
}

TEST_F(LogServerProcess, LogsCardsInsertedAndRemoved) {
  root_.WriteFile("Disk/ZEM/Init/syslog.cfg", "kern.* \\Disk\\ZEM\\kern.log\n");
  root_.WriteFile("storage-cards", "Storage Card\n");
  StartServer();
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(root_.path() / "Disk/ZEM/kern.log"); }));
  root_.MakeDir("Storage Card");
  EXPECT_TRUE(FileHas("Disk/ZEM/kern.log", "<kern.info> "));
  EXPECT_TRUE(FileHas("Disk/ZEM/kern.log", "]: attach removable device Storage Card\r\n"));
  std::filesystem::remove(root_.path() / "Storage Card");
  EXPECT_TRUE(FileHas("Disk/ZEM/kern.log", "]: detach removable device Storage Card\r\n"));
}

// The sending socket serves remote log hosts only: its port held by another process, the
// server says so on standard error and in its log, and sends from a port of the system's
// choice.
TEST_F(LogServerProcess, ATakenSendingPortIsReportedAndRemoteHostsAreServedFromAnotherPort) {
  const int taken = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  const int port = FreeUdpPort("0.0.0.0");
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  ASSERT_EQ(::bind(taken, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  const int remote = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in r{};
  r.sin_family = AF_INET;
  ::inet_pton(AF_INET, "127.0.0.2", &r.sin_addr);
  ASSERT_EQ(::bind(remote, reinterpret_cast<sockaddr*>(&r), sizeof r), 0);
  socklen_t length = sizeof r;
  ASSERT_EQ(::getsockname(remote, reinterpret_cast<sockaddr*>(&r), &length), 0);
  const timeval wait{0, 200000};
  ::setsockopt(remote, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  zem::os::RegKey key;
  ASSERT_EQ(zem::os::RegKey::Open(zem::os::Hive::LocalMachine, "Software\\Brevik\\Kelda\\LogSvr", key), 0);
  key.SetDword("BindPort", static_cast<DWORD>(port));
  key.SetDword("RemotePort", ntohs(r.sin_port));
  root_.WriteFile("Disk/ZEM/Init/syslog.cfg", "*.* \\Disk\\ZEM\\all.log 0 0\npnet.* @127.0.0.2\n");
  StartServer();

  const std::string failure = "sending socket 0.0.0.0:" + std::to_string(port) + " cannot be bound";
  EXPECT_TRUE(FileHas("Disk/ZEM/all.log", failure));
  EXPECT_TRUE(FileHas("logkeeper.out", failure));
  logOpen("zem/pnet", kLogOptions, LOG_FAC_PNET);
  std::string datagram;
  sockaddr_in from{};
  EXPECT_TRUE(WaitUntil([&] {
    logMessage(LOG_PRI_NOTICE, "unit 3 answers");
    char buffer[1100];
    socklen_t fromLength = sizeof from;
    const ssize_t n = ::recvfrom(remote, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n > 0) datagram.assign(buffer, static_cast<std::size_t>(n));
    return datagram == "<133>zem/pnet: unit 3 answers\n";
  })) << datagram;
  EXPECT_NE(ntohs(from.sin_port), port);
  EXPECT_NE(ntohs(from.sin_port), 0);
  EXPECT_TRUE(server_->Running());
  logClose();
  ::close(remote);
  ::close(taken);
}

// Without its queue the console would run with no log: the server ends with a failure.
TEST_F(LogServerProcess, AQueueItCannotOpenEndsItWithAFailure) {
  const std::string held = zem::log::QueuePath() + ".held";
  const int holder = ::open(held.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);  // as another server holds it
  ChildProcess server("logkeeper", {}, {}, root_.path() / "logkeeper.out");
  EXPECT_EQ(server.Wait(std::chrono::seconds(5)), 1);
  EXPECT_NE(ReadFile(root_.path() / "logkeeper.out").find("cannot be opened"), std::string::npos);
  ::close(holder);
}

TEST_F(LogServerProcess, EventLogServesOtherProcesses) {
  root_.WriteFile("Disk/ZEM/Init/syslog.cfg", "*.* \\Disk\\ZEM\\all.log 0 0\n");
  StartServer();
  zem::com::ComPtr<IEventLog> log;
  ASSERT_TRUE(WaitUntil([&] {
    return zem::com::CreateInstance("Logkeeper.EventLog", &log, CLSCTX_LOCAL_SERVER) == S_OK;
  }));
  EXPECT_EQ(log->LogEntry(zem::com::Bstr("web"), 3, 5, zem::com::Bstr("from another process")), S_OK);
  EXPECT_EQ(log->LogEntry(zem::com::Bstr("web"), 3, 9, zem::com::Bstr("bad priority")), E_INVALIDARG);
  EXPECT_TRUE(FileHas("Disk/ZEM/all.log", "<daemon.notice> "));
  EXPECT_TRUE(FileHas("Disk/ZEM/all.log", " web: from another process\r\n"));

  zem::com::Variant list;
  ASSERT_EQ(log->get_LogTargetList(&list), S_OK);
  ASSERT_EQ(list.vt(), VT_ARRAY | VT_VARIANT);
  std::vector<std::string> names;
  for (std::size_t i = 0; i < list.parray()->TotalElements(); ++i) names.push_back(list.parray()->At(i).ToString());
  EXPECT_NE(std::find(names.begin(), names.end(), "\\Disk\\ZEM\\all.log"), names.end());

  std::int32_t current = -1, highest = -1;
  EXPECT_EQ(log->get_CurrentMessages(&current), S_OK);
  EXPECT_GE(current, 0);
  EXPECT_EQ(log->get_MaxQueueMessages(&highest), S_OK);
  EXPECT_GE(highest, 1);  // the records above passed through the queue

  root_.MakeDir("Copy");
  EXPECT_EQ(log->LogTargetCopyTo(0, zem::com::Bstr("\\Disk\\ZEM\\all.log"), zem::com::Bstr("\\Copy")), S_OK);
  EXPECT_NE(ReadFile(root_.path() / "Copy/all.log").find("from another process"), std::string::npos);
  log = nullptr;
}

TEST_F(LogServerProcess, CurrentMessagesReadsTheBacklog) {
  // A target whose file is a pipe nobody reads holds the receiving thread in its open,
  // so the records sent meanwhile wait in the queue.
  root_.WriteFile("Disk/ZEM/Init/syslog.cfg", "daemon.* -\\Disk\\ZEM\\pipe\n");
  StartServer();
  zem::com::ComPtr<IEventLog> log;
  ASSERT_TRUE(WaitUntil([&] {
    return zem::com::CreateInstance("Logkeeper.EventLog", &log, CLSCTX_LOCAL_SERVER) == S_OK;
  }));
  auto pipe = root_.path() / "Disk/ZEM/pipe";
  ASSERT_TRUE(std::filesystem::exists(pipe));
  std::filesystem::remove(pipe);
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  int reader = -1;
  struct Unblock {
    const std::filesystem::path& pipe;
    int& fd;
    ~Unblock() {
      if (fd < 0) fd = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
  } unblock{pipe, reader};

  logOpen("zem/sys", kLogOptions, LOG_FAC_DAEMON);
  logMessage(LOG_PRI_INFO, "held");  // the receiving thread now waits for a reader
  for (int i = 0; i < 20; ++i) logMessage(LOG_PRI_INFO, "waiting %d", i);
  // The message being written counts until its line has reached the file.
  std::int32_t current = -1;
  EXPECT_TRUE(WaitUntil([&] { return log->get_CurrentMessages(&current) == S_OK && current == 21; }))
      << current;
  std::int32_t highest = -1;
  EXPECT_EQ(log->get_MaxQueueMessages(&highest), S_OK);
  EXPECT_GE(highest, 21);

  reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(WaitUntil([&] { return log->get_CurrentMessages(&current) == S_OK && current == 0; })) << current;
  std::string lines;
  ASSERT_TRUE(WaitUntil([&] {
    char buf[4096];
    ssize_t n = ::read(reader, buf, sizeof buf);
    if (n > 0) lines.append(buf, static_cast<std::size_t>(n));
    return lines.find("zem/sys: waiting 19\r\n") != std::string::npos;
  }));
  EXPECT_NE(lines.find("zem/sys: held\r\n"), std::string::npos);
  logClose();
  log = nullptr;
}

// The flood records of a log file, read on from where the last look ended: each look
// costs what was added since. A file cut back under the reader (a restarted server cuts
// off a write it was killed in) is read again from its start.
class FloodRecords {
 public:
  explicit FloodRecords(std::filesystem::path file) : file_(std::move(file)) {}

  void Update() {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return;
    in.seekg(static_cast<std::streamoff>(offset_ - last_.size()));
    std::string added((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (added.compare(0, last_.size(), last_) != 0) {
      *this = FloodRecords(file_);
      return Update();
    }
    std::size_t start = last_.size();
    for (std::size_t end = added.find('\n', start); end != std::string::npos; end = added.find('\n', start)) {
      Count(std::string_view(added).substr(start, end - start));
      last_ = added.substr(start, end + 1 - start);
      offset_ += end + 1 - start;
      start = end + 1;
    }
  }
  std::size_t Distinct() const { return records_.size(); }
  std::size_t Twice() const { return twice_; }
  bool Has(int writer, int n) const { return records_.count({writer, n}) == 1; }

 private:
  void Count(std::string_view line) {
    const std::string_view head = "zem/flood: w";
    const std::size_t at = line.find(head);
    if (at == std::string_view::npos) return;
    const char* p = line.data() + at + head.size();
    const char* end = line.data() + line.size();
    int writer = 0, n = 0;
    auto parsed = std::from_chars(p, end, writer);
    if (parsed.ec != std::errc() || end - parsed.ptr < 2 || std::string_view(parsed.ptr, 2) != " n") return;
    if (std::from_chars(parsed.ptr + 2, end, n).ec != std::errc()) return;
    if (!records_.emplace(writer, n).second) ++twice_;
  }

  std::filesystem::path file_;
  std::size_t offset_ = 0;  // the bytes read, up to the end of the last whole line
  std::string last_;        // that line, to see that the file still holds it there
  std::set<std::pair<int, int>> records_;
  std::size_t twice_ = 0;
};

// Killed in the middle of a flood and started again, the server finds the messages it had
// read and not yet written; lost is at most what the socket held when it went away (a Unix
// datagram socket's queue ends with its reader) and the one read in hand (one batch), and
// no record reaches the file twice.
TEST_F(LogServerProcess, KilledMidFloodAndRestartedLosesAtMostOneBatchAndWritesNoneTwice) {
  root_.WriteFile("Disk/ZEM/Init/syslog.cfg", "daemon.* -\\Disk\\ZEM\\flood.log 0 0\n");
  StartServer();
  FloodRecords written(root_.path() / "Disk/ZEM/flood.log");
  auto writtenAtLeast = [&](std::size_t count) {
    return WaitUntil(
        [&] {
          written.Update();
          return written.Distinct() >= count;
        },
        std::chrono::seconds(30));
  };

  constexpr int kWriters = 2;
  std::atomic<bool> stop{false};
  std::vector<std::vector<int>> accepted(kWriters);
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      for (int n = 0; !stop; ++n) {
        std::string record = "<30>Dec  6 10:11:12 zem/flood: w" + std::to_string(w) + " n" + std::to_string(n);
        record.append(2, '\0');
        if (zem::log::SendToQueue(record, 5000)) {
          accepted[static_cast<std::size_t>(w)].push_back(n);
        } else {
          std::this_thread::sleep_for(std::chrono::milliseconds(1));  // no server now
        }
      }
    });
  }
  ASSERT_TRUE(writtenAtLeast(3000));
  server_->Signal(SIGKILL);
  server_->Wait();
  std::filesystem::remove(zem::log::QueuePath());  // the socket file outlives its reader
  StartServer();
  written.Update();
  EXPECT_TRUE(writtenAtLeast(written.Distinct() + 3000));
  stop = true;
  for (auto& writer : writers) writer.join();

  // Everything accepted after the restart arrives; what went missing is bounded.
  std::size_t sent = 0;
  for (const auto& a : accepted) sent += a.size();
  WaitUntil([&] {
    written.Update();
    return written.Has(0, accepted[0].back()) && written.Has(1, accepted[1].back());
  });
  std::size_t lost = 0;
  for (int w = 0; w < kWriters; ++w) {
    for (int n : accepted[static_cast<std::size_t>(w)]) lost += written.Has(w, n) ? 0 : 1;
  }
  int socketQueue = 10;
  if (std::FILE* f = std::fopen("/proc/sys/net/unix/max_dgram_qlen", "r")) {
    if (std::fscanf(f, "%d", &socketQueue) != 1) socketQueue = 10;
    std::fclose(f);
  }
  EXPECT_EQ(written.Distinct() + lost, sent);
  EXPECT_LE(lost, zem::logserver::LogIntake::kBatchMessages + static_cast<std::size_t>(socketQueue) + 1)
      << "sent " << sent << ", arrived " << written.Distinct();
  EXPECT_EQ(written.Twice(), 0u);
}

TEST_F(LogServerProcess, ForwardsToARemoteSyslogReceiver) {
  ASSERT_TRUE(std::filesystem::exists("/usr/bin/socat")) << "scripts/deps.sh installs socat";
  auto received = root_.path() / "remote.txt";
  const int port = FreeUdpPort("127.0.0.2");
  ChildProcess receiver("/usr/bin/socat", {"-u", "UDP-RECV:" + std::to_string(port) + ",bind=127.0.0.2",
                                           "OPEN:" + received.string() + ",creat,append"});
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(received); }));
  zem::os::RegKey key;
  ASSERT_EQ(zem::os::RegKey::Open(zem::os::Hive::LocalMachine, "Software\\Brevik\\Kelda\\LogSvr", key), 0);
  key.SetDword("RemotePort", static_cast<DWORD>(port));
  root_.WriteFile("Disk/ZEM/Init/syslog.cfg", "pnet.* @127.0.0.2\n*.* @localhost\n");
  StartServer();
  logOpen("zem/pnet", kLogOptions, LOG_FAC_PNET);
  ASSERT_TRUE(WaitUntil([&] {
    logMessage(LOG_PRI_NOTICE, "unit 3 answers");
    return ReadFile(received).find("<133>zem/pnet: unit 3 answers\n") != std::string::npos;
  }));
  logClose();
}

}  // namespace
