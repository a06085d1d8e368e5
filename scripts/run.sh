#!/usr/bin/env bash
# Sets up, builds, starts the loopback stand-ins and opens the program. The report
# file lands in build/sandbox/work (the program's working folder is the folder it
# is started from). The stand-ins stop when the program closes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NT_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  cat >&2 <<MSG
run: there is no display to open the window on (DISPLAY is not set).
     Run it on a virtual display instead, and take a screenshot to see it:
       xvfb-run -a -s "-screen 0 1280x800x24" scripts/run.sh
     or start Xvfb yourself:
       Xvfb :99 -screen 0 1280x800x24 & DISPLAY=:99 scripts/run.sh
MSG
  exit 1
fi

"$root/scripts/sandbox.sh" start
trap '"$root/scripts/sandbox.sh" stop' EXIT
work="$build/sandbox/work"
mkdir -p "$work"
cd "$work"
echo "run: working folder $work (TEST_OUTPUT.txt is written here)"
"$build/network-test"
