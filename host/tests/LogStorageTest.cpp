// The LOG storage supervision in-process: card folders in a temporary root, the board
// serial number from its setting, alarms and free space through the storage's seams.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "common/StorageMonitor.h"
#include "host/CardLogStorage.h"
#include "host/HostWindow.h"
#include "host/tests/HostTestSupport.h"

namespace zem::host {
namespace {

namespace fs = std::filesystem;
using test::KeyPlace;
using test::LogCollector;
using test::MakeCard;
using test::PairedKey;

const std::string kForeignKey = test::KeyText(MakeLogStorageKey({0x2D, 1, 2, 3, 4, 5, 6, 7}, 0x9C));

// Alarms as the seams see them: ids from 100 on, and every raise and end in order.
struct AlarmLog {
  std::vector<std::string> calls;
  std::int32_t next = 100;
  CardLogStorage::Options Options() {
    CardLogStorage::Options o;
    o.raiseAlarm = [this](AlarmRecord& r, const AlarmKind& kind) {
      if (r.id != 0) return AlarmResult::kNothingToDo;
      r.id = next++;
      calls.push_back("raise " + std::to_string(kind.type) + " " + std::to_string(r.id));
      return AlarmResult::kDone;
    };
    o.endAlarm = [this](AlarmRecord& r) {
      if (r.id == 0) return AlarmResult::kNothingToDo;
      calls.push_back("end " + std::to_string(r.id));
      r.id = 0;
      return AlarmResult::kDone;
    };
    o.findOpenAlarm = [](const AlarmKind&, const AlarmRecord&) { return 0; };
    return o;
  }
};

class LogStorageTest : public ::testing::Test {
 protected:
  void SetUp() override { Fresh(); }
  void TearDown() override {
    storage_.reset();
    log_.reset();
    root_.reset();
  }
  // A new empty root with the test board.
  void Fresh() {
    storage_.reset();
    log_.reset();
    root_.reset();
    root_ = std::make_unique<zem::test::TempRoot>();
    log_ = std::make_unique<LogCollector>();
    ASSERT_TRUE(log_->Ok());
    test::WriteBoardSerial(*root_);
    alarms_ = AlarmLog{};
  }
  CardLogStorage& Storage(CardLogStorage::Options options) {
    storage_ = std::make_unique<CardLogStorage>(host_, std::move(options));
    return *storage_;
  }
  CardLogStorage& Storage() { return Storage(alarms_.Options()); }
  // The key file of a card as it is now.
  std::string Key(const std::string& card, KeyPlace place = KeyPlace::kInit) {
    return zem::test::ReadFile(root_->path() / card / (place == KeyPlace::kInit ? "ZEM/Init/Kelda.sys" : "Kelda.sys"));
  }
  void Notice(std::uint32_t event, const std::string& card) {
    storage_->OnDeviceChange(event, CardDeviceName(card).c_str());
  }

