// Fuzzes the text form: any input parses or fails cleanly, and every value that parses
// is written back by FormatValue into a line that parses to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/zemreg/RegText.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<zem::zemreg::KeyText> keys;
  std::string error;
  if (!zem::zemreg::ParseText(text, keys, error)) {
    if (error.rfind("line ", 0) != 0) std::abort();
    return 0;
  }
  for (const auto& k : keys) {
    for (const auto& v : k.values) {
      std::vector<zem::zemreg::KeyText> again;
      if (!zem::zemreg::ParseText("[HKLM]\n" + zem::zemreg::FormatValue(v) + "\n", again, error)) std::abort();
      const auto& back = again.at(0).values.at(0);
      if (back.name != v.name || back.type != v.type || back.data != v.data) std::abort();
    }
  }
  return 0;
}
