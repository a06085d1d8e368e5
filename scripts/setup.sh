#!/usr/bin/env bash
# Installs the Debian packages the project needs: only those missing, so a second
# run does nothing. Needs root for apt-get.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config clang-format
  qt6-base-dev libgl-dev libcurl4-openssl-dev nlohmann-json3-dev libicu-dev
  libgtest-dev libgmock-dev
  xvfb xauth xdotool python3-xlib fonts-dejavu-core
  fping iperf3 traceroute iproute2 iw procps nftables
  python3 python3-aiosmtpd openssl ca-certificates
  g++-mingw-w64-x86-64-posix
  clang libclang-rt-14-dev
  libsqlite3-dev chromium chromium-driver
  libpq-dev postgresql dovecot-imapd libssl-dev libcpp-httplib-dev libsodium-dev
  dpkg-dev
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: every package is installed"
  exit 0
fi

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "setup: installing packages needs root. Run:" >&2
  echo "  sudo apt-get update && sudo DEBIAN_FRONTEND=noninteractive apt-get install -y ${missing[*]}" >&2
  exit 1
fi
apt-get update -q
DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
