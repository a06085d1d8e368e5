#!/usr/bin/env bash
# Installs what the Windows build and its Wine tests need beyond scripts/setup.sh:
# only what is missing, so a second run does nothing. Needs root.
set -euo pipefail

packages=(
  g++-mingw-w64-x86-64-posix wine wine64 nsis googletest dpkg-dev locales
  xvfb xauth xdotool python3-xlib fonts-dejavu-core ccache
  # tclsh makes SQLite's single-file source (windows/sqlite.sh).
  tcl
)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "windows setup: installing ${missing[*]} needs root" >&2
    exit 1
  fi
  echo "windows setup: installing ${missing[*]}"
  flock /tmp/apt.lock apt-get update -q
  DEBIAN_FRONTEND=noninteractive flock /tmp/apt.lock \
    apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Wine takes its ANSI code page from the locale: the report file tests need a Slovak
# one (code page 1250).
if ! locale -a 2>/dev/null | grep -qi '^sk_SK\.utf-\?8$'; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "windows setup: generating the sk_SK.UTF-8 locale needs root" >&2
    exit 1
  fi
  sed -i 's/^# *\(sk_SK.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^sk_SK.UTF-8 UTF-8' /etc/locale.gen || echo 'sk_SK.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen >/dev/null
fi
