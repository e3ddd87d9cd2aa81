#include "tests/support/HostRoot.h"

#include <cstdio>
#include <fstream>

#include "platform/board/Board.h"
#include "platform/os/Registry.h"
#include "tests/support/TempRoot.h"

namespace zem::test {

void WriteBoardSerial(const TempRoot& root, const zem::host::BoardSerial& serial) {
  std::string text;
  char hex[3];
  for (std::uint8_t b : serial) {
    std::snprintf(hex, sizeof hex, "%02X", b);
    text += hex;
  }
  root.WriteFile(zem::board::kSerialNumberFile, text + "\n");
}

void PrepareHostStorage(const TempRoot& root) {
  WriteBoardSerial(root);
  const zem::host::LogStorageKey key = zem::host::MakeLogStorageKey(kTestSerial, 0x9C, 0x31);
  root.MakeDir("LogCard");
  root.WriteFile("LogCard/ZEM/Init/Kelda.sys", std::string(key.begin(), key.end()));
  std::ofstream(root.path() / "storage-cards", std::ios::app) << "LogCard\n";
}

void WriteServiceList(const char* keyPath, const std::vector<std::string>& entries) {
  zem::os::RegKey key;
  zem::os::RegKey::Create(zem::os::Hive::LocalMachine, keyPath, key);
  for (std::size_t i = 0; i < entries.size(); ++i) key.SetString(std::to_string(i + 1), entries[i]);
}

}  // namespace zem::test
