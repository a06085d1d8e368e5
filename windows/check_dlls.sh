#!/usr/bin/env bash
# Checks that every DLL the programs and DLLs in FOLDER load is next to them, in FOLDER
# itself, or part of Windows (a DLL that Wine, which stands in for Windows here,
# carries). The carried programs in assets/ bring their cygwin1.dll along.
# --exact: also that every DLL in FOLDER is loaded by a program or DLL there (for a
# folder without plugins, which are loaded by name and not listed).
# Usage: check_dlls.sh [--exact] FOLDER
set -euo pipefail
exact=0
if [ "${1:-}" = --exact ]; then
  exact=1
  shift
fi
folder=$1
system=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
missing=0
declare -A loaded=()
while IFS= read -r -d '' binary; do
  while read -r dll; do
    lower=${dll,,}
    loaded[$lower]=1
    if [ -n "$(find "$folder" "$(dirname "$binary")" -maxdepth 1 -iname "$dll" -print -quit)" ]; then
      continue
    fi
    if [ -e "$system/$lower" ] || [[ $lower == api-ms-win-* ]]; then
      continue
    fi
    echo "check_dlls: ${binary#"$folder"/} needs $dll, which is neither in the folder nor part of Windows" >&2
    missing=1
  done < <(x86_64-w64-mingw32-objdump -p "$binary" | sed -n 's/^\s*DLL Name: //p')
done < <(find "$folder" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
if [ $exact = 1 ]; then
  while IFS= read -r -d '' dll; do
    name=$(basename "$dll")
    if [ -z "${loaded[${name,,}]:-}" ]; then
      echo "check_dlls: ${dll#"$folder"/} is loaded by nothing in the folder" >&2
      missing=1
    fi
  done < <(find "$folder" -type f -iname '*.dll' -print0)
fi
exit $missing
