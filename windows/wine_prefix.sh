#!/usr/bin/env bash
# Makes a Wine prefix once (several programs may ask at the same time): the Windows
# folders, and "MS Shell Dlg" drawn with DejaVu Sans, since Wine has no Windows UI
# font here and Qt would fall back to a serif one.
# Usage: wine_prefix.sh PREFIX
set -euo pipefail
prefix=$1
[ -f "$prefix/.nt-ready" ] && exit 0
mkdir -p "$(dirname "$prefix")"
exec 9>"$prefix.lock"
flock 9
[ -f "$prefix/.nt-ready" ] && exit 0
export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wine wineboot --init >/dev/null 2>&1 </dev/null
key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
for font in "MS Shell Dlg" "MS Shell Dlg 2"; do
  wine reg add "$key" /v "$font" /t REG_SZ /d "DejaVu Sans" /f >/dev/null 2>&1 </dev/null
done
wineserver -w
touch "$prefix/.nt-ready"
