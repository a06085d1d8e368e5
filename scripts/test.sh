#!/usr/bin/env bash
# Sets up, builds and runs every test. CI runs exactly this. NT_TEST_SANITIZE=1 also
# runs every test again under AddressSanitizer and UBSan (build-asan/, another
# 20 minutes or so on 2 cores).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NT_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
(cd "$build" && ctest --output-on-failure -j "$(nproc)")
if [ "${NT_TEST_SANITIZE:-0}" != 0 ]; then
  "$root/scripts/sanitize.sh" asan
fi
