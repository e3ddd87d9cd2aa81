/*
 * Drives the log targets directly and through CLogReceiver, and checks what reaches files, the
 * console text and a UDP socket. A record goes in through Log with a priority number, text, stamp
 * and tick in milliseconds; a file target collects its lines until WriteOut or Flush puts them in
 * the file. The receiver builds its targets from zones, built-in rules and a rule file, then
 * splits queue messages into records for them. Tests that touch files work under a TempRoot of
 * their own, but the console text belongs to the whole process, so tests search it or compare its
 * tail.
 */
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "logserver/LogReceiver.h"
#include "logserver/LogRecord.h"
#include "logserver/LogScrambler.h"
#include "logserver/LogSources.h"
#include "logserver/Targets.h"
#include "platform/os/Paths.h"
#include "platform/os/Registry.h"
#include "tests/support/TempRoot.h"

namespace zem::logserver {
namespace {

using zem::test::ReadFile;

// getline removes only the line feed, so each line of a log file keeps its closing carriage
// return, which some tests look for.
std::vector<std::string> Lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(path));
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// The defaults suit file targets, which need no socket. Remote tests pass their own descriptor and
// the port the receiver was given, in place of 514.
TargetSettings Settings(int udp = -1, std::uint16_t port = 514) {
  TargetSettings s{};
  s.scrambleKey = kDefaultScrambleKey;
  s.udpSocket = udp;
  s.remotePort = port;
  return s;
}

// A target that notes the steps of a batch's end in a journal shared with others.
class JournalTarget : public CLogTarget {
 public:
  // The rule only satisfies the base class. The journal is held by reference, so it must be
  // declared before the targets and outlive them.
  JournalTarget(std::string name, std::vector<std::string>& journal)
      : CLogTarget(ParseRule("*.* console"), 0), name_(std::move(name)), journal_(journal) {}
  std::string Name() const override { return name_; }
  void Write(std::uint32_t, const std::string_view*, std::uint32_t) override {}
  void WriteOut() override { journal_.push_back("write " + name_); }
  void Sync() override { journal_.push_back("sync " + name_); }

