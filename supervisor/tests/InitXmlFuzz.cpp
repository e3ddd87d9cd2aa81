// Feeds arbitrary bytes to the init.xml load as a file and checks what the load
// promises: no crash, a known result code, and a description that is either complete
// and published or empty.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "supervisor/InitDescription.h"

namespace {

using namespace zem::supervisor;

class Discard : public ShowMessage {
 public:
  void Show(MessageCode, const char*, const char*, const char*, const std::int32_t*, const std::int32_t*,
            const std::int32_t*) override {}
};

// Log records go to a private root with no log server, so they are dropped.
struct PrivateRoot {
  PrivateRoot() {
    char pattern[] = "/tmp/zemfuzz-XXXXXX";
    if (::mkdtemp(pattern) != nullptr) {
      path = pattern;
      ::setenv("ZEM_ROOT", pattern, 1);
    }
  }
  ~PrivateRoot() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

PrivateRoot g_root;

bool KnownResult(int r) {
  return r == 1 || (r >= kXmlUnexpectedTag && r <= kXmlTagTooLong) || (r >= kXmlWrongData && r <= kXmlSyntaxError);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::FILE* file = ::fmemopen(const_cast<std::uint8_t*>(data), size, "r");
  if (file == nullptr) return 0;
  Discard show;
  InitDescription description;
  int r = LoadInitXmlFromStream(description, file, show);
  std::fclose(file);
  if (!KnownResult(r)) std::abort();
  if (description.loaded() != (r == 1)) std::abort();
  if (r != 1 && (!description.applications().empty() || !description.globals().empty() ||
                 !description.groups().empty() || !description.runCom().empty())) {
    std::abort();
  }
  for (const auto& m : description.runCom()) {
    if (m.text.size() > 254 || m.text.find('.') == std::string::npos || m.text.find(':') == std::string::npos) {
      std::abort();
    }
  }
  return 0;
}
