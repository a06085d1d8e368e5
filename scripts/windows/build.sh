#!/usr/bin/env bash
# Builds the Windows program and the report reader with MinGW-w64 and, unless told
# otherwise, the program's folder dist/windows/NetworkTEST, the installer
# dist/windows/NetworkTEST-setup.exe and the reader's folder
# dist/windows/NetworkTEST-report. Qt and libcurl for Windows are built from Debian's
# sources once, into $NT_WINDOWS_CACHE (default ~/.cache/network-test/windows), and
# built again only when their recipe changes; so is SQLite's single source file.
#
#   scripts/windows/build.sh [--core] [-- CMAKE_OPTIONS...]
#     --core  Qt Core only: the core library, the reader and their Wine tests
#             (build-windows-core/), no program, folders or installer.
#   scripts/windows/build.sh --prepare [--core]
#             only the sources, Qt, libcurl and SQLite in the cache (what a clean
#             machine spends most of its time on), nothing of this repository.
#   NT_DEPLOYMENT=/secure/place/provider.cmake scripts/windows/build.sh
#             a provider's build (default: windows/sandbox.cmake, the loopback
#             stand-ins under Wine).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cache=${NT_WINDOWS_CACHE:-$HOME/.cache/network-test/windows}
part=full
prepare=0
if [ "${1:-}" = --prepare ]; then
  prepare=1
  shift
fi
if [ "${1:-}" = --core ]; then
  part=core
  shift
fi
[ "${1:-}" = -- ] && shift

"$root/scripts/setup.sh"
"$root/scripts/windows/setup.sh"
"$root/windows/fetch_sources.sh" "$cache"
qt=$("$root/windows/qt.sh" "$cache" "$part" | tail -n1)
curl=$("$root/windows/curl.sh" "$cache" | tail -n1)
sqlite=$("$root/windows/sqlite.sh" "$cache" | tail -n1)
[ $prepare = 1 ] && exit 0

if [ $part = core ]; then
  build=${NT_WINDOWS_BUILD_DIR:-$root/build-windows-core}
else
  build=${NT_WINDOWS_BUILD_DIR:-$root/build-windows}
fi
deployment=${NT_DEPLOYMENT:-$root/windows/sandbox.cmake}
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
# The tests run under Wine with the Qt, curl and MinGW runtime DLLs on their PATH.
runtime=()
for dll in libstdc++-6.dll libwinpthread-1.dll; do
  runtime+=("$(dirname "$(realpath "$(x86_64-w64-mingw32-g++-posix -print-file-name=$dll)")")")
done
wine_path="$qt/bin:$curl/bin:${runtime[0]}:${runtime[1]}"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$root/windows/toolchain-mingw64.cmake" \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$qt;$curl" -DCMAKE_FIND_ROOT_PATH="$qt;$curl" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DNT_WINDOWS_CORE_ONLY="$([ $part = core ] && echo ON || echo OFF)" -DNT_SQLITE_DIR="$sqlite" \
  -DCMAKE_CROSSCOMPILING_EMULATOR="$root/windows/wine_run.sh;$build/wine;$wine_path" \
  -DNT_DEPLOYMENT="$deployment" "${launcher[@]}" "$@" >/dev/null
cmake --build "$build" --parallel "$(nproc)"
[ $part = core ] && exit 0

# The folder a subscriber's PC gets: the program, its DLLs, the platform plugin and
# the assets, nothing else.
dist=$root/dist/windows
rm -rf "$dist/NetworkTEST"
cmake --install "$build" --prefix "$dist/NetworkTEST" --strip >/dev/null
"$root/windows/check_dlls.sh" "$dist/NetworkTEST"
# The installer writes, and its uninstaller removes, exactly the folder's files.
/usr/bin/python3 "$root/windows/installer_lists.py" "$dist/NetworkTEST" "$build/installer"
makensis -V2 -NOCD -DSOURCE_DIR="$dist/NetworkTEST" -DLISTS="$build/installer" \
  -DOUT_FILE="$dist/NetworkTEST-setup.exe" \
  -DVERSION="$(sed -n 's/^project(NetworkTest VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")" \
  -DICON="$build/network-test.ico" "$root/windows/installer.nsi"

# The support staff's reader in a folder of its own: the reader and the DLLs it
# loads, each of them needed.
rm -rf "$dist/NetworkTEST-report"
cmake --install "$build" --component reader --prefix "$dist/NetworkTEST-report" --strip >/dev/null
"$root/windows/check_dlls.sh" --exact "$dist/NetworkTEST-report"
echo "windows build: $dist/NetworkTEST ($(du -sh "$dist/NetworkTEST" | cut -f1)), $dist/NetworkTEST-setup.exe ($(du -h "$dist/NetworkTEST-setup.exe" | cut -f1)), $dist/NetworkTEST-report ($(du -sh "$dist/NetworkTEST-report" | cut -f1))"
