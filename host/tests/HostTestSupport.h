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
#include "tests/support/LogCollector.h"
#include "tests/support/TempRoot.h"
#include "tests/support/RegisterModules.h"

namespace zem::host::test {

// The LOG queue reader of the tests.
using zem::test::LogCollector;
using zem::test::LogLine;

inline std::string TestLibrary(const char* name) { return zem::test::ModuleFile(name).string(); }

// Writes a list key: values "1", "2", ... in order.
inline void WriteList(const char* keyPath, const std::vector<std::string>& values) {
  zem::os::RegKey key;
  zem::os::RegKey::Create(zem::os::Hive::LocalMachine, keyPath, key);
  for (std::size_t i = 0; i < values.size(); ++i) key.SetString(std::to_string(i + 1), values[i]);
}

// The board serial number of the test roots (family code 0x2D).
inline constexpr BoardSerial kTestSerial = {0x2D, 0x10, 0x9A, 0x00, 0xFF, 0x42, 0x07, 0xC3};

inline void WriteBoardSerial(const zem::test::TempRoot& root, const BoardSerial& serial = kTestSerial) {
  std::string text;
  char hex[3];
  for (std::uint8_t b : serial) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    text += hex;
  }
  root.WriteFile(zem::board::kSerialNumberFile, text + "\n");
}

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

// A board serial number and a card paired with it, as the host tests take the LOG storage
// in order.
inline void PairedStorage(const zem::test::TempRoot& root, const std::string& name = "LogCard") {
  WriteBoardSerial(root);
  MakeCard(root, name, PairedKey());
}

}  // namespace zem::host::test
