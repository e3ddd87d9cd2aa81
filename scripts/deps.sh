#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need, when missing.
set -euo pipefail

# clang only recommends its sanitizer and libFuzzer runtimes (libclang-rt-dev), and
# recommended packages are not installed here: the asan preset needs them named. The same
# holds for swaks's TLS (libnet-ssleay-perl), which the mail tests use.
packages=(
  build-essential cmake ninja-build pkg-config clang libclang-rt-dev
  libsqlite3-dev sqlite3 libssl-dev openssl libmbedtls-dev libxml2-dev libxslt1-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  bsdutils socat netcat-openbsd rsyslog libdbus-1-dev dbus-daemon
  python3 nmap
  python3-aiosmtpd swaks libnet-ssleay-perl libntlm0-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core libtiff-tools
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "deps: installing ${missing[*]}"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