  std::unique_ptr<zem::test::TempRoot> root_;
  std::unique_ptr<LogCollector> log_;
  HostContext host_;
  AlarmLog alarms_;
  std::unique_ptr<CardLogStorage> storage_;
};

TEST(LogStorageKey, PairsOnlyWithItsBoard) {
  const BoardSerial serials[] = {test::kTestSerial, {0x2D, 0, 0, 0, 0, 0, 0, 0}, {0x2D, 255, 255, 255, 255, 255, 255, 255}};
  for (const BoardSerial& serial : serials) {
    for (int seed = 0; seed < 256; ++seed) {
      const LogStorageKey key = MakeLogStorageKey(serial, static_cast<std::uint8_t>(seed), 0x11);
      ASSERT_NE(key[0], 0) << seed;
      ASSERT_TRUE(LogStorageKeyMatches(key, serial)) << seed;
      // The family code, the check byte and the eighth key byte play no part.
      BoardSerial other = serial;
      other[0] = 0x10;
      other[7] ^= 0xFF;
      LogStorageKey filler = key;
      filler[7] ^= 0xFF;
      ASSERT_TRUE(LogStorageKeyMatches(filler, other)) << seed;
      // Any of bytes 2 to 7 of another board does not match.
      for (std::size_t i = 1; i <= 6; ++i) {
        other = serial;
        other[i] ^= static_cast<std::uint8_t>(1u << (i + seed) % 8);
        ASSERT_FALSE(LogStorageKeyMatches(key, other)) << seed << " " << i;
      }
    }
  }
  // The key does not show the serial bytes as they are.
  const LogStorageKey key = MakeLogStorageKey(test::kTestSerial, 0x9C);
  EXPECT_FALSE(std::equal(key.begin() + 1, key.begin() + 7, test::kTestSerial.begin() + 1));
}

TEST_F(LogStorageTest, StartAttachesTheFirstCardWithAKey) {
  struct Card {
    std::string name;
    std::string key;
    KeyPlace place;
  };
  struct Case {
    const char* name;
    std::vector<Card> cards;
    std::int32_t state;
    std::string folder;
    std::string line;  // the one line of the start
  } cases[] = {
      {"key in ZEM\\Init", {{"LogCard", PairedKey(), KeyPlace::kInit}}, 0, "\\LogCard", "LOG storage attached on \\LogCard"},
      {"key in the card's root", {{"SD", PairedKey(), KeyPlace::kTop}}, 0, "\\SD", "LOG storage attached on \\SD"},
      {"nine bytes", {{"SD", PairedKey() + "x", KeyPlace::kInit}}, 0, "\\SD", "LOG storage attached on \\SD"},
      {"no card", {}, 1, "", "No LOG device is presented"},
      {"card without key", {{"SD", "", KeyPlace::kNone}}, 1, "", "No LOG device is presented"},
      {"Network is no storage", {{"Network", PairedKey(), KeyPlace::kInit}}, 1, "", "No LOG device is presented"},
      {"seven bytes", {{"SD", PairedKey().substr(0, 7), KeyPlace::kInit}}, 2, "\\SD", "No LOG key is presented"},
      {"another board's key", {{"SD", kForeignKey, KeyPlace::kInit}}, 3, "\\SD", "Wrong LOG key is presented"},
      {"first card in order wins",
       {{"B", PairedKey(), KeyPlace::kInit}, {"A", kForeignKey, KeyPlace::kTop}},
       3, "\\A", "Wrong LOG key is presented"},
      {"cards without key are passed over",
       {{"A", "", KeyPlace::kNone}, {"B", PairedKey(), KeyPlace::kTop}, {"C", kForeignKey, KeyPlace::kInit}},
       0, "\\B", "LOG storage attached on \\B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh();
    for (const Card& card : c.cards) MakeCard(*root_, card.name, card.key, card.place);
    CardLogStorage& storage = Storage();
    EXPECT_EQ(storage.State(), kStorageUnknown);
    storage.Start();
    EXPECT_EQ(storage.State(), c.state);
    EXPECT_EQ(storage.Folder(), c.folder);
    ASSERT_TRUE(log_->WaitFor(c.line));
    EXPECT_EQ(log_->PriorityOf(c.line), c.state == 0 ? LOG_PRI_NOTICE : LOG_PRI_ALERT);
    EXPECT_EQ(log_->Lines().size(), 1u);
    EXPECT_EQ(storage.Attach(true, false), c.state == 0 ? S_OK : c.state == 3 ? kWrongLogStorageKey : E_FAIL);
  }
  // A folder with a key that is not a card (not listed, no mount point) is no storage.
  Fresh();
  root_->WriteFile("Plain/ZEM/Init/Kelda.sys", PairedKey());
  Storage().Start();
  EXPECT_EQ(storage_->State(), kStorageNoDevice);
}

TEST_F(LogStorageTest, AnEmptyKeyIsPairedOnlyAtStart) {
  MakeCard(*root_, "SD", "");
  CardLogStorage& storage = Storage();
  storage.Start();
  EXPECT_EQ(storage.State(), kStorageInOrder);
  const std::string key = Key("SD");
  ASSERT_EQ(key.size(), 8u);
  LogStorageKey bytes;
  std::copy(key.begin(), key.end(), bytes.begin());
  EXPECT_TRUE(LogStorageKeyMatches(bytes, test::kTestSerial));
  EXPECT_TRUE(log_->WaitFor("LOG storage attached on \\SD"));

  // The same empty file on a card that arrives later gives state 2.
  Fresh();
  host_.SetState(kStateSuspended);
  Storage().Start();
  EXPECT_EQ(storage_->State(), kStorageNoDevice);
  MakeCard(*root_, "SD", "");
  Notice(zem::kDeviceArrival, "SD");
  EXPECT_EQ(storage_->State(), kStorageNoKey);
  EXPECT_EQ(Key("SD"), "");

  // Nor on the removal path: the LOG card goes, another card with an empty key stays.
  Fresh();
  MakeCard(*root_, "A", PairedKey());
  Storage().Start();
  ASSERT_EQ(storage_->State(), kStorageInOrder);
  MakeCard(*root_, "B", "");
  host_.SetState(kStateRunning);
  fs::remove_all(root_->path() / "A");
  ASSERT_TRUE(log_->WaitFor("LOG storage attached on \\A"));
  log_->Clear();
  Notice(zem::kDeviceRemoveComplete, "A");
  EXPECT_EQ(storage_->State(), kStorageNoDevice);
  EXPECT_EQ(host_.State(), kStateStorageLost);
  EXPECT_EQ(Key("B"), "");
  ASSERT_TRUE(log_->WaitFor("LOG storage removed"));
  EXPECT_TRUE(log_->TextsStartingWith("LOG storage attached").empty());
}

TEST_F(LogStorageTest, KeyFileLinksAreNotFollowed) {
  // An empty file outside the card that a link on the card points at stays empty.
  const fs::path outside = root_->WriteFile("Disk/victim", "");
  root_->MakeDir("SD/ZEM/Init");
  fs::create_symlink(outside, root_->path() / "SD/ZEM/Init/Kelda.sys");
  MakeCard(*root_, "SD", "", KeyPlace::kNone);
  Storage().Start();
  EXPECT_EQ(storage_->State(), kStorageNoKey);
  EXPECT_EQ(zem::test::ReadFile(outside), "");
}

TEST_F(LogStorageTest, WithoutBoardSerialTheStorageStaysUnexamined) {
  for (const char* setting : {"", "10109A00FF4207C3"}) {  // no board; a serial of another family
    SCOPED_TRACE(setting);
    Fresh();
    if (*setting) root_->WriteFile(zem::board::kSerialNumberFile, setting);
    else fs::remove(root_->path() / zem::board::kSerialNumberFile);
    MakeCard(*root_, "LogCard", PairedKey());
    Storage().Start();
    EXPECT_EQ(storage_->State(), kStorageUnknown);
    EXPECT_EQ(storage_->Serial()[0], 0);
    ASSERT_TRUE(log_->WaitFor("No ESN device"));
    EXPECT_EQ(log_->PriorityOf("No ESN device"), LOG_PRI_ERR);
    Notice(zem::kDeviceArrival, "LogCard");
    EXPECT_EQ(storage_->State(), kStorageUnknown);
    EXPECT_EQ(log_->Lines().size(), 1u);
  }
}

TEST_F(LogStorageTest, RemovalAndReturnOfTheCard) {
  MakeCard(*root_, "LogCard", PairedKey());
  MakeCard(*root_, "Other", "", KeyPlace::kNone);
  CardLogStorage& storage = Storage();
  storage.Start();
  ASSERT_EQ(storage.State(), kStorageInOrder);
  host_.SetState(kStateRunning);
  ASSERT_TRUE(log_->WaitFor("LOG storage attached on \\LogCard"));
  log_->Clear();

  // Another card goes: nothing changes. Names other than "DSK..." are not looked at.
  fs::remove_all(root_->path() / "Other");
  Notice(zem::kDeviceRemoveComplete, "Other");
  fs::rename(root_->path() / "LogCard", root_->path() / "Disk");
  storage.OnDeviceChange(zem::kDeviceRemoveComplete, "LogCard");
  EXPECT_EQ(host_.State(), kStateRunning);
  EXPECT_EQ(storage.State(), kStorageInOrder);
  EXPECT_FALSE(host_.StateEvent().IsSet());
  EXPECT_TRUE(alarms_.calls.empty());

  Notice(zem::kDeviceRemoveComplete, "LogCard");
  EXPECT_EQ(storage.State(), kStorageNoDevice);
  EXPECT_EQ(host_.State(), kStateStorageLost);
  EXPECT_TRUE(host_.StateEvent().IsSet());
  EXPECT_EQ(alarms_.calls, (std::vector<std::string>{"raise 1 100"}));
  EXPECT_EQ(storage.RemovedAlarmId(), 100);
  ASSERT_TRUE(log_->WaitFor("LOG storage removed"));
  EXPECT_EQ(log_->PriorityOf("LOG storage removed"), LOG_PRI_ALERT);
  EXPECT_EQ(log_->PriorityOf("No LOG device is presented"), LOG_PRI_ALERT);
  Notice(zem::kDeviceRemoveComplete, "LogCard");  // already lost: nothing more
  EXPECT_EQ(alarms_.calls.size(), 1u);

  // A card without key arrives: still lost.
  MakeCard(*root_, "Other", "", KeyPlace::kNone);
  Notice(zem::kDeviceArrival, "Other");
  EXPECT_EQ(host_.State(), kStateStorageLost);

  fs::rename(root_->path() / "Disk", root_->path() / "LogCard");
  log_->Clear();
  Notice(zem::kDeviceArrival, "LogCard");
  EXPECT_EQ(host_.State(), kStateRunning);
  EXPECT_EQ(storage.State(), kStorageInOrder);
  EXPECT_EQ(alarms_.calls, (std::vector<std::string>{"raise 1 100", "end 100"}));
  ASSERT_TRUE(log_->WaitFor("LOG storage attached on \\LogCard"));
  EXPECT_EQ(log_->Lines().size(), 1u) << "a quiet attach logs no failure";
}

TEST_F(LogStorageTest, ReturnRestoresTheStateBeforeTheLoss) {
  struct Case {
    std::int32_t before;
    bool lost;         // the removal takes the host to 7
    bool alarmEnded;   // the return ends the alarm at once (else the start summary does)
  } cases[] = {{kStateLoad, true, false},    {kStateStart, true, false},   {kStateStop, true, false},
               {kStateRunning, true, true},  {kStateSuspended, true, false}, {kStateReload, true, false},
               {kStateExit, false, false},   {kStateShutdown, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    Fresh();
    MakeCard(*root_, "LogCard", PairedKey());
    CardLogStorage& storage = Storage();
    storage.Start();
    host_.SetState(c.before);
    fs::rename(root_->path() / "LogCard", root_->path() / "Disk");
    Notice(zem::kDeviceRemoveComplete, "LogCard");
    EXPECT_EQ(storage.State(), kStorageNoDevice);
    EXPECT_EQ(host_.State(), c.lost ? kStateStorageLost : c.before);
    fs::rename(root_->path() / "Disk", root_->path() / "LogCard");
    Notice(zem::kDeviceArrival, "LogCard");
    EXPECT_EQ(host_.State(), c.before);
    EXPECT_EQ(storage.State(), kStorageInOrder);
    EXPECT_EQ(storage.RemovedAlarmId() == 0, c.alarmEnded);
    // The start summary ends what is still open, now that the storage is in order.
    storage.EndStorageRemovedAlarm();
    EXPECT_EQ(storage.RemovedAlarmId(), 0);
  }
}

TEST_F(LogStorageTest, StartTakesOverTheAlarmsLeftOpen) {
  MakeCard(*root_, "LogCard", PairedKey());
  CardLogStorage::Options options = alarms_.Options();
  std::vector<std::string> keys;
  options.findOpenAlarm = [&keys](const AlarmKind& kind, const AlarmRecord& record) {
    keys.push_back(std::to_string(kind.alarmClass) + " " + std::to_string(kind.type) + " " +
                   std::to_string(kind.sourceType) + " " + std::to_string(record.sourceId) + " " +
                   std::to_string(record.sourceChannel));
    return kind.type == 1 ? 7 : 9;
  };
  CardLogStorage& storage = Storage(options);
  storage.Start();
  EXPECT_EQ(keys, (std::vector<std::string>{"8 1 14 1 0", "8 5 14 1 0"}));
  EXPECT_EQ(storage.RemovedAlarmId(), 7);
  EXPECT_EQ(storage.SpaceAlarmId(), 9);
  storage.EndStorageRemovedAlarm();
  EXPECT_EQ(alarms_.calls, (std::vector<std::string>{"end 7"}));
  // Free space of 10 % ends the space alarm.
  storage_.reset();
  options.querySpace = [](const std::string&) { return std::optional<StorageSpace>({1000, 100}); };
  Storage(options).Start();
  EXPECT_EQ(storage_->CheckSpace(), 1);
  EXPECT_EQ(storage_->SpaceAlarmId(), 0);
}

TEST_F(LogStorageTest, FreeSpaceThresholds) {
  MakeCard(*root_, "LogCard", PairedKey());
  std::optional<StorageSpace> space;
  std::vector<std::string> asked;
  CardLogStorage::Options options = alarms_.Options();
  options.querySpace = [&](const std::string& folder) {
    asked.push_back(folder);
    return space;
  };
  CardLogStorage& storage = Storage(options);
  storage.Start();
  struct Case {
    std::uint64_t total, available;
    int result;
    bool alarm;
  } cases[] = {
      {1000, 100, 1, false},  // exactly a tenth: no alarm
      {1000, 99, 1, true},
      {1000, 500, 1, false},
      {1009, 100, 1, false},  // the tenth is 100
      {1009, 99, 1, true},
      {1000, 20, 1, true},   // exactly (total / 10) / 5: not full
      {1099, 20, 0, true},   // a tenth of 109, a fifth of that 21
      {1000, 19, 0, true},
      {0, 0, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.total) + " " + std::to_string(c.available));
    space = StorageSpace{c.total, c.available};
    EXPECT_EQ(storage.CheckSpace(), c.result);
    EXPECT_EQ(storage.SpaceAlarmId() != 0, c.alarm);
    EXPECT_EQ(storage.State(), c.result == 0 ? kStorageFull : kStorageInOrder);
    if (c.result == 0) storage.Attach(true, false);  // back to in order for the next case
  }
  EXPECT_EQ(asked.front(), "\\LogCard");
  // Raised once per stretch below 10 %, ended when above.
  EXPECT_EQ(alarms_.calls, (std::vector<std::string>{"raise 5 100", "end 100", "raise 5 101", "end 101"}));
  // The space cannot be asked: nothing changes.
  space = StorageSpace{1000, 10};
  EXPECT_EQ(storage.CheckSpace(), 0);
  space.reset();
  EXPECT_EQ(storage.CheckSpace(), 1);
  EXPECT_NE(storage.SpaceAlarmId(), 0);

  // The platform's answer: real sizes for a card, none for the empty name.
  const std::optional<StorageSpace> real = FolderSpace("\\LogCard");
  ASSERT_TRUE(real);
  EXPECT_GT(real->total, 0u);
  EXPECT_LE(real->available, real->total);
  EXPECT_FALSE(FolderSpace(""));
  EXPECT_FALSE(FolderSpace("\\NoSuchCard"));
}

TEST_F(LogStorageTest, TheDemoCardIsPairedWithTheDemoBoard) {
  const fs::path demo = zem::test::SourceDir() / "demo";
  fs::copy_file(demo / "board" / "serial-number", root_->path() / zem::board::kSerialNumberFile,
                fs::copy_options::overwrite_existing);
  fs::copy(demo / "LogCard", root_->path() / "LogCard", fs::copy_options::recursive);
  std::ofstream(root_->path() / "storage-cards") << "LogCard\n";
  Storage().Start();
  EXPECT_EQ(storage_->State(), kStorageInOrder);
  EXPECT_EQ(zem::test::ReadFile(demo / "LogCard" / "ZEM" / "Init" / "Kelda.sys").size(), 8u);
}

TEST(HostContextStorageLost, StepsTakenMeanwhileBecomeTheReturnState) {
  HostContext host;
  host.SetState(kStateLoad);
  ASSERT_TRUE(host.EnterStorageLost());
  EXPECT_EQ(host.ResumeState(), kStateLoad);
  // The service thread finishes its step while the storage is lost.
  EXPECT_FALSE(host.Advance(kStateLoad, kStateSuspended, kStateStart));
  EXPECT_EQ(host.State(), kStateStorageLost);
  EXPECT_EQ(host.ResumeState(), kStateStart);
  ASSERT_TRUE(host.LeaveStorageLost());
  EXPECT_EQ(host.State(), kStateStart);
  EXPECT_FALSE(host.LeaveStorageLost());
  // A shutdown request made meanwhile is kept.
  host.SetState(kStateShutdown);
  EXPECT_FALSE(host.Advance(kStateStart, kStateRunning));
  EXPECT_EQ(host.State(), kStateShutdown);
  EXPECT_FALSE(host.EnterStorageLost());
  EXPECT_EQ(host.State(), kStateShutdown);
  // The end of the grace gives way to a return.
  host.SetState(kStateRunning);
  ASSERT_TRUE(host.EnterStorageLost());
  ASSERT_TRUE(host.LeaveStorageLost());
  EXPECT_FALSE(host.Advance(kStateStorageLost, kStateStop));
  EXPECT_EQ(host.State(), kStateRunning);
}

}  // namespace
}  // namespace zem::host
