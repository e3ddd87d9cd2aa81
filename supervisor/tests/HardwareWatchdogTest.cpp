/*
 * Checks the watchdog drivers by comparing the exact sequence of their port accesses, with no
 * hardware involved. RecordingPortIo supplies preset ports and registers and notes each access as
 * text in hex, "r port" or "w port=value"; Take returns the notes and empties them, so each
 * comparison covers the calls since the last one. Above the drivers, the selector chooses a chip
 * by board type, or a kernel device when the registry names one. Tests that use the registry close
 * its store around their temporary root, so that settings do not pass from one test to the next.
 */
#include "supervisor/HardwareWatchdog.h"

#include <gtest/gtest.h>
#include <linux/watchdog.h>

#include <string>
#include <vector>

#include "platform/os/Registry.h"
#include "platform/os/RegistryStore.h"
#include "supervisor/BoardType.h"
#include "supervisor/tests/BoundLog.h"
#include "supervisor/tests/RecordingPortIo.h"
#include "tests/support/TempRoot.h"

namespace {

using namespace zem::supervisor;
using zem::supervisor::test::LogCapture;
using zem::supervisor::test::Logged;
using zem::supervisor::test::RecordingPortIo;
using Ops = std::vector<std::string>;

// The presets show which bits are kept. Port 847 goes from 01 to 0d; port 865 holds 05 and becomes
// 85 for seconds, with bit 7 set, and 05 for minutes. The count follows last: 40 is 28 in hex, 10
// is a. Ping just writes the last count again.
TEST(Sch3114, StartSetsTheUnitBitAndWritesTheValue) {
  RecordingPortIo io;
  io.ports[0x847] = 0x01;
  io.ports[0x865] = 0x05;
  Sch3114Driver driver(io);
  driver.Start(40, true);
  EXPECT_EQ(io.Take(), (Ops{"r 847", "w 847=d", "r 865", "w 865=85", "w 866=28"}));
  driver.Start(10, false);
  EXPECT_EQ(io.Take(), (Ops{"r 847", "w 847=d", "r 865", "w 865=5", "w 866=a"}));
  driver.Ping();
  EXPECT_EQ(io.Take(), (Ops{"w 866=a"}));
  driver.Stop();  // a time-out of 0 seconds
  EXPECT_EQ(io.Take(), (Ops{"r 847", "w 847=d", "r 865", "w 865=85", "w 866=0"}));
  EXPECT_EQ(driver.IsPresent(), 1);
}

// The configuration entry for a device id: the pin change, then logical device 8 active.
Ops Enter(std::uint8_t id) {
  Ops ops{"w 2e=87", "w 2e=87", "w 2e=20", "r 2f"};
  // The written values follow from the presets in the test: register 2b goes from 0f to 07 and 2d
  // from 01 to 00. An id outside these three, such as 52, gets no pin change.
  if (id == 0x82) ops.insert(ops.end(), {"w 2e=2b", "r 2f", "w 2e=2b", "w 2f=7"});
  if (id == 0x88 || id == 0xA0) ops.insert(ops.end(), {"w 2e=2d", "r 2f", "w 2e=2d", "w 2f=0"});
  ops.insert(ops.end(), {"w 2e=7", "w 2f=8", "w 2e=30", "w 2f=1"});
  return ops;
}

// The versions lie on both sides of the limits: 19 is too old for the shadow watchdog, 20 and 49
// use it, and 50 has it disabled. The ids cover both pin changes and the case without one.
TEST(W83627, SequencesPerDeviceIdAndFpgaVersion) {
  const struct {
    std::uint8_t id;
    std::uint8_t fpga;
    bool shadow;
    const char* line;
    int priority;
  } cases[] = {
      {0x82, 19, false, "FPGA ver. 19 doesn't support Shadow DWT", 6},
      {0x88, 20, true, "Shadow WDT value 7  [ver. 20]", 6},
      {0xA0, 49, true, "Shadow WDT value 7  [ver. 49]", 6},
      {0x52, 50, false, "Developing FPGA ver. 50. Shadow WDT DISABLED !", 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    RecordingPortIo io;
    io.ports[0x570] = c.fpga;
    io.ports[0x569] = 7;
    io.registers[0x20] = c.id;
    io.registers[0x2B] = 0x0F;
    io.registers[0x2D] = 0x01;
    io.registers[0xF5] = 0x0C;
    io.registers[0xF7] = 0xFF;
    LogCapture log;
    W83627Driver driver(io);
    EXPECT_TRUE(Logged(log.Take(), c.line, c.priority));
    EXPECT_EQ(driver.UsesShadow(), c.shadow);
    // The constructor has already read the version and the shadow value; its accesses are dropped
    // so that the comparison begins with Start.
    io.Take();

    driver.Start(40, true);
    // Start contains a complete ping. It enters the configuration, writes the count, turns f5 from
    // 0c to 02 and f7 from ff to 3f, then pings, which enters and leaves once more, and finally
    // leaves itself. The exit and the shadow write therefore appear twice.
    Ops expected = Enter(c.id);
    expected.insert(expected.end(), {"w 2e=f6", "w 2f=28", "w 2e=f5", "r 2f", "w 2e=f5", "w 2f=2", "w 2e=f7", "r 2f",
                                     "w 2e=f7", "w 2f=3f"});
    Ops ping = Enter(c.id);
    ping.insert(ping.end(), {"w 2e=f6", "w 2f=28", "w 2e=aa"});
    if (c.shadow) ping.push_back("w 569=28");
    expected.insert(expected.end(), ping.begin(), ping.end());
    expected.push_back("w 2e=aa");
    if (c.shadow) expected.push_back("w 569=28");
    EXPECT_EQ(io.Take(), expected);

    driver.Ping();
    EXPECT_EQ(io.Take(), ping);
    driver.Start(3, false);  // minutes: bit 2 cleared, bit 3 set, bit 1 set
    EXPECT_EQ(io.registers[0xF5], 0x0A);
  }
}

TEST(WdtSelector, BoardTypeChoosesTheChipAndMissingObjectsAreLogged) {
  zem::test::TempRoot root;
  zem::os::CloseRegistryStore();
  RecordingPortIo io;
  LogCapture log;
  auto sch = CreateWdtSelector(0, io);
  EXPECT_EQ(sch->kind(), CWdtSelector::kSch3114);
  EXPECT_TRUE(Logged(log.Take(), "Start with SCH3114 WDT.", 6));
  auto w83 = CreateWdtSelector(2, io);
  EXPECT_EQ(w83->kind(), CWdtSelector::kW83627);
  EXPECT_TRUE(Logged(log.Take(), "Start with W83627 instead of JIDA WDT.", 6));

  // The free functions accept a missing object and log the call with its argument; a selector
  // without a driver ignores the calls and reports that no chip is present.
  WdtSetSeconds(nullptr, 40);
  WdtSetMinutes(nullptr, 5);
  WdtPing(nullptr);
  const auto records = log.Take();
  EXPECT_TRUE(Logged(records, "Called un-created WDT object WDTSETS(40).", 3));
  EXPECT_TRUE(Logged(records, "Called un-created WDT object WDTSETM(5).", 3));
  EXPECT_TRUE(Logged(records, "Called un-created WDT object WDTPING().", 3));
  CWdtSelector none(CWdtSelector::kNone, nullptr);
  none.Start(1, true);
  none.Ping();
  EXPECT_EQ(none.IsPresent(), 0);
  zem::os::CloseRegistryStore();
}

// The kernel device through its seam: every call is recorded, no device is opened.
struct FakeDevice {
  std::vector<std::string> calls;
  int timeout = -1;
  // The functions capture this object, so it must outlive the selector that receives them. Within
  // this struct the name Ops means the method and not the list type above.
  zem::supervisor::WatchdogFileOps Ops() {
    zem::supervisor::WatchdogFileOps ops;
    ops.open = [this](const char* path) {
      calls.push_back(std::string("open ") + path);
      return 42;
    };
    ops.ioctl = [this](int, unsigned long request, int* arg) {
      // The argument is noted as the kernel receives it, in seconds, so a start in minutes shows
      // its conversion.
      if (request == WDIOC_SETTIMEOUT) {
        timeout = *arg;
        calls.push_back("timeout " + std::to_string(*arg));
      } else if (request == WDIOC_KEEPALIVE) {
        calls.push_back("keepalive");
      }
      return 0;
    };
    ops.write = [this](int, const void* data, unsigned long size) {
      calls.push_back("write " + std::string(static_cast<const char*>(data), size));
      return static_cast<long>(size);
    };
    ops.close = [this](int) {
      calls.push_back("close");
      return 0;
    };
    return ops;
  }
};

TEST(KernelWatchdog, OpensAtTheFirstStartAndClosesWithTheMagicCharacter) {
  zem::test::TempRoot root;
  zem::os::CloseRegistryStore();
  zem::os::RegKey key;
  ASSERT_EQ(zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kWatchdogSettingsKey, key), ERROR_SUCCESS);
  key.SetString(kWatchdogDeviceValue, "/dev/watchdog-test");
  // Declared outside the block, so its record can still be read after the selector is destroyed.
  FakeDevice device;
  RecordingPortIo io;
  LogCapture log;
  {
    auto wdt = CreateWdtSelector(0, io, device.Ops());
    EXPECT_TRUE(Logged(log.Take(), "Start with kernel watchdog /dev/watchdog-test.", 6));
    EXPECT_EQ(wdt->kind(), CWdtSelector::kSch3114);
    // A ping before the first start has no open device to reach and must not open one.
    wdt->Ping();
    EXPECT_TRUE(device.calls.empty());  // nothing opened before the first Start
    wdt->Start(40, true);
    wdt->Ping();
    wdt->Start(2, false);
    EXPECT_EQ(device.timeout, 120);
    wdt->Stop();
    // The second Stop finds the device closed already and must add no call, nor may the
    // destruction at the end of the block.
    wdt->Stop();
  }
  // Each Start sets the time-out and then sends a keepalive, and 2 minutes arrive as 120. The V
  // before the close tells a Linux watchdog driver with magic close that the end is intended;
  // without it the timer would keep running and reset the machine.
  EXPECT_EQ(device.calls, (std::vector<std::string>{"open /dev/watchdog-test", "timeout 40", "keepalive", "keepalive",
                                                    "timeout 120", "keepalive", "write V", "close"}));
  EXPECT_TRUE(io.Take().empty());  // the chip is left alone
  zem::os::CloseRegistryStore();
}

// A stored type other than 1 is taken as it is. Type 1, or no type together with a baud rate of
// 9600, leads to a question to the board, which fails here with a log record and gives 0. Without
// the key, or with another baud rate, the answer is 0 without asking.
TEST(BoardType, RegistryRules) {
  const struct {
    bool key;
    int boardType;  // -1: absent
    int baud;       // -1: absent
    int expected;
    bool asksTheBoard;
  } cases[] = {
      {false, -1, -1, 0, false}, {true, -1, -1, 0, false},   {true, -1, 115200, 0, false}, {true, -1, 9600, 0, true},
      {true, 1, -1, 0, true},    {true, 2, 9600, 2, false},  {true, 0, -1, 0, false},      {true, 7, -1, 7, false},
  };
  for (const auto& c : cases) {
    zem::test::TempRoot root;
    // Closed before and after each case, so that the values are read from this case's own root.
    zem::os::CloseRegistryStore();
    if (c.key) {
      zem::os::RegKey key;
      zem::os::RegKey::Create(zem::os::Hive::LocalMachine, kBoardKey, key);
      if (c.boardType >= 0) key.SetDword("BoardType", static_cast<DWORD>(c.boardType));
      if (c.baud >= 0) key.SetDword("Baud", static_cast<DWORD>(c.baud));
    }
    LogCapture log;
    EXPECT_EQ(DetectBoardType(), c.expected) << c.boardType << " " << c.baud;
    // Compares in both directions: the record must be absent when the board is not to be asked.
    EXPECT_EQ(Logged(log.Take(), "JIDA DLL open error", 3), c.asksTheBoard) << c.boardType << " " << c.baud;
    zem::os::CloseRegistryStore();
  }
}

}  // namespace