 private:
  std::string name_;
  std::vector<std::string>& journal_;
};

// Two passes over the targets are required. A single loop would give "write spool, sync spool,
// write tank", and the lines of tank would wait for the sync of spool.
TEST(FlushTargets, EveryTargetsLinesAreWrittenBeforeAnyTargetSyncs) {
  std::vector<std::string> journal;
  std::vector<std::unique_ptr<CLogTarget>> targets;
  for (const char* name : {"spool", "tank", "console"}) targets.push_back(std::make_unique<JournalTarget>(name, journal));
  FlushTargets(targets);
  EXPECT_EQ(journal, (std::vector<std::string>{"write spool", "write tank", "write console", "sync spool",
                                               "sync tank", "sync console"}));
}

TEST(FileTarget, WrittenLinesAreInTheFileBeforeTheSync) {
  test::TempRoot root;
  auto file = root.path() / "Disk/log.txt";
  // The limits 0 0 keep the file from being rotated, so its lines can be counted.
  // kRuleCreateFolder lets the target make the missing Disk folder; without the flag a missing
  // folder leaves the target broken.
  CFileTarget target(ParseRule("*.* \\Disk\\log.txt 0 0"), kRuleCreateFolder, file, "\\Disk\\log.txt", Settings());
  target.Log(14, "zem: seen at once", "Dec  6 10:11:12 ", 1000, 2);
  EXPECT_TRUE(Lines(file).empty());  // collected until the batch ends
  target.WriteOut();
  ASSERT_EQ(Lines(file).size(), 1u);
  EXPECT_NE(Lines(file)[0].find("zem: seen at once"), std::string::npos);
  target.Sync();
  EXPECT_EQ(Lines(file).size(), 1u);
}

TEST(FileTarget, FoldsRepeatsAndWritesTheNotice) {
  test::TempRoot root;
  auto file = root.path() / "Disk/log.txt";
  LogRule rule = ParseRule("*.* \\Disk\\log.txt 0 0");
  CFileTarget target(rule, kRuleCreateFolder, file, "\\Disk\\log.txt", Settings());
  const std::string stamp = "Dec  6 10:11:12 ";
  std::uint32_t tick = 1000;
  // The ten records span 9 seconds, less than the 30 second interval of the first notice. The
  // first is written and the other nine are only counted.
  for (int i = 0; i < 10; ++i) target.Log(14, "zem: same", stamp, tick + static_cast<std::uint32_t>(i) * 1000, 2);
  target.Flush();  // the end of a batch
  // The end of a batch does not end a run of repeats: the count of nine stays pending in the
  // target.
  EXPECT_EQ(Lines(file).size(), 1u);
  // A different record closes the run, so the notice for the nine repeats is written before it.
  // That makes three lines.
  target.Log(14, "zem: other", stamp, tick + 11000, 2);
  target.Flush();
  auto lines = Lines(file);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("Dec  6 10:11:12 <sys.info> "), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(" zem: same\r"), std::string::npos);
  EXPECT_NE(lines[1].find("last message repeat 9 times"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("zem: other"), std::string::npos);
  EXPECT_EQ(lines[0].rfind('\r'), lines[0].size() - 1);

  // Two identical records: the same line twice.
  target.Log(14, "zem: twice", stamp, tick + 12000, 2);
  // A single repeat is written out as the record itself and not as a notice with a count of 1, so
  // these three records add three lines.
  target.Log(14, "zem: twice", stamp, tick + 13000, 2);
  target.Log(14, "zem: end", stamp, tick + 14000, 2);
  target.Flush();
  lines = Lines(file);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_NE(lines[3].find("zem: twice"), std::string::npos);
  EXPECT_NE(lines[4].find("zem: twice"), std::string::npos);
}

TEST(FileTarget, RepeatNoticeAfterTheInterval) {
  test::TempRoot root;
  auto file = root.path() / "log";
  CFileTarget target(ParseRule("*.* /log 0 0"), 0, file, "/log", Settings());
  target.Log(14, "x", "Dec  6 10:11:12 ", 0, 2);
  target.Log(14, "x", "Dec  6 10:11:13 ", 10000, 2);
  target.Log(14, "x", "Dec  6 10:11:14 ", 20000, 2);
  // The notice comes out with the fourth record, without waiting for a different one. It bears the
  // stamp of that record and counts the three after the first.
  target.Log(14, "x", "Dec  6 10:11:15 ", 30001, 2);  // past 30 s: notice for 3
  target.Flush();
  auto lines = Lines(file);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[1].find("Dec  6 10:11:15 <sys.info>"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("last message repeat 3 times"), std::string::npos);
  // Now at step 1 the interval is 60 s; the periodic flush uses the last record tick.
  target.Log(14, "x", "Dec  6 10:11:16 ", 40000, 2);
  // Tick 40000 is about 10 seconds after the notice at 30001, so the new repeat stays pending.
  // Tick 90001 is 60 seconds after it, and the notice is written though no further record came.
  target.FlushRepeats(40000);
  target.Flush();
  EXPECT_EQ(Lines(file).size(), 2u);
  target.FlushRepeats(90001);
  target.Flush();
  EXPECT_EQ(Lines(file).size(), 3u);
  // Writing the notice clears the count, so the same repeats are not reported again.
  EXPECT_EQ(target.RepeatCount(), 0u);
}

TEST(FileTarget, RotatesBySizeKeepingAtMostMaxFiles) {
  test::TempRoot root;
  auto file = root.path() / "rot";
  CFileTarget target(ParseRule("*.* /rot 100 3"), 0, file, "/rot", Settings());
  auto rotated = [&](int n) { return std::filesystem::path(file.string() + "." + std::to_string(n)); };
  std::string text(150, 'a');
  for (int i = 0; i < 6; ++i) {
    // Each record must differ from the one before it, or it would be folded as a repeat and the
    // file would not grow.
    text[0] = static_cast<char>('a' + i);
    target.Log(14, text, "Dec  6 10:11:12 ", static_cast<std::uint32_t>(i), 2);
    target.Flush();
    // One line is longer than the limit of 100 bytes, so the file is rotated as soon as it is
    // written. file_size throws for a missing file, so a new empty one has to be in place already.
    EXPECT_EQ(std::filesystem::file_size(file), 0u) << i;
  }
  EXPECT_TRUE(std::filesystem::exists(rotated(1)));
  EXPECT_TRUE(std::filesystem::exists(rotated(3)));
  EXPECT_FALSE(std::filesystem::exists(rotated(4)));
  // Newest in .1, oldest kept in .3.
  EXPECT_NE(ReadFile(rotated(1)).find(" f" + std::string(149, 'a')), std::string::npos);
  // Six rotations with three files kept leave f in .1, e in .2 and d in .3; the records a to c are
  // gone.
  EXPECT_NE(ReadFile(rotated(3)).find(" d" + std::string(149, 'a')), std::string::npos);
}

TEST(FileTarget, RotationCountStartsFromTheFilesPresent) {
  test::TempRoot root;
  for (int i = 1; i <= 5; ++i) root.WriteFile("r." + std::to_string(i), "old");
  // The target counts the numbered files already on disk, so rotation goes on from an earlier run.
  // The count stops at the limit of 3, and a limit of 0 means no limit, which gives 5.
  CFileTarget three(ParseRule("*.* /r 100 3"), 0, root.path() / "r", "/r", Settings());
  EXPECT_EQ(three.RotationCount(), 3u);
  CFileTarget unlimited(ParseRule("*.* /r 100 0"), 0, root.path() / "r", "/r", Settings());
  EXPECT_EQ(unlimited.RotationCount(), 5u);
}

TEST(FileTarget, MissingFolderMakesABrokenTarget) {
  test::TempRoot root;
  CFileTarget target(ParseRule("*.* /no/such/file"), 0, root.path() / "no/such/file", "/no/such/file", Settings());
  // The constructor does not throw when the file cannot be created: the target stays as an object
  // in the broken state, and the console title shows the error number, here 2 for a missing path.
  EXPECT_EQ(target.State(), kStateBroken);
  EXPECT_NE(ConsoleTitle().find("LOG CONSOLE :: unable to create /no/such/file E:2"), std::string::npos)
      << ConsoleTitle();
}

TEST(FileTarget, ScrambledLinesDependOnTheFileLength) {
  test::TempRoot root;
  auto file = root.path() / "s";
  CFileTarget target(ParseRule("*.* /s 0 0"), kRuleScrambled, file, "/s", Settings());
  target.Log(14, "zem: secret line", "Dec  6 10:11:12 ", 0, 2);
  target.Flush();
  std::string first = ReadFile(file);
  // This record keeps the next one from being folded as a repeat of the first. Both are flushed in
  // one batch, so the second must be scrambled for the length the file will have after the first,
  // not for its size on disk.
  target.Log(14, "zem: other", "Dec  6 10:11:12 ", 1, 2);
  target.Log(14, "zem: secret line", "Dec  6 10:11:12 ", 2, 2);
  target.Flush();
  std::string all = ReadFile(file);
  EXPECT_EQ(first.find("secret"), std::string::npos);
  // Both secret lines have the same length, so the tail of that size is exactly the last line.
  std::string last = all.substr(all.size() - first.size());
  EXPECT_NE(last, first);
  LogScrambler a(kDefaultScrambleKey, 0);
  a.Apply(first);
  EXPECT_NE(first.find("<sys.info> "), std::string::npos);
  EXPECT_NE(first.find("zem: secret line\r\n"), std::string::npos);
  // Every line starts a new keystream from the key and the offset at which the line begins. Here
  // that is the file size less the last line.
  LogScrambler b(kDefaultScrambleKey, static_cast<std::uint32_t>(all.size() - last.size()));
  b.Apply(last);
  // The stamp takes the first 16 characters, so the comparison begins at the priority word.
  EXPECT_EQ(last.substr(16), first.substr(16));
}

TEST(Scrambler, KeystreamIsFixedForKeyAndLength) {
  // Guards the file format: the same key and length always give the same bytes.
  LogScrambler a(0x01020304, 0x0A0B0C0D), b(0x01020304, 0x0A0B0C0D), c(0x01020304, 0x0A0B0C0E);
  // The third scrambler differs from the others by 1 in the length alone, which must be enough to
  // change the stream.
  std::string sa, sb, sc;
  for (int i = 0; i < 16; ++i) {
    sa.push_back(static_cast<char>(a.NextByte()));
    sb.push_back(static_cast<char>(b.NextByte()));
    sc.push_back(static_cast<char>(c.NextByte()));
  }
  EXPECT_EQ(sa, sb);
  EXPECT_NE(sa, sc);
}

// Stands in for a remote log host. It binds to port 0 so that the system picks a free port, and
// reads that port back for the target's settings. The descriptor is closed with the object.
class UdpReceiver {
 public:
  explicit UdpReceiver(const char* address) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    ::inet_pton(AF_INET, address, &a.sin_addr);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    timeval tv{0, 300000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  }
  ~UdpReceiver() { ::close(fd_); }
  std::uint16_t port() const { return port_; }
  // Returns an empty string when nothing arrives within 300 milliseconds, so a test can also check
  // that no further datagram was sent.
  std::string Receive() {
    char buf[2048];
    ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

TEST(RemoteTarget, SendsEveryRecordAndNeverToItself) {
  UdpReceiver receiver("127.0.0.2");
  int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
  CRemoteTarget remote(ParseRule("*.* @127.0.0.2"), 0, 0, Settings(udp, receiver.port()));
  EXPECT_EQ(remote.State(), kStateRemoteReady);
  remote.Log(134, "zem/tnk: level 1", "Dec  6 10:11:12 ", 5, 2);
  // A remote target does not fold repeats: the same record twice gives two datagrams. They carry
  // the priority number and the text, without the stamp.
  remote.Log(134, "zem/tnk: level 1", "Dec  6 10:11:12 ", 6, 2);
  EXPECT_EQ(receiver.Receive(), "<134>zem/tnk: level 1\n");
  EXPECT_EQ(receiver.Receive(), "<134>zem/tnk: level 1\n");

  for (const char* self : {"*.* @localhost", "*.* @127.0.0.1", "*.* @localhost.localdomain"}) {
    CRemoteTarget refused(ParseRule(self), 0, 0, Settings(udp, receiver.port()));
    EXPECT_EQ(refused.State(), kStateRemoteUnresolved) << self;
    refused.Log(14, "x", "Dec  6 10:11:12 ", 1, 2);
  }
  ::close(udp);
}

TEST(Receiver, LoadsRulesAndDispatchesRecords) {
  test::TempRoot root;
  root.WriteFile("Disk/ZEM/Init/syslog.cfg",
                 "   \n  # comment\n\n*.info\tconsole\n tank.=warning \\Disk\\ZEM\\tank.log 0 0  \r\n"
                 "*.info \\Disk\\..\\..\\escape.log\n");
  root.MakeDir("Disk/ZEM/Spool");
  ReceiverSources sources = DefaultSources();
  // Replacing the source keeps the registry out of the test. The second zone names an unknown
  // facility and adds no target.
  sources.zones = [] { return std::vector<RuleSource>{{"kern.* \\Disk\\ZEM\\kern.log", 0}, {"bad.* console", 0}}; };
  CLogReceiver receiver(sources);
  EXPECT_EQ(receiver.ReloadRules(), 0);
  // zone, System, $$$$ logfile, tank.log, one console (the rule file's; the closing one adds nothing).
  EXPECT_EQ(receiver.TargetCount(), 5u);
  // From Disk under the root, two steps up lead to the folder that holds the root, so the file
  // would appear there if the rule were accepted.
  EXPECT_FALSE(std::filesystem::exists(root.path().parent_path() / "escape.log"));

  // A queue message holds several records, each ended by a null byte, and an empty one closes it.
  // 140 is 17 * 8 + 4, tank at warning, and 142 is tank at info. The second record has no stamp of
  // its own.
  const char raw[] = "<140>Dec  6 10:11:12 zem/tnk: high water\0<142>zem/tnk: info\0\0";
  // The length is passed because the text contains null bytes; the 1 taken off is the terminator
  // the language adds to the literal.
  receiver.SplitQueueMessage(std::string(raw, sizeof raw - 1));
  receiver.FlushWrites();
  auto tankLines = Lines(root.path() / "Disk/ZEM/tank.log");
  // The rule takes warning alone because of the "=", so the info record is not here.
  ASSERT_EQ(tankLines.size(), 1u);
  EXPECT_NE(tankLines[0].find("Dec  6 10:11:12 <tank.warn> "), std::string::npos) << tankLines[0];
  EXPECT_NE(tankLines[0].find(" zem/tnk: high water"), std::string::npos);
  // The refused rule reported itself at syslog.crit to the targets made before it.
  auto systemLines = Lines(root.path() / "Disk/ZEM/Spool/System");
  // The three lines are the report of the refused rule and the two tank records.
  ASSERT_EQ(systemLines.size(), 3u);
  EXPECT_NE(systemLines[0].find("<syslog.crit> "), std::string::npos) << systemLines[0];
  EXPECT_NE(systemLines[0].find("refused log file outside the root"), std::string::npos);
  // The card log is scrambled (flags 3) and takes notices and above: two lines.
  std::string card = ReadFile(root.path() / "$$$$/logfile.txt");
  EXPECT_EQ(card.find("zem/tnk"), std::string::npos);
  std::string firstCardLine = card;
  // The stream for length 0 fits the first line only, as each later line starts its own. The rest
  // of the buffer stays unreadable, and the check looks just for the first line's priority.
  LogScrambler(kDefaultScrambleKey, 0).Apply(firstCardLine);
  EXPECT_NE(firstCardLine.find("<syslog.crit> "), std::string::npos);
  EXPECT_NE(ConsoleText().find("<tank.info>  zem/tnk: info\r\n"), std::string::npos);

  auto files = receiver.FileTargets();
  // The console has no file and is left out of the list. The order is that of creation: zones, the
  // two built-in files, then the rule file.
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0].first, "\\Disk\\ZEM\\kern.log");
  EXPECT_EQ(files[2].first, "$$$$\\logfile.txt");
}

TEST(Receiver, ReloadFailsWhileAnotherThreadHoldsTheLock) {
  test::TempRoot root;
  ReceiverSources sources = DefaultSources();
  std::atomic<bool> inside{false}, release{false};
  // The source is called while the receiver holds its lock, so waiting in here keeps the lock
  // taken for as long as the test needs.
  sources.zones = [&] {
    inside = true;
    while (!release) std::this_thread::yield();
    return std::vector<RuleSource>{};
  };
  CLogReceiver receiver(sources);
  std::thread first([&] { receiver.ReloadRules(); });
  while (!inside) std::this_thread::yield();
  // The second call has to return at once with E_ACCESSDENIED; if it waited for the lock, release
  // would never be set and the test would hang. The cast through 32 bits makes the code negative,
  // -2147024891, also where long has 64 bits.
  EXPECT_EQ(receiver.ReloadRules(), static_cast<long>(static_cast<std::int32_t>(0x80070005u)));
  release = true;
  first.join();
}

}  // namespace
}  // namespace zem::logserver

