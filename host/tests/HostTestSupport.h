// Test support of the host: a reader of the LOG queue and a temporary root with the test
// modules registered and Run/Stop lists written.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/CardLogStorage.h"
#include "platform/board/Board.h"
#include "platform/log/Log.h"
#include "platform/os/Registry.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/HostRoot.h"
#include "tests/support/LogCollector.h"
#include "tests/support/TempRoot.h"
#include "tests/support/RegisterModules.h"

namespace zem::host::test {

// The LOG queue reader of the tests.
using zem::test::LogCollector;
using zem::test::LogLine;

inline std::string TestLibrary(const char* name) { return zem::test::ModuleFile(name).string(); }

// The list keys and the paired LOG storage of a host root (tests/support/HostRoot.h).
using zem::test::PrepareHostStorage;
using zem::test::WriteServiceList;
using zem::test::kTestSerial;
using zem::test::WriteBoardSerial;

inline std::string KeyText(const LogStorageKey& key) { return std::string(key.begin(), key.end()); }
inline std::string PairedKey(std::uint8_t seed = 0x9C, const BoardSerial& serial = kTestSerial) {
  return KeyText(MakeLogStorageKey(serial, seed, 0x31));
}

// Where a card keeps its key file.
enum class KeyPlace { kInit, kTop, kNone };

// Makes the card folder `name` below the root, lists it as a card and writes its key file
// (none for KeyPlace::kNone). Returns the card's folder.
inline std::filesystem::path MakeCard(const zem::test::TempRoot& root, const std::string& name,
                                      const std::string& key, KeyPlace place = KeyPlace::kInit) {
  const std::filesystem::path card = root.MakeDir(name);
  if (place == KeyPlace::kInit) root.WriteFile(name + "/ZEM/Init/Kelda.sys", key);
  if (place == KeyPlace::kTop) root.WriteFile(name + "/Kelda.sys", key);
  std::ofstream(root.path() / "storage-cards", std::ios::app) << name << "\n";
  return card;
}

}  // namespace zem::host::test
