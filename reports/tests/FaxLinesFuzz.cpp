// Feeds arbitrary bytes as the bitmap file of BitmapToFaxLines: a file it takes gives
// whole fax lines (each ends in 0x80), one per row; anything else gives 1 and no output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "reports/FaxLines.h"

namespace {

// The installation root of the run, removed at its end.
struct FuzzRootFolder {
  FuzzRootFolder() : path(std::filesystem::temp_directory_path() / ("zem-faxfuzz-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(path);
    ::setenv("ZEM_ROOT", path.c_str(), 1);
  }
  ~FuzzRootFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  std::filesystem::path path;
};

const std::filesystem::path& FuzzRoot() {
  static const FuzzRootFolder root;
  return root.path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::filesystem::path& root = FuzzRoot();
  {
    std::ofstream(root / "in.bmp", std::ios::binary | std::ios::trunc).write(reinterpret_cast<const char*>(data),
                                                                              static_cast<std::streamsize>(size));
  }
  std::filesystem::remove(root / "out.tif");
  const int result = zem::reports::BitmapToFaxLines(u"\\in.bmp", u"\\out.tif");
  const bool written = std::filesystem::exists(root / "out.tif");
  if ((result == 0) != written) std::abort();
  if (written) {
    const auto bytes = std::filesystem::file_size(root / "out.tif");
    // Every line is at least 26 bytes; a line at most doubles in size.
    if (bytes != 0 && bytes < 26) std::abort();
  }
  return 0;
}
