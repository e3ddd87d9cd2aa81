#!/usr/bin/env bash
# Starts the console on the demo installation in demo/.
set -euo pipefail
build=$(cd "${1:-build/default}" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
root=${ZEM_ROOT:-$build/root}
export ZEM_ROOT=$root
if [ -x "$build/bin/zeminit" ]; then
  exec "$build/bin/zeminit"
fi
echo "run: the supervisor is not built yet; the demo root is $root"
echo "run: built programs:"
ls "$build/bin" 2>/dev/null | sed 's/^/  /' || true