namespace zem::logserver {
namespace {

TEST(LogStorage, TheFirstCardWithTheKeyIsTheRoot) {
  test::TempRoot root;
  EXPECT_EQ(FindLogStorageRoot(), "$$$$");
  root.WriteFile("storage-cards", "Network\nCard A\nCard B\n");
  // Cards are tried in the order of this list. The entry Network is passed over although it holds
  // the key file.
  root.WriteFile("Network/Kelda.sys", "");
  root.MakeDir("Card A");
  root.WriteFile("Card B/ZEM/Init/Kelda.sys", "");
  // Card A is present but has no key, so the search goes on to Card B, where the key lies under
  // ZEM/Init. A key directly in the card's top folder counts too, and then the earlier Card A
  // wins.
  EXPECT_EQ(FindLogStorageRoot(), "\\Card B");
  root.WriteFile("Card A/Kelda.sys", "");
  EXPECT_EQ(FindLogStorageRoot(), "\\Card A");
}

}  // namespace
}  // namespace zem::logserver

namespace zem::logserver {
namespace {

TEST(LineForm, FileAndConsoleLines) {
  test::TempRoot root;
  auto file = root.path() / "f";
  CFileTarget target(ParseRule("*.* /f 0 0"), 0, file, "/f", Settings());
  target.Log(142, "zem/tnk: level", "Dec  6 10:11:12 ", 0, 2);
  target.Flush();
  EXPECT_EQ(ReadFile(file), "Dec  6 10:11:12 <tank.info> " + HostName() + " zem/tnk: level\r\n");

  // The console line is the file line without the host name; its blank stays.
  CConsoleTarget console(ParseRule("*.* console"), 0);
  console.Log(31, "zem/sys: up", "Dec  7 01:02:03 ", 0, 2);
  std::string text = ConsoleText();
  const std::string line = "Dec  7 01:02:03 <daemon.debug>  zem/sys: up\r\n";
  // Other tests may have added to the console text, so only its end is compared. This check must
  // stop the test first, or the subtraction below would wrap around.
  ASSERT_GE(text.size(), line.size());
  EXPECT_EQ(text.substr(text.size() - line.size()), line);
}

TEST(ConsoleText, KeepsAtMost8192CharactersDroppingWholeLines) {
  // A line with a three-digit number has 40 characters, so 400 lines far exceed the limit. 204
  // whole lines make 8160 characters, which lies between the two bounds checked below.
  for (int i = 0; i < 400; ++i) AppendConsoleText("line " + std::to_string(i) + std::string(30, '.') + "\r\n");
  std::string text = ConsoleText();
  EXPECT_LE(text.size(), 8192u);
  EXPECT_GT(text.size(), 8000u);
  EXPECT_EQ(text.rfind("line ", 0), 0u) << text.substr(0, 40);  // starts at a line start
  EXPECT_NE(text.find("line 399" + std::string(30, '.') + "\r\n"), std::string::npos);
}

TEST(Scrambler, KnownKeystream) {
  // The file format: these bytes must never change for a key and a file length.
  struct Case {
    std::uint32_t key, length;
    std::uint8_t bytes[12];
  };
  // Comparing two scramblers with each other would not notice a change made to both, so the
  // expected bytes are written out, including cases for length 0 and for the largest key and
  // length.
  const Case cases[] = {
      {0x01020304, 0x0A0B0C0D, {0x51, 0xD3, 0x08, 0x43, 0xC4, 0xD0, 0xFD, 0xD9, 0xE4, 0x3F, 0x1E, 0x44}},
      {0x4B5A4C31, 0, {0x08, 0x0A, 0x3C, 0xEF, 0xFC, 0x3D, 0x73, 0x19, 0xCF, 0x0D, 0xE4, 0x78}},
      {0x4B5A4C31, 0x12345, {0x86, 0x18, 0x06, 0x9C, 0x86, 0xD8, 0xC0, 0x1F, 0xAF, 0x71, 0x7B, 0xE2}},
      {0xFFFFFFFF, 0xFFFFFFFF, {0x00, 0x00, 0xEE, 0x00, 0x00, 0x14, 0x00, 0x7F, 0x03, 0xFE, 0x00, 0x88}},
  };
  for (const auto& c : cases) {
    LogScrambler s(c.key, c.length);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(s.NextByte(), c.bytes[i]) << std::hex << c.key << " " << c.length << " " << i;
  }
}

TEST(Receiver, DuplicateTargetNames) {
  test::TempRoot root;
  root.MakeDir("Disk");
  struct Case {
    const char* rule;
    std::size_t targets;  // after adding the rule twice
  };
  const Case cases[] = {
      {"*.* console", 1},        // one console
      {"*.* \\Disk\\a.log", 1},  // a path equal to a listed name
      {"*.* -\\Disk\\b.log", 2}, // "-" is not part of the name: added again
      {"*.* @10.0.0.9", 2},      // "@" is not part of the name: added again
  };
  for (const auto& c : cases) {
    // A new receiver for each case starts with no targets. AddRule on its own brings in no
    // built-in ones, so the count shows just what the two calls added.
    ReceiverSources sources = DefaultSources();
    CLogReceiver receiver(sources);
    receiver.AddRule(c.rule, 0);
    receiver.AddRule(c.rule, 0);
    EXPECT_EQ(receiver.TargetCount(), c.targets) << c.rule;
  }
  // The file rule "$$": the character before it and "$$" become the LOG storage root.
  ReceiverSources sources = DefaultSources();
  // The character before "$$" has to go as well, because the root already begins with a backslash:
  // "\$$\card.log" becomes "\Card B\card.log" with one backslash at the front.
  sources.zones = [] { return std::vector<RuleSource>{{"*.* \\$$\\card.log", 2}}; };
  sources.logStorageRoot = [] { return std::string("\\Card B"); };
  CLogReceiver receiver(sources);
  ASSERT_EQ(receiver.ReloadRules(), 0);
  auto files = receiver.FileTargets();
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(files[0].first, "\\Card B\\card.log");
  EXPECT_EQ(files[0].second, (root.path() / "Card B/card.log").string());
}

TEST(Receiver, RuleFileFallsBackToSyslogConf) {
  test::TempRoot root;
  root.MakeDir("Disk/ZEM/Spool");
  ReceiverSources sources = DefaultSources();
  sources.zones = [] { return std::vector<RuleSource>{}; };
  // Each call builds a new receiver, so the rule files are looked up again after the test has
  // added one.
  auto names = [&] {
    CLogReceiver receiver(sources);
    EXPECT_EQ(receiver.ReloadRules(), 0);
    std::vector<std::string> out;
    for (const auto& f : receiver.FileTargets()) out.push_back(f.first);
    return out;
  };
  const std::vector<std::string> builtIn = {"\\Disk\\ZEM\\Spool\\System", "$$$$\\logfile.txt"};
  EXPECT_EQ(names(), builtIn);
  root.WriteFile("Disk/ZEM/Init/syslog.conf", "*.* \\Disk\\conf.log\n");
  auto withConf = builtIn;
  withConf.push_back("\\Disk\\conf.log");
  EXPECT_EQ(names(), withConf);
  root.WriteFile("Disk/ZEM/Init/syslog.cfg", "*.* \\Disk\\cfg.log\n");
  auto withCfg = builtIn;
  withCfg.push_back("\\Disk\\cfg.log");
  // With both files present only syslog.cfg is read: the two are not merged, and conf.log is no
  // longer a target.
  EXPECT_EQ(names(), withCfg);
}

}  // namespace
}  // namespace zem::logserver

