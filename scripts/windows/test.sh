#!/usr/bin/env bash
# Builds the Windows program (scripts/windows/build.sh) and runs its tests under Wine,
# inside a private network namespace, so nothing they start can reach beyond it:
#   - the core tests built for Windows (details check, renderings and records, the
#     report file in code page 1250, the command runner through cmd.exe);
#   - network-test-report for Windows through the reader's command-line test
#     (tests/reader/cli_test.py) with Windows paths;
#   - the installer run silently in a fresh Wine prefix, and the installed program
#     driven on a private X server against the loopback stand-ins
#     (windows/tests/installed_program.py);
#   - the reader from its folder dist/windows/NetworkTEST-report, with no other DLLs
#     on its PATH.
#
#   scripts/windows/test.sh [--core]   --core: Qt Core only, the core and reader tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
part=full
[ "${1:-}" = --core ] && part=core
if [ $part = core ]; then
  "$root/scripts/windows/build.sh" --core
  build=${NT_WINDOWS_BUILD_DIR:-$root/build-windows-core}
else
  "$root/scripts/windows/build.sh"
  build=${NT_WINDOWS_BUILD_DIR:-$root/build-windows}
fi

# Wine's server for a prefix outlives its last program by a few seconds; end ours
# (and only ours) when the tests are done, also on failure.
stop_wine() {
  for prefix in "$build/wine" "$build/installed"; do
    [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  done
}
trap stop_wine EXIT

status=0
unshare -n sh -c "ip link set lo up && cd '$build' && ctest --output-on-failure -j $(nproc) -L wine" \
  || status=1
if [ $part = full ]; then
  unshare -n sh -c "ip link set lo up && /usr/bin/python3 '$root/windows/tests/installed_program.py' \
    --installer '$root/dist/windows/NetworkTEST-setup.exe' --source '$root' --build '$build' \
    --deployment '${NT_DEPLOYMENT:-$root/windows/sandbox.cmake}' \
    --work '$build/installed' --screenshots '$build/screenshots'" || status=1
  # The reader's folder holds every DLL it loads: no other folder is on its PATH.
  unshare -n sh -c "ip link set lo up && NT_WINE_LANG=sk_SK.UTF-8 /usr/bin/python3 \
    '$root/tests/reader/cli_test.py' --source '$root' --only figures,lab,paths \
    --tool '$root/dist/windows/NetworkTEST-report/network-test-report.exe' \
    --windows-root Z: --runner '$root/windows/wine_run.sh' '$build/wine' ''" || status=1
fi
exit $status
