#!/usr/bin/env bash
# Sets up, builds and runs every test, then every test again under AddressSanitizer
# and UBSan (build-asan/, about 10 minutes on 2 cores; NT_TEST_SANITIZE=0 leaves it
# out). CI runs exactly this.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${NT_BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
(cd "$build" && ctest --output-on-failure -j "$(nproc)")
if [ "${NT_TEST_SANITIZE:-1}" != 0 ]; then
  "$root/scripts/sanitize.sh" asan
fi
