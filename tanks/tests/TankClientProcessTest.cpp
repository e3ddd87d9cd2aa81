// The tank inventory from another process: the real zem runs EventUnit, the scripted
// probe network host stand-in and TankUnit on the demo's tanks; the tools/ client
// tanklist reads the tanks and the manifolded pair's group (typed and through Invoke)
// through the host's InterfaceManager, keeps a snapshot until DataUpdate, refreshes a copy from inside its NewData handler, asks for inventories and
// reloads; a client whose handler hangs is dropped after one time-out.
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "platform/os/Registry.h"
#include "platform/os/WindowMessages.h"
#include "tanks/tests/TankTestSupport.h"
#include "tests/support/HostRoot.h"
#include "tests/support/RegisterModules.h"
#include "tests/support/TestDatabase.h"

namespace zem::tanks::test {
namespace {

using zem::test::ChildProcess;

constexpr const char* kProbes[] = {"0x561010", "0x561020", "0x561030"};

// A tanklist session: commands in, every output line kept.
class Client {
 public:
  Client() : child_("tanklist", {"--session", "--wait", "30"}, zem::test::ChildOptions{{}, {}, true}) {}
  pid_t pid() const { return child_.pid(); }
  void Send(const std::string& command) { child_.WriteLine(command); }
  // Reads until a line starting with prefix has come (one not taken before): that line,
  // or "" after the time-out.
  std::string Wait(const std::string& prefix, std::chrono::seconds timeout = std::chrono::seconds(20)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      for (std::size_t i = 0; i < lines_.size(); ++i)
        if (lines_[i].rfind(prefix, 0) == 0) {
          std::string line = lines_[i];
          lines_.erase(lines_.begin() + static_cast<std::ptrdiff_t>(i));
          return line;
        }
      if (std::chrono::steady_clock::now() >= deadline) return "";
      std::string line = child_.ReadLine(std::chrono::milliseconds(500));
      if (!line.empty()) lines_.push_back(line);
    }
  }
  // The lines that start with prefix, taken out.
  std::vector<std::string> Take(const std::string& prefix) {
    std::vector<std::string> out;
    for (auto it = lines_.begin(); it != lines_.end();)
      if (it->rfind(prefix, 0) == 0) {
        out.push_back(*it);
        it = lines_.erase(it);
      } else {
        ++it;
      }
    return out;
  }
  // The value of "key=" in a line.
  static std::string Field(const std::string& line, const std::string& key) {
    const auto at = line.find(" " + key + "=");
    if (at == std::string::npos) return "";
    const auto begin = at + key.size() + 2;
    return line.substr(begin, line.find(' ', begin) - begin);
  }
  int Stop() { return child_.Kill(); }

 private:
  ChildProcess child_;
  std::vector<std::string> lines_;
};

class TankClientProcessTest : public TankFixture {
 protected:
  void SetUp() override {
    TankFixture::SetUp();
    zem::test::PrepareHostStorage(*root_);
    db_ = std::make_unique<zem::test::TestDatabase>(*root_);
    std::ifstream seed(zem::test::SourceDir() / "demo" / "tanks.sql");
    ASSERT_TRUE(seed);
    std::stringstream sql;
    sql << seed.rdbuf();
    db_->Exec(sql.str());
    ASSERT_TRUE(zem::test::RegisterModules(
        *root_, {"zem", "test_fake_watchdog", "DataAccess", "EventUnit", "test_fake_pnethost",
                 "test_fake_sales_manager", "test_fake_lld_manager", "test_fake_site", "TankUnit"}));
    const std::vector<std::string> modules{
        "EventUnit.EventManager:IEventManager", "Pnethub.PNetHost:IPNetHost", "SalesUnit.SalesManager:ISalesManager",
        "LldUnit.LldManager:ILldManager",       "SiteUnit.Site:ISite",        "TankUnit.TankManager:ITankManager"};
    zem::test::WriteServiceList(zem::test::kHostRunListKey, modules);
    zem::test::WriteServiceList(zem::test::kHostStopListKey, {modules.rbegin(), modules.rend()});
    zem::os::CloseRegistryStore();
    std::string script;
    for (const char* probe : kProbes) script += Probe(probe, 120.0);
    root_->WriteFile("fake-pnethost.txt", script);
    host_ = std::make_unique<ChildProcess>("zem", std::vector<std::string>{"30"},
                                           std::vector<std::string>{"ZEM_HOST_EXIT_DELAY_MS=0"});
    ASSERT_TRUE(log_->WaitFor(" Start TankUnit.TankManager service.     PASSED", std::chrono::seconds(30)));
    for (const char* probe : kProbes) Script(std::string("fire onDataProbe ") + probe + " 0x7\n");
  }
  void TearDown() override {
    if (host_ && host_->Running()) {
      BroadcastMessage(RegisterWindowMessage("ZEMDownMessage"), 0, 0);
      EXPECT_EQ(host_->Wait(std::chrono::seconds(20)), 0);
    }
    host_.reset();
    db_.reset();
    TankFixture::TearDown();
  }
  static std::string Probe(const char* id, double level) {
    return std::string("probe ") + id + " productLevel=" + std::to_string(level) +
           " secondProductLevel=" + std::to_string(level + 0.25) +
           " waterLevel=2 productStatus=0 waterStatus=0 temperatureStatus=0 productErrors=0 waterErrors=0"
           " temperatureErrors=0 floats=2 thermistors=3 thermistorPosition=20,80,140 temperature=15,15.4,15.8"
           " capability=6 connectState=1\n";
  }
  void Script(const std::string& lines) { std::ofstream(root_->path() / "fake-pnethost.txt", std::ios::app) << lines; }
  // Lists the tanks until every demo tank has a level (its probe's first data processed;
  // an inventory before that stores no row for it): true with the "tank" lines, false
  // when the time ran out.
  static bool WaitForLevels(Client& client, std::vector<std::string>* tanks) {
    return zem::test::WaitUntil(
        [&] {
          client.Send("list");
          if (client.Wait("end").empty()) return false;
          *tanks = client.Take("tank ");
          return tanks->size() == 3 && std::all_of(tanks->begin(), tanks->end(), [](const std::string& tank) {
                   return Client::Field(tank, "level") != "nan";
                 });
        },
        std::chrono::seconds(30));
  }

