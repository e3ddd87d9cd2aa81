#!/usr/bin/env bash
# Builds a clean tree of the default preset and prints what the build costs: CPU seconds
# (user + system, every compiler and linker), the lines of C++ of the checkout and the
# CPU seconds per thousand lines, then the slowest steps of the build.
#
#   scripts/build-cost.sh [build-dir]     (default build/cost, removed first; JOBS=n)
set -euo pipefail
cd "$(dirname "$0")/.."

dir=${1:-build/cost}
jobs=${JOBS:-$(nproc)}
rm -rf "$dir"
cmake --preset default -B "$dir" >/dev/null

TIMEFORMAT='%R %U %S'
{ time cmake --build "$dir" -j "$jobs" >"$dir/build-cost.log" 2>&1; } 2>"$dir/build-cost.time" || {
  tail -30 "$dir/build-cost.log"
  echo "build-cost: the build failed (log: $dir/build-cost.log)" >&2
  exit 1
}
read -r wall user sys <"$dir/build-cost.time"

lines=$(git ls-files '*.cpp' '*.h' | xargs cat | wc -l)
awk -v w="$wall" -v u="$user" -v s="$sys" -v l="$lines" -v j="$jobs" 'BEGIN {
  cpu = u + s
  printf "build: %.0f s wall with %d jobs, %.0f CPU s (user %.0f + system %.0f)\n", w, j, cpu, u, s
  printf "code:  %d lines of C++ (git ls-files *.cpp *.h)\n", l
  printf "cost:  %.2f CPU s per thousand lines\n", cpu / (l / 1000)
}'

# The slowest steps (.ninja_log: start and end in ms, then the output).
echo "slowest steps:"
awk -F'\t' 'NR > 1 { printf "%8.1f s  %s\n", ($2 - $1) / 1000, $4 }' "$dir/.ninja_log" | sort -rn | head -15
