#!/usr/bin/env bash
# Makes a Wine prefix once (several programs may ask at the same time): the Windows
# folders, and the Windows UI fonts (Wine's default Tahoma, "MS Shell Dlg", Segoe UI)
# drawn with DejaVu Sans: Wine carries none of them here, and Qt would fall back to
# a serif font.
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
# Replacements make the family appear under the Windows name, which Qt asks for.
key='HKCU\Software\Wine\Fonts\Replacements'
for font in "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Segoe UI"; do
  wine reg add "$key" /v "$font" /t REG_SZ /d "DejaVu Sans" /f >/dev/null 2>&1 </dev/null
done
wineserver -w
touch "$prefix/.nt-ready"
