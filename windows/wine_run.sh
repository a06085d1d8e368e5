#!/usr/bin/env bash
# Runs a Windows program under Wine in a prefix of our own (made on first use), with
# the DLL folders on its PATH: CTest's emulator for the Windows build's tests.
# Usage: wine_run.sh PREFIX DLL_FOLDERS PROGRAM [ARGS...]
#   DLL_FOLDERS: folders of this machine separated by ":", as in PATH.
#   NT_WINE_LANG: the locale the program runs under (its ANSI code page follows it).
set -euo pipefail
export WINEPREFIX=$1
# Wine sees this machine's root as drive Z:.
IFS=: read -ra folders <<<"$2"
WINEPATH=""
for folder in "${folders[@]}"; do
  WINEPATH+="${WINEPATH:+;}Z:${folder//\//\\}"
done
export WINEPATH
shift 2
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
"$(dirname "$0")/wine_prefix.sh" "$WINEPREFIX"
if [ -n "${NT_WINE_LANG:-}" ]; then
  export LANG=$NT_WINE_LANG LC_ALL=$NT_WINE_LANG
fi
# Wine's own processes (services, devices), started with a prefix's first program,
# inherit that program's output pipes and hold them open for the seconds they outlive
# it, so a caller reading to their end waits that long: when no Wine server runs for
# the prefix, start one and those processes apart from the caller's pipes.
if wineserver </dev/null >/dev/null 2>&1; then
  wine wineboot </dev/null >/dev/null 2>&1 || true
fi
exec wine "$@"
