/*
 * Tries the whole path first, which is enough when the parent exists, and otherwise walks it from
 * the left, making each prefix in turn. Only the last level's outcome decides the result.
 */
#include "common/CreateDirectoryPath.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/os/Paths.h"

namespace zem {
namespace {

constexpr std::size_t kMaxPath = 260;

enum class Made { kCreated, kExisted, kFailed };

Made MakeOne(std::string_view consolePath) {
  const auto mapped = zem::os::MapPath(consolePath);
  if (!mapped) return Made::kFailed;
  if (::mkdir(mapped->c_str(), 0777) == 0) return Made::kCreated;
  return errno == EEXIST ? Made::kExisted : Made::kFailed;
}

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

}  // namespace

int CreateDirectoryPath(std::string_view path, const void* /*security*/) {
  if (path.empty() || path.size() >= kMaxPath) return 0;
  if (MakeOne(path) == Made::kCreated) return 1;

  // A leading separator is left out of the prefixes: "\Disk\ZEM" tries "Disk", then "Disk\ZEM".
  std::size_t i = IsSeparator(path.front()) ? 1 : 0;
  std::string prefix;
  Made last = Made::kFailed;
  for (; i <= path.size(); ++i) {
    // The end test comes first, so path[i] is not read past the end.
    if (i == path.size() || IsSeparator(path[i])) {
      if (prefix.empty() || IsSeparator(prefix.back())) {
        if (i == path.size()) break;  // a trailing separator names no new level
        continue;                     // doubled separators
      }
      // A level that already exists does not stop the walk.
      last = MakeOne(prefix);
      if (last == Made::kFailed) return 0;
      if (i < path.size()) prefix += path[i];
    } else {
      prefix += path[i];
    }
  }
  return last == Made::kCreated ? 1 : 0;
}

}  // namespace zem