namespace zem::logserver {
namespace {

TEST(Receiver, ReadsTheRegistryZones) {
  test::TempRoot root;
  // Closing the registry store at the start and the end keeps this test's zones apart from those
  // of other tests in the process.
  zem::os::CloseRegistryStore();
  const std::string base = "Software\\Brevik\\Kelda\\LogSvr\\Zones\\";
  auto zone = [&](const std::string& name) {
    zem::os::RegKey key;
    EXPECT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, base + name, key), 0);
    return key;
  };
  zone("a").SetString("Data", "kern.* \\Disk\\a.log");
  {
    auto b = zone("b");
    b.SetMultiString("Data", {"mail.*", "\\Disk\\b.log 100 2"});
    b.SetDword("Flags", 5);
  }
  zone("c").SetDword("Data", 7);                           // another type: skipped
  zone("d").SetString("Data", std::string(300, 'x'));      // longer than 256 bytes: skipped
  zone("e");                                               // no Data: skipped
  auto zones = DefaultSources().zones();
  ASSERT_EQ(zones.size(), 2u);
  EXPECT_EQ(zones[0].text, "kern.* \\Disk\\a.log");
  EXPECT_EQ(zones[0].flags, 0u);
  // The strings of a multi-string value are joined with a tab, which the rule parser accepts
  // between selector and target. That lets a zone keep the two parts as separate strings.
  EXPECT_EQ(zones[1].text, "mail.*\t\\Disk\\b.log 100 2");
  EXPECT_EQ(zones[1].flags, 5u);
  LogRule rule = ParseRule(zones[1].text);
  EXPECT_EQ(rule.kind, TargetKind::File);
  EXPECT_EQ(rule.maxBytes, 100u);
  EXPECT_EQ(rule.maxFiles, 2u);
  zem::os::CloseRegistryStore();
}

