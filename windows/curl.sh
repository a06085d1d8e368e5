#!/usr/bin/env bash
# Builds libcurl for Windows from Debian's curl source with Schannel (Windows' own
# TLS) and nothing else, into the cache under a folder named after a hash of the
# recipe (the options below, the toolchain file, the source and compiler versions).
# Usage: curl.sh CACHE_DIR   prints the install folder on the last line.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
cache=$1
recipe=curl
# shellcheck source=windows/recipe.sh
. "$here/recipe.sh"

options=(
  -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON -DBUILD_CURL_EXE=OFF
  -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF
  -DCURL_USE_LIBPSL=OFF -DUSE_LIBIDN2=OFF -DUSE_NGHTTP2=OFF -DCURL_ZLIB=OFF
  -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_DISABLE_LDAP=ON -DCURL_DISABLE_LDAPS=ON
  -DENABLE_UNICODE=ON -DENABLE_MANUAL=OFF -DBUILD_TESTING=OFF
  # HTTPS for the lookup and SMTP for the report; no other protocol.
  -DCURL_DISABLE_DICT=ON -DCURL_DISABLE_FILE=ON -DCURL_DISABLE_FTP=ON
  -DCURL_DISABLE_GOPHER=ON -DCURL_DISABLE_IMAP=ON -DCURL_DISABLE_MQTT=ON
  -DCURL_DISABLE_POP3=ON -DCURL_DISABLE_RTSP=ON -DCURL_DISABLE_SMB=ON
  -DCURL_DISABLE_TELNET=ON -DCURL_DISABLE_TFTP=ON
  # Windows keeps its trusted roots in its own store, which Schannel reads.
  -DCURL_CA_BUNDLE=none -DCURL_CA_PATH=none
)

src=$cache/src/curl
key=$( {
  declare -p options
  grep -v -e '^#' -e '^$' "$here/toolchain-mingw64.cmake"
  cat "$src.version"
  x86_64-w64-mingw32-gcc-posix --version | head -n1
} | recipe_key)
recipe_folders "curl-$key"
rm -rf "$build"
mkdir -p "$build"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache)

timed configure "$build/configure.log" cmake -S "$src" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$here/toolchain-mingw64.cmake" -DCMAKE_INSTALL_PREFIX="$prefix" \
  "${options[@]}" "${launcher[@]}" || fail "$build/configure.log"
timed build "$build/build.log" cmake --build "$build" --parallel "$(nproc)" || fail "$build/build.log"
cmake --install "$build" >"$build/install.log" 2>&1 || fail "$build/install.log"
touch "$prefix/.complete"
rm -rf "$build"
echo "$prefix"
