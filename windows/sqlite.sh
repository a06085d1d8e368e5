#!/usr/bin/env bash
# Makes SQLite's single-file source (sqlite3.c, sqlite3.h) from Debian's sqlite3
# source, with Debian's patches, for the Windows build of network-test-report, which
# compiles it in. The files go into the cache under a folder named after a hash of
# the recipe (the options below and the source version).
# Making the file runs host tools only (a C compiler and tclsh); nothing is built for
# Windows here.
# Usage: sqlite.sh CACHE_DIR   prints the folder on the last line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=$1
recipe=sqlite
# shellcheck source=windows/recipe.sh
. "$here/recipe.sh"

# The single file is the same whatever the library options; these only keep configure
# from looking for what making it does not need.
options=(--disable-tcl --disable-readline)

src=$cache/src/sqlite
key=$( {
  declare -p options
  cat "$src.version"
} | recipe_key)
recipe_folders "sqlite-$key"
rm -rf "$build"
mkdir -p "$build"

configure() { cd "$build" && "$src/configure" "${options[@]}"; }
timed configure "$build/configure.log" configure || fail "$build/configure.log"
timed "make sqlite3.c" "$build/build.log" make -C "$build" sqlite3.c || fail "$build/build.log"
rm -rf "$prefix"
mkdir -p "$prefix"
cp "$build/sqlite3.c" "$build/sqlite3.h" "$src/VERSION" "$prefix/"
touch "$prefix/.complete"
rm -rf "$build"
echo "$prefix"