  std::unique_ptr<zem::test::TestDatabase> db_;
  std::unique_ptr<ChildProcess> host_;
};

TEST_F(TankClientProcessTest, AClientReadsRefreshesStoresAndReloads) {
  Client client;
  ASSERT_EQ(client.Wait("connected", std::chrono::seconds(40)), "connected");

  // Every demo tank with a level once its probe has been read.
  std::vector<std::string> tanks;
  ASSERT_TRUE(WaitForLevels(client, &tanks));
  EXPECT_EQ(tanks[0].substr(0, 7), "tank 1 ");
  EXPECT_EQ(tanks[2].substr(0, 7), "tank 3 ");
  EXPECT_NE(Client::Field(tanks[0], "gross"), "nan");
  EXPECT_NE(Client::Field(tanks[0], "temperature"), "nan");

  // The manifolded pair's group copy, typed: its members and their summed volume.
  client.Take("group ");  // those of the lists above
  client.Send("list");
  ASSERT_FALSE(client.Wait("end").empty());
  const std::vector<std::string> listed = client.Take("tank ");
  const std::vector<std::string> groups = client.Take("group ");
  ASSERT_EQ(listed.size(), 3u);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].substr(0, 8), "group 1 ");
  EXPECT_EQ(Client::Field(groups[0], "members"), "1,2");
  const double pairGross = std::stod(Client::Field(listed[0], "gross")) + std::stod(Client::Field(listed[1], "gross"));
  EXPECT_NEAR(std::stod(Client::Field(groups[0], "gross")), pairGross, 0.02);
  EXPECT_NE(Client::Field(groups[0], "net"), "nan");
  // The same copy through Invoke by DISPID; a group id that does not exist is E_FAIL.
  client.Send("group 1");
  const std::string invoked = client.Wait("group-invoke 1 ");
  EXPECT_EQ(invoked.substr(0, 27), "group-invoke 1 0x00000000 m");
  EXPECT_EQ(Client::Field(invoked, "members"), "2");
  EXPECT_EQ(Client::Field(invoked, "first"), "1");
  EXPECT_EQ(Client::Field(invoked, "gross"), Client::Field(groups[0], "gross"));
  EXPECT_EQ(Client::Field(invoked, "first-temperature"), Client::Field(listed[0], "temperature"));
  client.Send("group 7");
  EXPECT_EQ(client.Wait("group-invoke 7 "), "group-invoke 7 0x80004005");

  // A kept copy does not change until DataUpdate.
  client.Send("copy 1");
  EXPECT_EQ(client.Wait("copy 1 "), "copy 1 0x00000000");
  client.Send("level");
  const std::string before = client.Wait("level ");
  ASSERT_NE(before, "level nan");

  // NewData reaches the client; its handler refreshes a copy of the tank from inside
  // the event, and the worker goes on with the next one.
  client.Send("watch update");
  EXPECT_EQ(client.Wait("watching "), "watching 0x00000000");
  Script(Probe(kProbes[0], 150.0) + "fire onDataProbe 0x561010 0x7\n");
  EXPECT_EQ(client.Wait("handler-update 1 "), "handler-update 1 0x00000000");
  EXPECT_FALSE(client.Wait("event NewData 1 ").empty());
  Script("fire onDataProbe 0x561020 0x7\n");
  EXPECT_EQ(client.Wait("handler-update 2 "), "handler-update 2 0x00000000");
  EXPECT_FALSE(client.Wait("event NewData 2 ").empty());

  client.Send("level");
  EXPECT_EQ(client.Wait("level "), before);
  client.Send("update");
  EXPECT_EQ(client.Wait("update "), "update 0x00000000");
  client.Send("level");
  const std::string after = client.Wait("level ");
  EXPECT_NE(after, before);
  EXPECT_NE(after, "level nan");

  // An inventory of every tank: stored, each row announced to the client.
  client.Send("inventory");
  EXPECT_EQ(client.Wait("inventory "), "inventory 0x00000000 0x00000000");
  for (const char* id : {"1", "2", "3"})
    EXPECT_FALSE(client.Wait(std::string("event NewReport ") + id + " 32 0").empty());
  EXPECT_EQ(db_->Scalar("SELECT group_concat(inv_tankid, ',') FROM tb_inventory"), "1,2,3");

  // A timed leak test of tank 3 through Invoke: requested (announced to the client),
  // logged with the caller; a type a client cannot request is refused.
  const std::string pid = std::to_string(client.pid());
  client.Send("tlt 3 1");
  EXPECT_EQ(client.Wait("tlt 3 "), "tlt 3 0x00000000");
  EXPECT_FALSE(client.Wait("event NewTankTLTRequest 3 1").empty());
  EXPECT_TRUE(log_->WaitFor("ITank::RunTimedLeakTest called by process " + pid + " (tanklist)"));
  client.Send("tlt 3 11");
  EXPECT_EQ(client.Wait("tlt 3 "), "tlt 3 0x80070057");
  client.Send("tltstop 3");
  EXPECT_EQ(client.Wait("tltstop 3 "), "tltstop 3 0x00000000");
  EXPECT_FALSE(client.Wait("event NewTankTLTRequest 3 0").empty());
  EXPECT_TRUE(log_->WaitFor("ITank::StopTimedLeakTest called by process " + pid + " (tanklist)"));

  // A Writers list that does not name it refuses its Reload.
  zem::os::RegKey key;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kTankUnitKey, key), ERROR_SUCCESS);
  ASSERT_EQ(key.SetString("Writers", "zemreg, zem"), ERROR_SUCCESS);
  client.Send("reload");
  EXPECT_EQ(client.Wait("reload "), "reload 0x80070005");
  EXPECT_TRUE(log_->WaitFor("ITankManager::Reload refused for process " + pid + " (tanklist)"));
  EXPECT_EQ(log_->Count("zem/tnk: reload"), 0);
  ASSERT_EQ(key.DeleteValue("Writers"), ERROR_SUCCESS);

  // Without it, its Reload is served and logged with its pid and program.
  client.Send("reload");
  EXPECT_EQ(client.Wait("reload ", std::chrono::seconds(40)), "reload 0x00000000");
  EXPECT_TRUE(log_->WaitFor("ITankManager::Reload called by process " + pid + " (tanklist)"));
  EXPECT_TRUE(log_->WaitFor("zem/tnk: reload"));
  client.Stop();
}