// The "ScrambleKey" setting replaces the fixed key bytes: a file scrambled after a change
// of the key reads back with the new key only.
TEST(Receiver, ScramblesWithTheKeyOfTheSetting) {
  test::TempRoot root;
  zem::os::CloseRegistryStore();
  constexpr std::uint32_t kChangedKey = 0x11223344;
  {
    zem::os::RegKey key;
    ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, "Software\\Brevik\\Kelda\\LogSvr", key), 0);
    key.SetDword("ScrambleKey", kChangedKey);
    zem::os::RegKey zone;
    ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, "Software\\Brevik\\Kelda\\LogSvr\\Zones\\s",
                                      zone),
              0);
    zone.SetString("Data", "kern.* \\Disk\\s.log 0 0");
    // The flags are bits and are combined: the file is scrambled, and its folder is made if
    // missing.
    zone.SetDword("Flags", kRuleScrambled | kRuleCreateFolder);
  }
  root.MakeDir("Disk/ZEM/Spool");
  {
    CLogReceiver receiver(DefaultSources());
    ASSERT_EQ(receiver.ReloadRules(), S_OK);
    // 2 is 0 * 8 + 2, facility kern at priority crit, which the zone's kern.* takes.
    receiver.DispatchRecord(2, "zem: scrambled with the changed key", 0);
    receiver.FlushWrites();
  }
  const std::string bytes = ReadFile(root.path() / "Disk/s.log");
  ASSERT_FALSE(bytes.empty());
  std::string withChanged = bytes, withDefault = bytes;
  // The record is the first line of a new file, so the length for its stream is 0. Two copies are
  // needed because Apply changes the text in place.
  LogScrambler(kChangedKey, 0).Apply(withChanged);
  LogScrambler(kDefaultScrambleKey, 0).Apply(withDefault);
  EXPECT_NE(withChanged.find("<kern.crit> " + HostName() + " zem: scrambled with the changed key\r\n"),
            std::string::npos)
      << withChanged;
  // The default key must not give readable text, which shows that the setting was used in place of
  // the key and not beside it.
  EXPECT_EQ(withDefault.find("scrambled with"), std::string::npos);
  EXPECT_EQ(bytes.find("scrambled with"), std::string::npos);
  zem::os::CloseRegistryStore();
}

}  // namespace
}  // namespace zem::logserver

