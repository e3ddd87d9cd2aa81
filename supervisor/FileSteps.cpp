// CopyFiles and WriteVersionList.
#include <filesystem>
#include <optional>

#include "platform/log/Log.h"
#include "platform/os/Paths.h"
#include "supervisor/SetupSteps.h"
#include "supervisor/SupervisorLog.h"

namespace zem::supervisor {

// Each entry runs in three steps: its settings with phase 0, the copy, its settings with phase 1.
// The first failure ends the run, and files already copied stay.
int CopyFiles(const DatabaseCare& care, const std::vector<CopyEntry>& copies) {
  int count = 0;
  for (const CopyEntry& copy : copies) {
    ++count;
    int result = ApplyRegistrySettings(care, copy.keys, 0);
    if (result < 0) return result;
    care.Show(kShowCopyFile, copy.source.c_str());
    // A path that cannot be mapped inside the root gives no value; the copy is then not tried and
    // is reported as failed below.
    const std::optional<std::filesystem::path> source = zem::os::MapPathInsideRoot(copy.source);
    const std::optional<std::filesystem::path> destination = zem::os::MapPathInsideRoot(copy.destination);
    std::error_code ec;
    // A copy onto itself is done already: deleting the destination first would lose the file.
    const bool sameFile = source && destination && std::filesystem::equivalent(*source, *destination, ec);
    // The settings with phase 1 still apply and the entry still counts, just as after a real copy.
    if (sameFile) {
      result = ApplyRegistrySettings(care, copy.keys, 1);
      if (result < 0) return result;
      continue;
    }
    // With the error_code form a missing destination is no error: nothing is deleted and the copy
    // goes on.
    if (destination && std::filesystem::remove(*destination, ec))
      Log(LOG_PRI_INFO, "Delete file %s before copy.", copy.destination.c_str());
    bool copied = false;
    if (source && destination) {
      copied = std::filesystem::copy_file(*source, *destination, std::filesystem::copy_options::overwrite_existing, ec);
    }
    if (!copied) {
      Log(LOG_PRI_ERR, "Can't copy file %s. Error %x", copy.source.c_str(), static_cast<unsigned>(kErrCopyFile));
      care.Show(kErrCopyFile, copy.source.c_str());
      return kErrCopyFile;
    }
    result = ApplyRegistrySettings(care, copy.keys, 1);
    if (result < 0) return result;
  }
  return count;
}

// Numbers the files through all groups without starting again: groups of two files and one file
// give the keys 1, 2 and 3. The result is the last number used, including skipped keys.
int WriteVersionList(const std::vector<VersionCheckGroup>& groups) {
  int number = 0;
  for (const VersionCheckGroup& group : groups) {
    for (const FileVersionEntry& file : group.files) {
      ++number;
      // The key's path names its root, as the settings of the description do.
      zem::os::Hive root = zem::os::Hive::LocalMachine;
      const std::string path =
          SplitRegistryRoot(std::string("HKEY_LOCAL_MACHINE\\") + kVersionListKey + "\\" + std::to_string(number), root);
      zem::os::RegKey key;
      // A key that cannot be made is skipped; its number stays used.
      if (zem::os::RegKey::Create(root, path, key) != ERROR_SUCCESS) continue;
      key.SetString("FullPathFilename", file.file);
      key.SetString("FileDescription", file.description);
      key.SetString("FileVersion", file.version);
    }
  }
  return number;
}

}  // namespace zem::supervisor