TEST_F(TankClientProcessTest, AHungClientIsDroppedAfterOneTimeOut) {
  Client watcher, hung;
  ASSERT_EQ(watcher.Wait("connected", std::chrono::seconds(40)), "connected");
  ASSERT_EQ(hung.Wait("connected", std::chrono::seconds(40)), "connected");
  // An inventory stores a row only for a tank with a level.
  std::vector<std::string> tanks;
  ASSERT_TRUE(WaitForLevels(watcher, &tanks));
  watcher.Send("watch");
  ASSERT_EQ(watcher.Wait("watching "), "watching 0x00000000");
  // Only its NewReport handler hangs: the NewData events that the worker fires on its own
  // (every tank's once a minute) are answered, so the one time-out is the inventory's.
  hung.Send("watch hang NewReport");
  ASSERT_EQ(hung.Wait("watching "), "watching 0x00000000");

  // Three NewReport events: the hung handler costs one time-out, then it is dropped and
  // the others reach the watcher at once.
  watcher.Send("inventory");
  EXPECT_EQ(watcher.Wait("inventory ", std::chrono::seconds(30)), "inventory 0x00000000 0x00000000");
  for (const char* id : {"1", "2", "3"})
    EXPECT_FALSE(watcher.Wait(std::string("event NewReport ") + id + " 32 0").empty());
  const std::string dropped =
      "event sink of process " + std::to_string(hung.pid()) + " did not answer in time; disconnected";
  EXPECT_TRUE(log_->WaitFor(dropped));
  EXPECT_FALSE(hung.Wait("hanging NewReport 1 32 0").empty());
  // Later events do not wait for it again: no second time-out.
  watcher.Send("inventory");
  EXPECT_EQ(watcher.Wait("inventory ", std::chrono::seconds(30)), "inventory 0x00000000 0x00000000");
  for (const char* id : {"1", "2", "3"})
    EXPECT_FALSE(watcher.Wait(std::string("event NewReport ") + id + " 32 0").empty());
  EXPECT_EQ(log_->Count(dropped), 1);
  hung.Stop();
  watcher.Stop();
}

}  // namespace
}  // namespace zem::tanks::test
