#!/usr/bin/env bash
# Lays out the demo installation root from demo/ and the build (the programs in
# \Disk\ZEM\Bin, the libraries of demo/modules.list in \Disk\ZEM\Lib) and starts the
# console. Of the console's programs this script starts only the supervisor (zeminit),
# beside the unit simulators of the probe network and the tank client (tools/tanklist)
# that lists the tanks through the host. The supervisor applies demo/init.xml: it
# registers the modules, writes their settings and the host's Run and Stop lists, and
# starts the applications of its LOAD_APPLICATION from \Disk\ZEM\Bin: the log server
# (records on this terminal), the service host, and the archive keeper (dbguard) once it
# is built. Ctrl-C takes it down in order: the tank client, then the supervisor is asked
# to go down (SIGTERM) and closes its applications in two rounds (the host ends in the
# second), then the log server, which the supervisor leaves to the down (CLOSE N).
set -euo pipefail
build=$(cd "${1:-build/default}" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)
root=${ZEM_ROOT:-$build/root}
export ZEM_ROOT=$root

mkdir -p "$root/Disk/ZEM/Bin" "$root/Disk/ZEM/Init" "$root/Disk/ZEM/Db" "$root/Disk/ZEM/Tmp" "$root/Disk/ZEM/Spool"
# A file of the build placed in the root: a hard link, or a copy on another file system.
# The supervisor runs and loads only files that lie inside the root, so no symbolic link.
place() {
  rm -f "$2"
  ln "$1" "$2" 2>/dev/null || cp "$1" "$2"
}
cp "$src/demo/init.xml" "$root/Disk/ZEM/Init/init.xml"
# The demo shows every record on the console as well.
[ -f "$root/Disk/ZEM/Init/syslog.cfg" ] || printf '*.info\tconsole\n' > "$root/Disk/ZEM/Init/syslog.cfg"
for program in "$build"/bin/*; do
  name=$(basename "$program")
  case "$name" in *test*|*fuzz*|bench_*|mksystemdb) continue ;; esac
  place "$program" "$root/Disk/ZEM/Bin/$name"
done
# The protocol engine libraries that the POS gateway loads from \Disk\ZEM\Lib\POS.
mkdir -p "$root/Disk/ZEM/Lib/POS"
for engine in vrproto350 pexa2000 kx4; do
  ln -sf "$build/lib/$engine.so" "$root/Disk/ZEM/Lib/POS/$engine.so"
done
# The console board's serial number and the LOG storage card paired with it (a card
# folder of the root, listed in storage-cards): without them the host starts no module.
mkdir -p "$root/board" "$root/LogCard/ZEM/Init"
cp "$src/demo/board/serial-number" "$root/board/serial-number"
# The board's inputs (edit "$root/board/inputs" while the demo runs: "1 0 0" sets input 1);
# the relays are written to "$root/board/relays".
[ -f "$root/board/inputs" ] || cp "$src/demo/board/inputs" "$root/board/inputs"
# The continuous time: a first start asks the supervisor to initialise its time files.
[ -f "$root/Disk/ZEM/Init/zemtime.tim" ] || printf '0000000000000000' > "$root/Disk/ZEM/Init/zemtime.tim"
# The UPS: mains power and a good battery; write "power 0" into "$root/board/power" to
# go on battery (the file's comments; the tool boardsim does the same). The backlight
# library JIDA is placed where the supervisor loads it by name.
cp "$src/demo/board/power" "$root/board/power"
rm -f "$root/board/power-calls"
mkdir -p "$root/windows"
place "$build/lib/jida.so" "$root/windows/jida.so"
cp "$src/demo/LogCard/ZEM/Init/Kelda.sys" "$root/LogCard/ZEM/Init/Kelda.sys"
touch "$root/storage-cards"
grep -qxF LogCard "$root/storage-cards" || echo LogCard >> "$root/storage-cards"
# The database, once, and the empty template that a cold start copies.
# A new database gets the demo's seed rows (demo/*.sql, one file per module).
if [ -f "$build/db/system.db" ] && [ ! -f "$root/Disk/ZEM/Db/system.db" ]; then
  cp "$build/db/system.db" "$root/Disk/ZEM/Db/system.db"
  for seed in "$src"/demo/*.sql; do
    sqlite3 -bail "$root/Disk/ZEM/Db/system.db" < "$seed"
  done
fi
[ -f "$build/db/system.___" ] && cp "$build/db/system.___" "$root/Disk/ZEM/Init/system.___"
# The supervisor's message library.
rm -rf "$root/Windows/zeminitc"
mkdir -p "$root/Windows"
cp -r "$src/demo/zeminitc" "$root/Windows/zeminitc"

# The libraries that the supervisor registers from \Disk\ZEM\Lib (REGISTER_COM of
# init.xml, "X.dll" being the file "X.so"), and the board library its driver record names.
mkdir -p "$root/Disk/ZEM/Lib"
while read -r file entry; do
  case "$file" in ''|'#'*) continue ;; esac
  if [ -f "$build/lib/$file.so" ]; then place "$build/lib/$file.so" "$root/Disk/ZEM/Lib/$file.so"; fi
done < "$src/demo/modules.list"
place "$build/lib/libzem_board.so" "$root/Disk/ZEM/Lib/libzem_board.so"
zemreg=("$build/bin/zemreg")

echo "run: demo installation root $root"
# Each program runs in a session of its own, so the terminal's Ctrl-C reaches only this
# script, which ends them in order.
zeminit=""
pnetsim_com=""
pnetsim_udp=""
tanklist=""
alive() { [ -n "$1" ] && kill -0 "$1" 2>/dev/null; }
# The supervisor's applications run in its process group (setsid made it the leader),
# which outlives it while one of them runs.
group_alive() { [ -n "$zeminit" ] && kill -0 -- "-$zeminit" 2>/dev/null; }
# What is left of the group once the supervisor has ended (the log server): SIGTERM,
# then SIGKILL after 10 s.
end_group() {
  group_alive || return 0
  kill -TERM -- "-$zeminit" 2>/dev/null || true
  for _ in $(seq 1 100); do
    group_alive || return 0
    sleep 0.1
  done
  kill -KILL -- "-$zeminit" 2>/dev/null || true
}
finish() {
  trap '' INT TERM
  echo
  echo "run: taking the console down"
  if alive "$tanklist"; then kill -TERM "$tanklist"; fi
  if [ -n "$tanklist" ]; then wait "$tanklist" 2>/dev/null || true; fi
  if alive "$zeminit"; then kill -TERM "$zeminit"; fi
  if [ -n "$zeminit" ]; then wait "$zeminit" 2>/dev/null || true; fi
  for sim in "$pnetsim_com" "$pnetsim_udp"; do
    if alive "$sim"; then kill -TERM "$sim"; wait "$sim" 2>/dev/null || true; fi
  done
  end_group
  echo "run: stopped"
  exit 0
}
trap finish INT TERM
# The simulators and the supervisor's group run in sessions of their own too: whatever
# ends this script ends them.
trap 'for sim in "$pnetsim_com" "$pnetsim_udp" "$tanklist"; do if alive "$sim"; then kill -TERM "$sim"; fi; done; if group_alive; then kill -TERM -- "-$zeminit" 2>/dev/null || true; fi' EXIT

# The probe network's units: pnetsim behind a pty for the COM line ("COM1:", mapped to
# the pty it prints) and on loopback UDP for the Ethernet line, each playing a scene copied
# into the root (edit it while the demo runs to unplug or change units). They start
# before the host and end with the demo.
mkdir -p "$root/run"
for scene in com udp; do
  [ -f "$root/pnetsim-$scene.scene" ] || cp "$src/demo/pnetsim-$scene.scene" "$root/pnetsim-$scene.scene"
done
setsid "$build/bin/pnetsim" --scene "$root/pnetsim-com.scene" --pty > "$root/run/pnetsim-com.out" &
pnetsim_com=$!
setsid "$build/bin/pnetsim" --scene "$root/pnetsim-udp.scene" --udp 127.77.0.127 > "$root/run/pnetsim-udp.out" &
pnetsim_udp=$!
pty=""
for _ in $(seq 1 50); do
  pty=$(sed -n 's/^pty: //p' "$root/run/pnetsim-com.out")
  [ -n "$pty" ] && break
  sleep 0.1
done
[ -n "$pty" ] || echo "run: pnetsim gave no pty; the COM line stays closed"
# The pty is known only now; the line's other settings come with init.xml.
[ -z "$pty" ] || "${zemreg[@]}" set 'HKLM\Software\Brevik\pnethub\Ports' 'COM1:' sz "$pty"

status="$root/run/zeminit.status"
rm -f "$status"
# Clock settings through ZEMINIT.ZemTime are recorded and logged, never made. The
# supervisor's records reach this terminal through the log server, its first
# application; those written while no log server listens, on its standard error.
ZEM_CLOCK_SETTER=record setsid "$build/bin/zeminit" &
zeminit=$!
echo "run: waiting for the supervisor to apply init.xml and start its applications"
for _ in $(seq 1 300); do
  grep -qx 'code=00000001' "$status" 2>/dev/null && break
  alive "$zeminit" || finish
  sleep 0.2
done
echo "run: console running (Ctrl-C ends it; status in $status)"
# A second process: the tank client lists the tanks through the host's InterfaceManager
# once the tank inventory runs, asks for an inventory of every tank (rows in tb_inventory)
# and ends. It starts a little later, when the simulated probes have been found and read.
setsid bash -c 'sleep 20; exec "$0" --wait 60' "$build/bin/tanklist" &
tanklist=$!
while alive "$zeminit"; do sleep 1; done
finish
