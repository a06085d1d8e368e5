#!/usr/bin/env bash
# Fetches Debian's source packages of Qt base, curl and SQLite into the cache, in the
# same versions as the host's packages (the host's Qt tools build the Windows Qt; the
# Windows reader keeps the database format the Linux one writes).
# Usage: fetch_sources.sh CACHE_DIR   prints nothing; leaves CACHE_DIR/src/{qt,curl,sqlite}.
set -euo pipefail
cache=$1
mkdir -p "$cache/src"

src_list=/etc/apt/sources.list.d/network-test-src.sources
need_update=0
if [ ! -f "$src_list" ]; then
  # The same mirrors as the binary packages, for source packages.
  sed -e 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$src_list.tmp"
  mv "$src_list.tmp" "$src_list"
  need_update=1
fi

fetch() { # package version folder
  local pkg=$1 version=$2 dest=$3
  [ -f "$cache/src/$dest.version" ] && [ "$(cat "$cache/src/$dest.version")" = "$version" ] && return 0
  if [ $need_update -eq 1 ] || ! apt-cache showsrc "$pkg=$version" >/dev/null 2>&1; then
    flock /tmp/apt.lock apt-get update -q >/dev/null
    need_update=0
  fi
  local work
  work=$(mktemp -d "$cache/src/fetch.XXXXXX")
  (cd "$work" && apt-get source -q "$pkg=$version" >/dev/null)
  rm -rf "${cache:?}/src/$dest"
  mv "$work/$(cd "$work" && ls -d */ | head -n1)" "$cache/src/$dest"
  rm -rf "$work"
  echo "$version" >"$cache/src/$dest.version"
}

fetch qt6-base "$(dpkg-query -W -f='${source:Version}' qt6-base-dev)" qt
fetch curl "$(dpkg-query -W -f='${source:Version}' libcurl4-openssl-dev)" curl
fetch sqlite3 "$(dpkg-query -W -f='${source:Version}' libsqlite3-dev)" sqlite
