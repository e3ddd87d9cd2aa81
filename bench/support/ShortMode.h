// The short mode of the benchmark programs: with ZEM_BENCH_SHORT=1 in the environment a
// program runs each of its cases once with the fewest rounds and the smallest load that
// still prints every figure, peers included. It shows that the benchmark works; its
// figures mean nothing.
#pragma once

namespace zem::bench {

inline constexpr const char* kShortModeVariable = "ZEM_BENCH_SHORT";

bool ShortMode();

// The full value, or the short one in short mode.
template <class T>
T FullOrShort(T full, T brief) {
  return ShortMode() ? brief : full;
}

}  // namespace zem::bench
