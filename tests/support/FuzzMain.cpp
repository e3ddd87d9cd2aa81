// Stand-alone driver for fuzz targets when libFuzzer is not in the build: feeds a
// bounded number of pseudo-random inputs (fixed seed, so a failure repeats) plus
// mutations of any seed files named on the command line to LLVMFuzzerTestOneInput.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  std::vector<std::string> seeds;
  long runs = 20000;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("-runs=", 0) == 0) {
      runs = std::strtol(arg.c_str() + 6, nullptr, 10);
      continue;
    }
    std::ifstream in(arg, std::ios::binary);
    seeds.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (seeds.empty()) seeds.emplace_back();
  std::mt19937 rng(12345);
  for (long run = 0; run < runs; ++run) {
    std::string input = seeds[run % seeds.size()];
    int edits = 1 + static_cast<int>(rng() % 16);
    for (int e = 0; e < edits; ++e) {
      unsigned op = rng() % 4;
      std::size_t at = input.empty() ? 0 : rng() % (input.size() + 1);
      if (op == 0 || input.empty()) {
        input.insert(input.begin() + static_cast<std::ptrdiff_t>(at), static_cast<char>(rng()));
      } else if (op == 1 && at < input.size()) {
        input[at] = static_cast<char>(rng());
      } else if (op == 2 && at < input.size()) {
        input.erase(at, 1 + rng() % 8);
      } else {
        input.insert(at, std::string(1 + rng() % 64, static_cast<char>("<>/!-\r\n \"=a"[rng() % 12])));
      }
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
  }
  return 0;
}
