#!/usr/bin/env bash
# Compiles every source file with Windows-only code paths (#ifdef Q_OS_WIN, or a
# "*_windows.cpp" file that only the Windows build compiles) with MinGW against the
# Qt headers, syntax and types only: nothing links or runs.
# Exit 77 (a skipped test) where the cross compiler is missing.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cxx=${NT_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}
qt=${NT_QT_INCLUDE:-/usr/include/x86_64-linux-gnu/qt6}

if ! command -v "$cxx" >/dev/null; then
  echo "check_windows_syntax: $cxx not found, skipped" >&2
  exit 77
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The generated deployment header with harmless values.
sed -e 's/@NT_SMTP_PORT@/465/' -e 's/@NT_IPERF_PORTS_CODE@/5201/' -e 's/@NT_IPERF_BUSY_RETRY_CODE@/true/' -e 's/@NT_LATENCY_UNDER_LOAD_CODE@/true/' -e 's/@NT_WIRELESS_CODE@/true/' -e 's/@NT_[A-Z_]*@/dummy/g' \
  "$root/app/deployment_values.h.in" >"$work/deployment_values.h"
# Header-only or portable headers of libraries the core uses (nlohmann-json, libcurl).
for lib in /usr/include/nlohmann /usr/include/x86_64-linux-gnu/curl /usr/include/curl; do
  [ -d "$lib" ] && [ ! -e "$work/$(basename "$lib")" ] && ln -s "$lib" "$work/$(basename "$lib")"
done

mapfile -t files < <(cd "$root" && { grep -l -r --include='*.cpp' --include='*.h' \
  -e 'Q_OS_WIN' -e '_WIN32' app run probes delivery 2>/dev/null
  find app run probes delivery -name '*_windows.cpp'; } | sort -u)
if [ ${#files[@]} -eq 0 ]; then
  echo "check_windows_syntax: no file with Windows-only code" >&2
  exit 0
fi

flags=(-std=c++20 -fsyntax-only -Wall -Wextra -DUNICODE -D_UNICODE
  -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" -isystem "$qt/QtWidgets"
  -I"$root" -I"$work")

failed=0
for f in "${files[@]}"; do
  echo "check_windows_syntax: $f"
  if ! "$cxx" "${flags[@]}" -x c++ "$root/$f"; then
    failed=1
  fi
done
if [ $failed -ne 0 ]; then
  echo "check_windows_syntax: FAILED" >&2
  exit 1
fi
echo "check_windows_syntax: ${#files[@]} file(s) OK"
