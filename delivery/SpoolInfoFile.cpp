#include "delivery/SpoolInfoFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

#include "platform/os/Fd.h"

namespace zem::delivery {

bool ReadPendingTargets(const std::filesystem::path& file, std::vector<SpoolTarget>* out) {
  out->clear();
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::string line;
  long offset = 0;
  while (std::getline(in, line)) {
    const long lineOffset = offset;
    offset += static_cast<long>(line.size()) + (in.eof() ? 0 : 1);
    if (line.size() > kSpoolInfoLineLength) line.resize(kSpoolInfoLineLength);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] != '-') continue;
    out->push_back(SpoolTarget{line.substr(1), lineOffset});
  }
  return true;
}

bool MarkTarget(const std::filesystem::path& file, long offset, char status) {
  zem::os::Fd fd(::open(file.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) return false;
  return ::pwrite(fd.get(), &status, 1, offset) == 1;
}

}  // namespace zem::delivery
