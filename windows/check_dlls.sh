#!/usr/bin/env bash
# Checks that every DLL the programs and DLLs in FOLDER load is next to them, in FOLDER
# itself, or part of Windows (a DLL that Wine, which stands in for Windows here,
# carries). The carried programs in assets/ bring their cygwin1.dll along.
# Usage: check_dlls.sh FOLDER
set -euo pipefail
folder=$1
system=/usr/lib/x86_64-linux-gnu/wine/x86_64-windows
missing=0
while IFS= read -r -d '' binary; do
  while read -r dll; do
    lower=${dll,,}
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
exit $missing