namespace zem::logserver {
namespace {

TEST(RemoteTarget, AfterAFailedSendDropsRecordsFor180Seconds) {
  UdpReceiver receiver("127.0.0.2");
  // The target's socket first fails every send (an unconnected stream socket), then is
  // replaced under the same descriptor by a working datagram socket.
  int failing = ::socket(AF_INET, SOCK_STREAM, 0);
  int working = ::socket(AF_INET, SOCK_DGRAM, 0);
  // The target keeps the descriptor's number, so the test can later put another socket behind that
  // number with dup2, without the target noticing.
  int fd = ::dup(failing);
  CRemoteTarget remote(ParseRule("*.* @127.0.0.2"), 0, 0, Settings(fd, receiver.port()));
  // The state is still ready, since a socket that cannot send is found out only at the first send.
  ASSERT_EQ(remote.State(), kStateRemoteReady);
  remote.Log(14, "zem: lost", "Dec  6 10:11:12 ", 1000, 2);
  EXPECT_EQ(remote.State(), kStateRemoteFailed);
  ASSERT_EQ(::dup2(working, fd), fd);
  // One millisecond before the 180 seconds are over the record is dropped without a try: the
  // socket would work by now, yet the state stays failed.
  remote.Log(14, "zem: dropped", "Dec  6 10:11:12 ", 1000 + 179999, 2);
  EXPECT_EQ(remote.State(), kStateRemoteFailed);
  // At exactly 180000 milliseconds after the failure the target sends again, and success makes it
  // ready.
  remote.Log(14, "zem: sent", "Dec  6 10:11:12 ", 1000 + 180000, 2);
  EXPECT_EQ(remote.State(), kStateRemoteReady);
  EXPECT_EQ(receiver.Receive(), "<14>zem: sent\n");
  // The lost and the dropped record are not kept for later, so nothing follows the one that was
  // sent.
  EXPECT_EQ(receiver.Receive(), "");

  // Cut to 1026 bytes, the line end included.
  remote.Log(14, std::string(2000, 'y'), "Dec  6 10:11:12 ", 1000 + 180001, 2);
  // The priority takes 4 bytes and leaves 1022 for the text. The line feed falls beyond the cut,
  // so a long record arrives without one.
  EXPECT_EQ(receiver.Receive(), "<14>" + std::string(1022, 'y'));
  ::close(fd);
  ::close(working);
  ::close(failing);
}

}  // namespace
}  // namespace zem::logserver
