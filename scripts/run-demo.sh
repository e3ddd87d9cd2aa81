#!/usr/bin/env bash
# Lays out the demo installation root from demo/ and the build, then starts the console.
set -euo pipefail
build=$(cd "${1:-build/default}" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
root=${ZEM_ROOT:-$build/root}
export ZEM_ROOT=$root

mkdir -p "$root/Disk/ZEM/Bin" "$root/Disk/ZEM/Init" "$root/Disk/ZEM/Db" "$root/Disk/ZEM/Tmp" "$root/Disk/ZEM/Spool"
cp "$src/demo/init.xml" "$root/Disk/ZEM/Init/init.xml"
# The demo shows every record on the console as well.
[ -f "$root/Disk/ZEM/Init/syslog.cfg" ] || printf '*.info\tconsole\n' > "$root/Disk/ZEM/Init/syslog.cfg"
for program in "$build"/bin/*; do
  name=$(basename "$program")
  case "$name" in *test*|*fuzz*|bench_*|mksystemdb) continue ;; esac
  ln -sf "$program" "$root/Disk/ZEM/Bin/$name"
done
# The console board's serial number and the LOG storage card paired with it (a card
# folder of the root, listed in storage-cards): without them the host starts no module.
mkdir -p "$root/board" "$root/LogCard/ZEM/Init"
cp "$src/demo/board/serial-number" "$root/board/serial-number"
cp "$src/demo/LogCard/ZEM/Init/Kelda.sys" "$root/LogCard/ZEM/Init/Kelda.sys"
touch "$root/storage-cards"
grep -qxF LogCard "$root/storage-cards" || echo LogCard >> "$root/storage-cards"
# The database, once, and the empty template that a cold start copies.
if [ -f "$build/db/system.db" ] && [ ! -f "$root/Disk/ZEM/Db/system.db" ]; then
  cp "$build/db/system.db" "$root/Disk/ZEM/Db/system.db"
fi
[ -f "$build/db/system.___" ] && cp "$build/db/system.___" "$root/Disk/ZEM/Init/system.___"

echo "run: demo installation root $root"
if [ -x "$build/bin/zeminit" ]; then
  exec "$build/bin/zeminit"
fi
# Until the supervisor exists, start what does: the log server, in the foreground.
echo "run: the supervisor is not built yet: starting the log server alone (Ctrl-C ends it)"
echo "run: try: logger -d -u $root/run/LOG --rfc3164 -t demo hello"
exec "$build/bin/logkeeper"
